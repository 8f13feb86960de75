#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "error.h"
#include "trafficlog/record_list.h"

inline constexpr std::string_view kBadLogFormat = "Unexpected a log format.";

// Incomplete: the text ends before the line's line feed, so the line cannot be judged yet.
enum class LineKind { Comment, OtherType, Traffic, BadFormat, Incomplete };

// Judges one line of the log (without its line end) and, for a traffic entry, appends its normalised
// record to `list`. `scratch` is reused from line to line.
LineKind acceptLine(std::string_view line, RecordList& list, std::string& scratch);

// A line of the wrong number of fields as the reader saw it, for telling a person where and what it is.
struct BadLine {
    std::uint64_t offset = 0;  // where the line begins in the log
    std::string start;         // its first bytes as they were in memory, at most kBadLineKept
    bool lineFeed = false;     // `start` holds the line's line feed, so the whole line
    bool atEnd = false;        // the log had ended: a line without line feed is its last
};

inline constexpr std::size_t kBadLineKept = std::size_t{1} << 16;

// Reads the whole traffic log into records, in file order. A line with the wrong number of fields gives
// the error kBadLogFormat, and fills `badLine` when given; the caller ends the run with it.
std::expected<RecordList, Error> readTrafficLog(std::string_view filename, BadLine* badLine = nullptr);
