#pragma once

#include <atomic>
#include <cstdint>

// How far a run has got, for the progress line on the console. The conversion stores once per block of
// the log, the line's thread loads.
struct RunProgress {
    // A failure that is deferred while the rest of the log is checked, so that a person need not wait in vain.
    enum class Deferred : int { Nothing, Configuration, ScenarioFile, SkipReport };
    std::atomic<Deferred> deferred{Deferred::Nothing};
    // The system's code of the deferred failure of an output, stored before `deferred`, so that a person can be
    // told the whole reason at once; 0 when there is none.
    std::atomic<std::uint32_t> deferredCode{0};
    // The log is converted and the outputs wait for a second at which both their names are free.
    std::atomic<bool> waitingForSecond{false};
    std::atomic<bool> onlyChecking{false};  // the log is checked and nothing written (--check)
    std::atomic<std::uint64_t> logBytesDone{0};  // of the blocks that have reached the outputs
    std::atomic<std::uint64_t> rows{0};

    // How the scheduler handled the rows of blocks that outgrew an ordinary block's, for the tests that
    // make its sizes tiny and must reach every way: the most bytes of rows that blocks not next in file
    // order held at once, and how often each way was taken.
    std::atomic<std::uint64_t> rowsHeldPeak{0};
    std::atomic<std::uint64_t> rowsHeld{0};            // a block held a piece of rows, as it was not next
    std::atomic<std::uint64_t> rowsWaited{0};          // ... and waited: the rows held were past the budget
    std::atomic<std::uint64_t> rowsWrittenInTurn{0};   // a block wrote a piece itself, being next in order
    std::atomic<std::uint64_t> leadingMadeInTurn{0};   // its turn came while its rows were made: it made the
                                                       // rows of its waiting records from inside the outlet
    std::atomic<std::uint64_t> leadingWrittenInTurn{0};  // it wrote a piece of those rows as they came
    std::atomic<std::uint64_t> rowsDropped{0};         // its rows were no longer wanted
    std::atomic<std::uint64_t> listedInTurn{0};        // a block told a piece of its listed lines, being next
    std::atomic<std::uint64_t> listedWaited{0};        // a block held a piece of them and waited for its turn
};
