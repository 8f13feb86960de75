// gzip decoded by ISA-L's isal_inflate (Intel's storage acceleration library), about three times as fast
// as zlib's: after the header, it checks the member's CRC-32 (computed with its carry-less multiply
// routine as it writes) and length in the trailer, and stops at the member's end.

#include <isa-l.h>
#include <isa-l/crc.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>

#include "trafficlog/gzip_decoders.h"

namespace {

// ISA-L counts in 32 bits.
constexpr std::size_t kMostPerCall = std::numeric_limits<std::uint32_t>::max();

// The gzip header is read here, byte by byte, as zlib reads it: isal_inflate reading it refuses some that
// gzip and zlib take (a header CRC after a name and a comment), and isal_read_gzip_header can loop over
// a long name. Then isal_inflate takes the deflate data and checks the trailer's CRC-32 and length.
enum class HeaderPart { Fixed, ExtraLength, Extra, Name, Comment, HeaderCrc, Done };

constexpr std::uint8_t kHeaderCrcFlag = 0x02, kExtraFlag = 0x04, kNameFlag = 0x08, kCommentFlag = 0x10;
constexpr std::uint8_t kReservedFlags = 0xe0;

struct GzipHeader {
    HeaderPart part = HeaderPart::Fixed;
    std::uint32_t count = 0;  // bytes of the part read so far
    std::uint8_t flags = 0;
    std::uint32_t extraLeft = 0;
    std::uint32_t crc = 0;  // of the header's bytes before its own CRC
    std::uint32_t storedCrc = 0;
};

// The part after `part`, as the flags say.
HeaderPart partAfter(HeaderPart part, std::uint8_t flags) {
    switch (part) {
        case HeaderPart::Fixed:
            if (flags & kExtraFlag) return HeaderPart::ExtraLength;
            [[fallthrough]];
        case HeaderPart::ExtraLength:
        case HeaderPart::Extra:
            if (flags & kNameFlag) return HeaderPart::Name;
            [[fallthrough]];
        case HeaderPart::Name:
            if (flags & kCommentFlag) return HeaderPart::Comment;
            [[fallthrough]];
        case HeaderPart::Comment:
            if (flags & kHeaderCrcFlag) return HeaderPart::HeaderCrc;
            [[fallthrough]];
        case HeaderPart::HeaderCrc:
        case HeaderPart::Done:
            return HeaderPart::Done;
    }
    return HeaderPart::Done;
}

void nextPart(GzipHeader& header, HeaderPart part) {
    header.part = part;
    header.count = 0;
}

// Takes one byte of the header; false when it cannot be one.
bool takeHeaderByte(GzipHeader& header, std::uint8_t byte) {
    if (header.part != HeaderPart::HeaderCrc) header.crc = crc32_gzip_refl(header.crc, &byte, 1);
    switch (header.part) {
        case HeaderPart::Fixed: {
            // The magic, deflate, and no reserved flag; the time, extra flags and system are anything.
            static constexpr std::uint8_t kFirst[] = {0x1f, 0x8b, 8};
            if (header.count < 3 && byte != kFirst[header.count]) return false;
            if (header.count == 3) {
                if (byte & kReservedFlags) return false;
                header.flags = byte;
            }
            if (++header.count == 10) nextPart(header, partAfter(HeaderPart::Fixed, header.flags));
            return true;
        }
        case HeaderPart::ExtraLength:
            header.extraLeft |= std::uint32_t{byte} << (8 * header.count);
            if (++header.count == 2)
                nextPart(header, header.extraLeft > 0 ? HeaderPart::Extra : partAfter(HeaderPart::Extra, header.flags));
            return true;
        case HeaderPart::Extra:
            if (--header.extraLeft == 0) nextPart(header, partAfter(HeaderPart::Extra, header.flags));
            return true;
        case HeaderPart::Name:
        case HeaderPart::Comment:
            if (byte == 0) nextPart(header, partAfter(header.part, header.flags));
            return true;
        case HeaderPart::HeaderCrc:
            header.storedCrc |= std::uint32_t{byte} << (8 * header.count);
            if (++header.count < 2) return true;
            nextPart(header, HeaderPart::Done);
            return header.storedCrc == (header.crc & 0xffff);
        case HeaderPart::Done:
            break;
    }
    return true;
}

struct IsalGzip {
    inflate_state inflate;
    GzipHeader header;
};

IsalGzip& stateOf(DecoderState* state) { return *reinterpret_cast<IsalGzip*>(state); }

void startMember(IsalGzip& gzip) {
    isal_inflate_init(&gzip.inflate);
    gzip.inflate.crc_flag = ISAL_GZIP_NO_HDR_VER;  // the deflate data, then the CRC-32 and length checked
    gzip.header = GzipHeader{};
}

}  // namespace

