#pragma once

#include <atomic>
#include <cstdint>

// How far a run has got, for the progress line on the console. The conversion stores once per block of
// the log, the line's thread loads.
struct RunProgress {
    // A failure that is held while the rest of the log is checked, so that a person need not wait in vain.
    enum class Held : int { Nothing, Configuration, ScenarioFile, SkipReport };
    std::atomic<Held> held{Held::Nothing};
    // The system's code of the held failure of an output, stored before `held`, so that a person can be
    // told the whole reason at once; 0 when there is none.
    std::atomic<std::uint32_t> heldCode{0};
    // The log is converted and the outputs wait for a second at which both their names are free.
    std::atomic<bool> waitingForSecond{false};
    std::atomic<std::uint64_t> logBytesDone{0};  // of the blocks that have reached the outputs
    std::atomic<std::uint64_t> rows{0};
};
