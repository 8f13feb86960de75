#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// How a run divides its work among threads and how much memory it lets them hold. Read once at the start
// of the run; nothing of it changes an output or a failure, only how fast they come. Tests make the sizes
// tiny to reach every path of the scheduler with small logs.
struct RunSettings {
    std::size_t threads = 1;                           // 1: everything on the calling thread
    std::size_t logBlockBytes = std::size_t{1} << 20;  // the log is read in blocks of about this size
    // A block's rows are first looked at once they outgrow an ordinary block's (about half a megabyte for
    // a megabyte of log); below that a block is written whole when it is passed on, so that an ordinary log
    // is written in the same pieces whichever thread was first. After that, a piece at a time.
    std::size_t firstRowPieceBytes = std::size_t{2} << 20;
    std::size_t rowPieceBytes = std::size_t{256} << 10;
    // The malformed lines a block lists (--check) are told in pieces of this size once it is next in file
    // order; a block that is not holds one piece, counted with the rows, and waits for its turn.
    std::size_t listedPieceBytes = std::size_t{64} << 10;
    // The rows that the blocks not yet passed on may hold together; 0: 4 MiB and 2 MiB a worker.
    std::size_t rowBudgetBytes = 0;
    std::optional<std::string> ignoredThreadSetting;  // a thread count asked for that could not be used
};

// The rows that blocks not yet next in file order may hold together, for `workers` workers. Past it a
// block waits for its turn and no block is taken, so that a configuration whose records fan out into many
// rows each needs no more memory than one whose records make one row each.
inline std::size_t rowBudgetFor(const RunSettings& settings, std::size_t workers) {
    return settings.rowBudgetBytes != 0 ? settings.rowBudgetBytes : (std::size_t{4} + 2 * workers) << 20;
}

// More threads than this do not help by default: the outputs are written by one thread at a time.
inline constexpr std::size_t kDefaultThreadLimit = 8;
inline constexpr std::size_t kMostThreads = 64;
