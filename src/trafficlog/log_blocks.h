#pragma once

// The log cut into blocks of whole lines, so that several threads can judge its lines side by side.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "trafficlog/log_source.h"
#include "trafficlog/padded_buffer.h"

struct LogBlock {
    std::size_t number = 0;    // blocks are numbered in file order from 0
    std::uint64_t offset = 0;  // where its first byte lies in the log
    std::string_view text;     // followed by kLinePadding zero bytes, which the line scan may read
    bool endsLog = false;      // the log ends with it: its last line needs no line feed
};

// The log, handed out block by block, to one thread at a time.
struct BlockSource {
    LogSource* log = nullptr;
    std::size_t blockBytes = 0;
    std::string carry;               // the beginning of a line whose line feed is not read yet
    std::uint64_t offset = 0;        // where the carry begins in the log
    std::size_t taken = 0;           // blocks handed out so far
    bool ended = false;              // no more blocks: the log ended, a read failed, or a malformed line was found
    std::optional<Error> readError;  // the read that failed after the last block handed out
    std::string head;                // the log's first bytes, which may tell its format
};

inline constexpr std::size_t kLogHeadSize = 8;

// Fills `buffer` with the next block and gives it; nothing once the source has ended. A block is the line
// that the previous block left unfinished, then what reads bring until it holds `blockBytes` bytes and a
// line feed, cut after its last line feed. It ends inside a line only where reading stops inside one: at a
// read error, or at a line longer than a block that already has too many fields for a traffic entry.
// `buffer` is one reading thread's memory for blocks; it grows for a line longer than a block.
std::optional<LogBlock> takeBlock(BlockSource& source, PaddedBuffer& buffer);
