// gzip decoded by zlib's inflate, which reads the header, checks the trailer's CRC-32 and length, and
// stops at the member's end.

#include <zlib.h>

#include <algorithm>
#include <memory>
#include <new>

#include "trafficlog/gzip_decoders.h"

namespace {

// zlib's window bits for a gzip header and trailer around deflate data, and nothing else.
constexpr int kGzipOnly = 16 + MAX_WBITS;
// zlib counts in 32 bits.
constexpr std::size_t kMostPerCall = std::size_t{1} << 30;

z_stream& streamOf(DecoderState* state) { return *reinterpret_cast<z_stream*>(state); }

}  // namespace

std::string_view zlibLibrary() { return "zlib " ZLIB_VERSION; }

DecoderState* startZlibGzip() {
    auto stream = std::make_unique<z_stream>();
    if (inflateInit2(stream.get(), kGzipOnly) != Z_OK) throw std::bad_alloc();
    return reinterpret_cast<DecoderState*>(stream.release());
}

void nextZlibGzipMember(DecoderState* state) { inflateReset(&streamOf(state)); }

void endZlibGzip(DecoderState* state) noexcept {
    inflateEnd(&streamOf(state));
    delete &streamOf(state);
}

DecodeStep decodeZlibGzip(DecoderState* state, const char* in, std::size_t inSize, char* out, std::size_t outSize) {
    z_stream& stream = streamOf(state);
    const auto given = static_cast<uInt>(std::min(inSize, kMostPerCall));
    const auto room = static_cast<uInt>(std::min(outSize, kMostPerCall));
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in));
    stream.avail_in = given;
    stream.next_out = reinterpret_cast<Bytef*>(out);
    stream.avail_out = room;
    const int status = inflate(&stream, Z_NO_FLUSH);
    DecodeStep step{given - stream.avail_in, room - stream.avail_out, DecodeStep::Outcome::Going};
    if (status == Z_STREAM_END)
        step.outcome = DecodeStep::Outcome::MemberEnded;
    else if (status == Z_MEM_ERROR)
        throw std::bad_alloc();
    else if (status != Z_OK && status != Z_BUF_ERROR)
        step.outcome = DecodeStep::Outcome::Damaged;
    return step;
}
