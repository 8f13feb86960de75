// Unpacking a packed log with its format's decoder: members one after another, as `cat a.gz b.gz` makes
// them, each checked by the decoder against its own length and checksum; zero bytes after the last.

#include <algorithm>
#include <new>

#include "trafficlog/decoder.h"
#include "trafficlog/log_source.h"

namespace {

// Packed bytes read from the file at a time.
constexpr std::size_t kPackedChunk = std::size_t{1} << 17;

Error packedError(const LogSource& source) {
    const bool cutShort = source.packedFault->kind == PackedDataFault::Kind::CutShort;
    return Error{"read " + source.name + ": " +
                 (cutShort ? "unexpected end of compressed data" : "compressed data damaged")};
}

}  // namespace

struct Unpacking {
    const Decoder* decoder = nullptr;
    std::string_view magic;  // how each member begins
    DecoderState* state = nullptr;
    std::unique_ptr<char[]> packed = std::make_unique<char[]>(kPackedChunk);
    const char* next = nullptr;   // the packed bytes read and not decoded yet
    std::size_t left = 0;         // how many
    std::uint64_t fed = 0;        // bytes of the file read for decoding so far
    bool fileEnded = false;       // the file has no more bytes
    bool betweenMembers = false;  // the last member ended; another may follow
    bool padding = false;         // zero bytes after the last member, as copies and archives leave
    bool outputFull = false;      // the last step filled its room: the decoder may hold more without input
    std::uint64_t unpacked = 0;     // bytes given out so far
    std::uint64_t memberStart = 0;  // where the member being read begins among them
};

void UnpackingEnd::operator()(Unpacking* unpacking) const noexcept {
    if (unpacking->state != nullptr) unpacking->decoder->end(unpacking->state);
    delete unpacking;
}

std::unique_ptr<Unpacking, UnpackingEnd> startUnpacking(const LogFormat& format) {
    std::unique_ptr<Unpacking, UnpackingEnd> unpacking(new Unpacking);
    unpacking->decoder = format.decoder;
    unpacking->magic = format.magic;
    unpacking->state = format.decoder->start();
    return unpacking;
}

std::expected<std::size_t, Error> unpackNext(LogSource& source, char* buffer, std::size_t capacity) {
    Unpacking& reader = *source.unpacking;
    std::size_t produced = 0;
    while (!source.packedFault && produced < capacity) {
        if (reader.left == 0 && !reader.fileEnded && !reader.outputFull) {
            if (produced > 0) break;  // what there is goes out before waiting for more
            auto got = readFileBytes(source, reader.packed.get(), kPackedChunk);
            if (!got) return std::unexpected(std::move(got.error()));
            reader.fileEnded = *got == 0;
            reader.next = reader.packed.get();
            reader.left = *got;
            reader.fed += *got;
        }
        if (reader.left == 0 && reader.fileEnded && !reader.outputFull) {
            if (!reader.betweenMembers)
                source.packedFault = {PackedDataFault::Kind::CutShort, reader.fed, reader.memberStart};
            break;
        }
        // Zero bytes after a member are passed over, as gzip does, when nothing but zeros follows them;
        // anything after them is damage.
        if (reader.betweenMembers && (reader.padding || *reader.next == 0)) {
            reader.padding = true;
            while (reader.left > 0 && *reader.next == 0) {
                ++reader.next;
                --reader.left;
            }
            if (reader.left > 0)
                source.packedFault = {PackedDataFault::Kind::Damaged, reader.fed - reader.left,
                                      reader.unpacked + produced};
            continue;
        }
        if (reader.betweenMembers) {
            // Bytes that do not begin as a member does are damage at once, as a decoder that waits for a
            // whole header before it looks would tell them only at the log's end, as a stream cut short.
            const std::string_view next(reader.next, std::min(reader.left, reader.magic.size()));
            const auto differ = std::ranges::mismatch(next, reader.magic).in1;
            if (differ != next.end()) {
                source.packedFault = {PackedDataFault::Kind::Damaged,
                                      reader.fed - reader.left + static_cast<std::size_t>(differ - next.begin()),
                                      reader.unpacked + produced};
                continue;
            }
            reader.decoder->nextMember(reader.state);
            reader.betweenMembers = false;
            reader.memberStart = reader.unpacked + produced;
        }
        const std::size_t room = capacity - produced;
        const DecodeStep step = reader.decoder->decode(reader.state, reader.next, reader.left, buffer + produced, room);
        // A decoder that takes nothing and gives nothing with bytes and room before it would never end.
        const bool stuck = reader.left > 0 && step.consumed == 0 && step.produced == 0 &&
                           step.outcome == DecodeStep::Outcome::Going;
        reader.next += step.consumed;
        reader.left -= step.consumed;
        produced += step.produced;
        reader.outputFull = step.produced == room && step.outcome == DecodeStep::Outcome::Going;
        if (step.outcome == DecodeStep::Outcome::MemberEnded)
            reader.betweenMembers = true;
        else if (step.outcome == DecodeStep::Outcome::Damaged || stuck)
            source.packedFault = {PackedDataFault::Kind::Damaged, reader.fed - reader.left, reader.memberStart};
    }
    reader.unpacked += produced;
    if (produced > 0) return produced;
    if (source.packedFault) return std::unexpected(packedError(source));
    return 0;
}

std::optional<Error> memberFaultAt(LogSource& source, std::uint64_t lineStart, std::uint64_t lineEnd) {
    if (!source.unpacking) return std::nullopt;
    const Unpacking& reader = *source.unpacking;
    const std::uint64_t end = std::max(lineEnd, lineStart + 1);
    std::unique_ptr<char[]> discarded;
    // On until the member that holds the line's last byte has ended: while a member holding some of
    // the line is being read, or the line's bytes have not all been given out.
    while (!source.packedFault &&
           ((!reader.betweenMembers && reader.memberStart < end) || (reader.betweenMembers && reader.unpacked < end))) {
        if (!discarded) discarded = std::make_unique<char[]>(kPackedChunk);
        auto got = unpackNext(source, discarded.get(), kPackedChunk);
        if (!got && !source.packedFault) return std::move(got.error());
        if (got && *got == 0) break;
    }
    if (source.packedFault && source.packedFault->memberStart < end) return packedError(source);
    return std::nullopt;
}
