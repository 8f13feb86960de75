#pragma once

// The log cut into blocks of whole lines, so that several threads can judge its lines side by side.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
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
    bool longLinesWhole = false;     // a long line is read whole even when it has too many fields already
    std::optional<Error> readError;  // the read that failed after the last block handed out
    std::string head;                // the log's first bytes, which may tell its format
};

inline constexpr std::size_t kLogHeadSize = 8;

// Fills `buffer` with the next block and gives it; nothing once the source has ended. A block is the line
// that the previous block left unfinished, then what reads bring until it holds `blockBytes` bytes and a
// line feed, cut after its last line feed. It ends inside a line only where reading stops inside one: at a
// read error, or at a line longer than a block that already has too many fields for a traffic entry.
// `buffer` is one reading thread's memory for blocks; it grows for a line longer than a block.
std::optional<LogBlock> readNextBlock(BlockSource& source, PaddedBuffer& buffer);

// Reads up to `capacity` bytes at `offset` of the log; 0 at its end. Any number of threads call it at once.
using ReadAt = std::function<std::expected<std::size_t, Error>(std::uint64_t offset, char* buffer, std::size_t capacity)>;

// A block of a log that is read at offsets, each block by whichever thread takes it, without a lock.
// Block `number` covers the nominal range [number * blockBytes, (number + 1) * blockBytes) moved to whole
// lines: it begins just after the first line feed at or after the byte before its nominal start (block 0
// at the log's start) and ends just after the first line feed at or after the byte before its nominal end,
// where the next block begins. Both neighbours find that line feed the same way, so the blocks cover the
// log exactly, whichever thread reads which. A block whose nominal range lies inside one long line is
// empty; a block reads at most its nominal range and the end of its last line.
struct RangedBlock {
    LogBlock block;
    std::optional<Error> readError;  // reading failed: the block holds what came before the failure
    bool cutShort = false;           // reading stopped inside a line that has too many fields already
    bool outOfMemory = false;        // a line was too long for the memory there is: the block ends before it
    std::string head;                // of block 0: the log's first bytes, which may tell its format
};

// Reads block `number` into `buffer` (which grows for a line longer than a block). The block ends the log
// (`block.endsLog`) when the log ends within its range or before it.
// With `longLinesWhole`, a line longer than a block is read to its end even when it has too many fields
// for a traffic entry already: its fields are not bounded, or the malformed line is passed over.
RangedBlock readRangedBlock(const ReadAt& readAt, std::size_t number, std::size_t blockBytes, PaddedBuffer& buffer,
                            bool longLinesWhole = false);
