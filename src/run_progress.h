#pragma once

#include <atomic>
#include <cstdint>

// How far a run has got, for the progress line and the closing report on the console. The stages store,
// the line's thread loads; the stages store once per block of the log or batch of records, which costs
// nothing measurable.
struct RunProgress {
    enum class Phase : int { Reading, Writing };
    std::atomic<Phase> phase{Phase::Reading};
    std::atomic<std::uint64_t> logBytesRead{0};
    std::atomic<std::uint64_t> commentLines{0};    // lines passed over
    std::atomic<std::uint64_t> otherTypeLines{0};  // lines of other log types, passed over
    std::atomic<std::uint64_t> recordCount{0};     // known once the log has been read
    std::atomic<std::uint64_t> recordsWritten{0};  // records whose rows are written
    std::atomic<std::uint64_t> rowsWritten{0};
    std::atomic<std::uint64_t> recordsWithNotes{0};  // among the records written
    std::atomic<std::uint64_t> recordsSkipped{0};    // known once the rows are written
};
