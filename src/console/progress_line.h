#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "run_progress.h"

// What the progress line shows at one moment.
struct ProgressSnapshot {
    RunProgress::Phase phase = RunProgress::Phase::Reading;
    std::uint64_t done = 0;              // bytes of the log, or records written
    std::optional<std::uint64_t> total;  // the log's size (none for a pipe), or the record count
    double seconds = 0;                  // since the display began to watch this phase
    std::uint64_t doneBefore = 0;        // of `done`, what was done already then
};

// One line of progress, at most `width` columns and without a line end, e.g.
// "Reading traffic.log: 412 MB of 1.07 GB (38 %), 710 MB/s, 1 s left".
std::string progressText(const ProgressSnapshot& snapshot, std::string_view logName, std::size_t width);
