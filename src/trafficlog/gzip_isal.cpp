// gzip decoded by ISA-L's isal_inflate (Intel's storage acceleration library), about three times as fast
// as zlib's: after the header, it checks the member's CRC-32 (computed with its carry-less multiply
// routine as it writes) and length in the trailer, and stops at the member's end.

#include <isa-l.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>

#include "trafficlog/gzip_decoders.h"

namespace {

// ISA-L counts in 32 bits.
constexpr std::size_t kMostPerCall = std::numeric_limits<std::uint32_t>::max();

// The header is read apart (isal_read_gzip_header), which checks its CRC where it has one; isal_inflate
// reading the header itself refuses some that gzip and zlib take (a header CRC after an extra field, a
// name and a comment). The name, comment and extra field are read into room that is used again.
struct IsalGzip {
    inflate_state inflate;
    isal_gzip_header header;
    bool headerRead = false;
    std::uint8_t headerText[256];
};

IsalGzip& stateOf(DecoderState* state) { return *reinterpret_cast<IsalGzip*>(state); }

void useHeaderRoom(IsalGzip& gzip) {
    gzip.header.extra = gzip.headerText;
    gzip.header.extra_buf_len = sizeof gzip.headerText;
    gzip.header.name = reinterpret_cast<char*>(gzip.headerText);
    gzip.header.name_buf_len = sizeof gzip.headerText;
    gzip.header.comment = reinterpret_cast<char*>(gzip.headerText);
    gzip.header.comment_buf_len = sizeof gzip.headerText;
}

void startMember(IsalGzip& gzip) {
    isal_inflate_init(&gzip.inflate);
    isal_gzip_header_init(&gzip.header);
    useHeaderRoom(gzip);
    gzip.headerRead = false;
}

// Reads as much of the header as `inflate` holds; false when it is damaged.
bool readHeader(IsalGzip& gzip) {
    for (;;) {
        const int status = isal_read_gzip_header(&gzip.inflate, &gzip.header);
        if (status == ISAL_DECOMP_OK) {
            gzip.headerRead = true;
            gzip.inflate.crc_flag = ISAL_GZIP_NO_HDR_VER;  // the deflate data, then the CRC-32 and length checked
            return true;
        }
        if (status == ISAL_END_INPUT) return true;
        if (status != ISAL_NAME_OVERFLOW && status != ISAL_COMMENT_OVERFLOW && status != ISAL_EXTRA_OVERFLOW)
            return false;
        useHeaderRoom(gzip);  // a text longer than the room: read on over it
    }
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
    inflate_state& inflate = gzip.inflate;
    const auto given = static_cast<std::uint32_t>(std::min(inSize, kMostPerCall));
    const auto room = static_cast<std::uint32_t>(std::min(outSize, kMostPerCall));
    inflate.next_in = reinterpret_cast<std::uint8_t*>(const_cast<char*>(in));
    inflate.avail_in = given;
    inflate.next_out = reinterpret_cast<std::uint8_t*>(out);
    inflate.avail_out = room;
    bool damaged = !gzip.headerRead && !readHeader(gzip);
    if (!damaged && gzip.headerRead) damaged = isal_inflate(&inflate) < 0;
    DecodeStep step{given - inflate.avail_in, room - inflate.avail_out, DecodeStep::Outcome::Going};
    if (damaged) {
        // Where the damage was found: the bytes read ahead into its bit buffer are not taken yet.
        const auto ahead = static_cast<std::size_t>(std::max(inflate.read_in_length, 0) / 8);
        step.consumed -= std::min(step.consumed, ahead);
        step.outcome = DecodeStep::Outcome::Damaged;
    }
    else if (inflate.block_state == ISAL_BLOCK_FINISH)
        step.outcome = DecodeStep::Outcome::MemberEnded;
    return step;
}