#define LOG2SCENARIO_TEXT(x) #x
#define LOG2SCENARIO_VERSION_TEXT(major, minor, patch) \
    LOG2SCENARIO_TEXT(major) "." LOG2SCENARIO_TEXT(minor) "." LOG2SCENARIO_TEXT(patch)

std::string_view isalLibrary() {
    return "ISA-L " LOG2SCENARIO_VERSION_TEXT(ISAL_MAJOR_VERSION, ISAL_MINOR_VERSION, ISAL_PATCH_VERSION);
}

DecoderState* startIsalGzip() {
    auto gzip = std::make_unique<IsalGzip>();
    startMember(*gzip);
    return reinterpret_cast<DecoderState*>(gzip.release());
}

void nextIsalGzipMember(DecoderState* state) { startMember(stateOf(state)); }

void endIsalGzip(DecoderState* state) noexcept { delete &stateOf(state); }

DecodeStep decodeIsalGzip(DecoderState* state, const char* in, std::size_t inSize, char* out, std::size_t outSize) {
    IsalGzip& gzip = stateOf(state);
    std::size_t headerBytes = 0;
    while (gzip.header.part != HeaderPart::Done && headerBytes < inSize) {
        if (!takeHeaderByte(gzip.header, static_cast<std::uint8_t>(in[headerBytes])))
            return DecodeStep{headerBytes, 0, DecodeStep::Outcome::Damaged};
        ++headerBytes;
    }
    if (gzip.header.part != HeaderPart::Done) return DecodeStep{headerBytes, 0, DecodeStep::Outcome::Going};
    inflate_state& inflate = gzip.inflate;
    const auto given = static_cast<std::uint32_t>(std::min(inSize - headerBytes, kMostPerCall));
    const auto room = static_cast<std::uint32_t>(std::min(outSize, kMostPerCall));
    inflate.next_in = reinterpret_cast<std::uint8_t*>(const_cast<char*>(in + headerBytes));
    inflate.avail_in = given;
    inflate.next_out = reinterpret_cast<std::uint8_t*>(out);
    inflate.avail_out = room;
    bool damaged = isal_inflate(&inflate) < 0;
    // Bytes read ahead are handed back through avail_in; more than this call gave would be bytes of an
    // earlier call, which the caller no longer holds: the stream cannot be read on soundly from there.
    if (inflate.avail_in > given) {
        inflate.avail_in = given;
        damaged = true;
    }
    DecodeStep step{headerBytes + given - inflate.avail_in, room - inflate.avail_out, DecodeStep::Outcome::Going};
    if (damaged) {
        // Where the damage was found: the bytes read ahead into its bit buffer are not taken yet.
        const auto ahead = static_cast<std::size_t>(std::max(inflate.read_in_length, 0) / 8);
        step.consumed -= std::min(step.consumed - headerBytes, ahead);
        step.outcome = DecodeStep::Outcome::Damaged;
    } else if (inflate.block_state == ISAL_BLOCK_FINISH) {
        step.outcome = DecodeStep::Outcome::MemberEnded;
    }
    return step;
}
