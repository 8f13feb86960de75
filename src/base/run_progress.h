#pragma once

#include <atomic>
#include <cstdint>

// How far a run has got, for the progress line on the console. The conversion stores once per block of
// the log, the line's thread loads.
struct RunProgress {
    // A failure that is held while the rest of the log is checked, so that a person need not wait in vain.
    enum class Held : int { Nothing, Configuration, ScenarioFile, SkipReport };
    std::atomic<Held> held{Held::Nothing};
    std::atomic<std::uint64_t> logBytesDone{0};  // of the blocks that have reached the outputs
    std::atomic<std::uint64_t> rows{0};
};
