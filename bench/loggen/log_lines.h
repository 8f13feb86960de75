#pragma once

#include <cstdint>
#include <string>

#include "clock_text.h"
#include "network.h"
#include "rng.h"
#include "text_out.h"

// What the converter must produce for the generated log, worked out while the log is written.
struct Expectation {
    std::uint64_t records = 0;  // TRAFFIC lines, the converter's record numbers
    std::uint64_t notices = 0;  // lines of the skip report
    std::uint64_t rows = 0;     // scenario rows, the header not counted
    std::uint64_t markers = 0;
    std::uint64_t carriedDfw = 1;  // destination firewall addresses left by the records so far
    std::string skipReport;        // the whole skip report
    std::string markerRows;        // the scenario rows of the marker records, in order
};

// Writes log lines one at a time into `line`; the state carries the clock, the counters and
// the expectation from line to line.
struct LogGenerator {
    const Network& network;
    Rng rng;
    bool crlf = false;
    bool fanOut = false;  // every traffic record takes the zone rule into a known zone
    LineBuilder line;
    ClockText genClock, receiveClock, startClock;
    std::int64_t now = 0;
    std::uint64_t sessionId = 0, sequenceNo = 0;
    Expectation expect;
};

LogGenerator makeGenerator(const Network& network, std::uint64_t seed, bool crlf, bool fanOut = false);

// The header comment that opens an exported log.
void headerComment(LogGenerator& gen);

// One line of the usual mix: mostly traffic, some threat, system and config entries, comments.
void anyLine(LogGenerator& gen);

// A traffic record whose scenario row is known in full (it names its own record number).
void markerLine(LogGenerator& gen);
