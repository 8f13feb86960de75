#include "trafficlog/log_blocks.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "trafficlog/field_split.h"

namespace {

// Blocks of at least this size are read from a page's start.
constexpr std::size_t kAlignedReadsFrom = std::size_t{64} << 10;

// Whether a line of which only the beginning is read has too many fields already, whatever follows.
// `text` is followed by kLinePadding readable bytes.
bool alreadyMalformed(std::string_view text) {
    if (text.starts_with("##")) return false;  // perhaps a comment, which may have any number of fields
    std::size_t commas[kCommaSlack];
    return scanLine(text, commas, 0, kLogFieldCount - 1).commas.count > kLogFieldCount - 1;
}

}  // namespace

std::optional<LogBlock> readNextBlock(BlockSource& source, PaddedBuffer& buffer) {
    if (source.ended) return std::nullopt;
    // Room for a carried line as well, so that an ordinary one does not make the buffer grow.
    buffer.reserve(source.carry.size() + source.blockBytes + source.blockBytes / 16);
    buffer.assign(source.carry);
    std::size_t cut = 0;  // just after the last line feed so far; 0 while there is none
    bool atEnd = false;
    for (;;) {
        const std::size_t filled = buffer.size();
        if (cut > 0 && filled >= source.blockBytes) break;
        // A block's worth at a time, so that blocks stay about the size asked for.
        const std::size_t want = filled < source.blockBytes ? source.blockBytes - filled : source.blockBytes;
        if (buffer.room().size() < want) {  // the buffer holds one unfinished line
            if (!source.longLinesWhole && alreadyMalformed({buffer.data(), filled})) {
                source.ended = true;
                break;
            }
            buffer.reserve(filled + want);
        }
        auto got = readNext(*source.log, buffer.room().data(), want);
        if (!got) {
            source.readError = std::move(got.error());
            source.ended = true;
            break;
        }
        if (*got == 0) {
            atEnd = source.ended = true;
            break;
        }
        const std::string_view piece(buffer.room().data(), *got);
        if (source.head.size() < kLogHeadSize)
            source.head.append(piece.substr(0, kLogHeadSize - source.head.size()));
        const std::size_t feed = piece.rfind('\n');
        buffer.extend(*got);
        if (feed != std::string_view::npos) cut = filled + feed + 1;
    }
    // Where reading stops, the block takes everything; the unfinished line is judged as far as it goes.
    const std::size_t size = source.ended ? buffer.size() : cut;
    source.carry.assign(buffer.data() + size, buffer.size() - size);
    buffer.truncate(size);
    LogBlock block{source.taken++, source.offset, {buffer.data(), size}, atEnd};
    source.offset += size;
    return block;
}

RangedBlock readRangedBlock(const ReadAt& readAt, std::size_t number, std::size_t blockBytes, PaddedBuffer& buffer,
                            bool longLinesWhole) {
    const std::uint64_t nominalStart = std::uint64_t{number} * blockBytes;
    // The line feed before the block may lie on the byte before its nominal start. Reading begins a little
    // earlier, on a page's start, where the system copies fastest (several times faster than one byte off).
    const std::uint64_t searchFrom = number == 0 ? 0 : nominalStart - 1;
    const std::uint64_t alignment = blockBytes >= kAlignedReadsFrom ? 4096 : 1;
    const std::uint64_t base = searchFrom / alignment * alignment;
    const std::size_t startSearch = static_cast<std::size_t>(searchFrom - base);
    const std::size_t endSearch = static_cast<std::size_t>(nominalStart + blockBytes - 1 - base);
    RangedBlock out;
    bool atEnd = false;
    // Reads `want` more bytes, fewer only at the log's end or a failure.
    auto readMore = [&](std::size_t want) {
        while (want > 0) {
            auto got = readAt(base + buffer.size(), buffer.room().data(), std::min(want, buffer.room().size()));
            if (!got) {
                out.readError = std::move(got.error());
                return;
            }
            if (*got == 0) {
                atEnd = true;
                return;
            }
            buffer.extend(*got);
            want -= *got;
        }
    };
    // Room for the end of the last line as well, so that an ordinary one needs no second read.
    const std::size_t firstRead = endSearch + blockBytes / 16 + 256;
    buffer.truncate(0);
    buffer.reserve(firstRead);
    readMore(firstRead);

    auto text = [&] { return std::string_view(buffer.data(), buffer.size()); };
    std::size_t start = 0;
    if (number > 0) {
        const std::size_t feed = text().substr(0, endSearch).find('\n', startSearch);
        if (feed == std::string_view::npos) {
            // The block lies inside one line, or the log ends (or fails) before its first line begins.
            const std::size_t size = buffer.size();
            if (size >= endSearch) out.readError.reset();  // what failed lies beyond the block
            out.block = LogBlock{number, base + size, {buffer.data() + size, 0}, atEnd && size < endSearch};
            return out;
        }
        start = feed + 1;
    }
    std::size_t searched = std::max(start, endSearch);
    std::size_t end;
    std::size_t tail = std::min<std::size_t>(blockBytes, 4096);  // the last line's end, read a little at a time
    for (;;) {
        if (searched < buffer.size()) {
            const std::size_t feed = text().find('\n', searched);
            if (feed != std::string_view::npos) {
                end = feed + 1;
                out.readError.reset();  // a read ahead of the block failed, not one of its own bytes
                break;
            }
            searched = buffer.size();
        }
        if (atEnd || out.readError) {
            end = buffer.size();
            break;
        }
        if (buffer.room().size() < tail) {  // the last line is longer than the room left
            const std::size_t lastFeed = text().substr(start).rfind('\n');
            const std::size_t lineStart = lastFeed == std::string_view::npos ? start : start + lastFeed + 1;
            if (!longLinesWhole && alreadyMalformed(text().substr(lineStart))) {
                out.cutShort = true;
                end = buffer.size();
                break;
            }
            try {
                buffer.reserve(buffer.size() + blockBytes);
            } catch (const std::bad_alloc&) {  // the block keeps the lines before the one too long for memory
                out.outOfMemory = true;
                end = lineStart;
                break;
            }
        }
        readMore(tail);
        tail = std::min(2 * tail, blockBytes);
    }
    if (number == 0) out.head.assign(buffer.data(), std::min(kLogHeadSize, buffer.size()));
    const bool endsLog = atEnd && end == buffer.size();
    buffer.truncate(end);
    out.block = LogBlock{number, base + start, {buffer.data() + start, end - start}, endsLog};
    return out;
}
