#include "trafficlog/log_blocks.h"

#include <algorithm>
#include <cstring>

#include "trafficlog/field_split.h"

namespace {

// Makes room for `capacity` bytes, keeping the first `keep`. It at least doubles, so that the buffer is
// not made afresh for every block whose carried line is a little longer than the one before.
void growBuffer(BlockBuffer& buffer, std::size_t capacity, std::size_t keep) {
    if (capacity <= buffer.capacity) return;
    capacity = std::max(capacity, 2 * buffer.capacity);
    auto larger = std::make_unique_for_overwrite<char[]>(capacity + kLinePadding);
    if (keep > 0) std::memcpy(larger.get(), buffer.bytes.get(), keep);
    buffer.bytes = std::move(larger);
    buffer.capacity = capacity;
}

// Whether a line of which only the beginning is read has too many fields already, whatever follows.
// `text` is followed by kLinePadding readable bytes.
bool alreadyMalformed(std::string_view text) {
    if (text.starts_with("##")) return false;  // perhaps a comment, which may have any number of fields
    std::size_t commas[kCommaSlack];
    return scanLine(text, commas, 0, kLogFieldCount - 1).commas.count > kLogFieldCount - 1;
}

}  // namespace

std::optional<LogBlock> takeBlock(BlockSource& source, BlockBuffer& buffer) {
    if (source.ended) return std::nullopt;
    // Room for a carried line as well, so that an ordinary one does not make the buffer grow.
    growBuffer(buffer, source.carry.size() + source.blockBytes + source.blockBytes / 16, 0);
    char* data = buffer.bytes.get();
    std::size_t filled = source.carry.size();
    std::memcpy(data, source.carry.data(), filled);
    std::size_t cut = 0;  // just after the last line feed so far; 0 while there is none
    bool atEnd = false;
    for (;;) {
        if (cut > 0 && filled >= source.blockBytes) break;
        // A block's worth at a time, so that blocks stay about the size asked for.
        const std::size_t want = filled < source.blockBytes ? source.blockBytes - filled : source.blockBytes;
        if (filled + want > buffer.capacity) {  // the buffer holds one unfinished line
            std::memset(data + filled, 0, kLinePadding);
            if (alreadyMalformed({data, filled})) {
                source.ended = true;
                break;
            }
            growBuffer(buffer, filled + want, filled);
            data = buffer.bytes.get();
        }
        auto got = platform::readSome(*source.file, data + filled, want);
        if (!got) {
            source.readError = std::move(got.error());
            source.ended = true;
            break;
        }
        if (*got == 0) {
            atEnd = source.ended = true;
            break;
        }
        const std::size_t feed = std::string_view(data + filled, *got).rfind('\n');
        filled += *got;
        if (feed != std::string_view::npos) cut = filled - *got + feed + 1;
    }
    // Where reading stops, the block takes everything; the unfinished line is judged as far as it goes.
    const std::size_t size = source.ended ? filled : cut;
    source.carry.assign(data + size, filled - size);
    std::memset(data + size, 0, kLinePadding);
    LogBlock block{source.taken++, source.offset, {data, size}, atEnd};
    source.offset += size;
    return block;
}
