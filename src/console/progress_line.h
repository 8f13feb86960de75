#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/run_progress.h"

// What the progress line shows at one moment.
struct ProgressSnapshot {
    std::uint64_t done = 0;              // bytes of the log that have reached the outputs
    std::optional<std::uint64_t> total;  // the log's size; none for a pipe
    std::uint64_t rows = 0;
    double seconds = 0;            // since the display began to watch
    std::uint64_t doneBefore = 0;  // of `done`, what was done already then
    RunProgress::Deferred deferred = RunProgress::Deferred::Nothing;
    bool waitingForSecond = false;  // the outputs wait for a second at which their names are free
    bool onlyChecking = false;      // a check, which makes no rows
};

// One line of progress, at most `width` columns and without a line end, e.g.
// "Converting traffic.log: 412 MB of 1.07 GB (38 %), 1,234,567 rows, 710 MB/s, 1 s left". When the line is
// too wide, the log's name is shortened first (its folders before its own name), then the speed, the rows
// and the amounts are left out; the percentage and the time left stay. A reason (a held failure, the wait
// for a free second) stays too: where the room is short it takes the place of the log's name
// ("Scenario file unwritable: 38 %, 1 s left").
std::string progressText(const ProgressSnapshot& snapshot, std::string_view logName, std::size_t width);

// The text cut to exactly `width` columns by taking out its middle, marked by "..." (a dot more where a
// wide character leaves a column).
std::string shortenInTheMiddle(std::string_view utf8, std::size_t width);

// A path cut to exactly `width` columns: the middle of its folders goes first, so that the file's own
// name stays, behind dots where no folder fits; a name too long for the room is shortened in its middle.
std::string shortenLogName(std::string_view path, std::size_t width);
