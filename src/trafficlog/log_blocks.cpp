#include "trafficlog/log_blocks.h"

#include <algorithm>
#include <cstring>

#include "trafficlog/field_split.h"

namespace {

// Whether a line of which only the beginning is read has too many fields already, whatever follows.
// `text` is followed by kLinePadding readable bytes.
bool alreadyMalformed(std::string_view text) {
    if (text.starts_with("##")) return false;  // perhaps a comment, which may have any number of fields
    std::size_t commas[kCommaSlack];
    return scanLine(text, commas, 0, kLogFieldCount - 1).commas.count > kLogFieldCount - 1;
}

}  // namespace

std::optional<LogBlock> takeBlock(BlockSource& source, PaddedBuffer& buffer) {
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
            if (alreadyMalformed({buffer.data(), filled})) {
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
