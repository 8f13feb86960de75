// Unpacking a gzip log with zlib: members one after another, as `cat a.gz b.gz` makes them, each
// checked against its own length and checksum.

#include <zlib.h>

#include <algorithm>
#include <new>

#include "trafficlog/log_source.h"

namespace {

// Packed bytes read from the file at a time.
constexpr std::size_t kPackedChunk = std::size_t{1} << 17;
// zlib counts in 32 bits.
constexpr std::size_t kMostPerCall = std::size_t{1} << 30;

// zlib's window bits for a gzip header and trailer around deflate data, and nothing else.
constexpr int kGzipOnly = 16 + MAX_WBITS;

Error packedError(const LogSource& source) {
    const bool cutShort = source.packedFault->kind == PackedDataFault::Kind::CutShort;
    return Error{"read " + source.name + ": " +
                 (cutShort ? "unexpected end of compressed data" : "compressed data damaged")};
}

}  // namespace

struct GzipReader {
    z_stream stream{};
    std::unique_ptr<char[]> packed = std::make_unique<char[]>(kPackedChunk);
    std::uint64_t fed = 0;        // bytes of the file given to zlib so far
    bool fileEnded = false;       // the file has no more bytes
    bool betweenMembers = false;  // the last member ended; another may follow
    bool padding = false;         // zero bytes after the last member, as copies and archives leave
    std::uint64_t unpacked = 0;     // bytes given out so far
    std::uint64_t memberStart = 0;  // where the member being read begins among them
};

void GzipReaderEnd::operator()(GzipReader* reader) const noexcept {
    inflateEnd(&reader->stream);
    delete reader;
}

std::unique_ptr<GzipReader, GzipReaderEnd> startGzipReader() {
    auto reader = std::make_unique<GzipReader>();
    if (inflateInit2(&reader->stream, kGzipOnly) != Z_OK) throw std::bad_alloc();
    return std::unique_ptr<GzipReader, GzipReaderEnd>(reader.release());
}

std::expected<std::size_t, Error> readNextUnpacked(LogSource& source, char* buffer, std::size_t capacity) {
    GzipReader& reader = *source.gzip;
    z_stream& stream = reader.stream;
    std::size_t produced = 0;
    while (!source.packedFault && produced < capacity) {
        if (stream.avail_in == 0 && !reader.fileEnded) {
            if (produced > 0) break;  // what there is goes out before waiting for more
            auto got = readFileBytes(source, reader.packed.get(), kPackedChunk);
            if (!got) return std::unexpected(std::move(got.error()));
            reader.fileEnded = *got == 0;
            stream.next_in = reinterpret_cast<Bytef*>(reader.packed.get());
            stream.avail_in = static_cast<uInt>(*got);
            reader.fed += *got;
        }
        if (stream.avail_in == 0 && reader.fileEnded) {
            if (!reader.betweenMembers)
                source.packedFault = {PackedDataFault::Kind::CutShort, reader.fed, reader.memberStart};
            break;
        }
        // Zero bytes after a member are passed over, as gzip does, when nothing but zeros follows them;
        // anything after them is damage.
        if (reader.betweenMembers && (reader.padding || *stream.next_in == 0)) {
            reader.padding = true;
            while (stream.avail_in > 0 && *stream.next_in == 0) {
                ++stream.next_in;
                --stream.avail_in;
            }
            if (stream.avail_in > 0)
                source.packedFault = {PackedDataFault::Kind::Damaged, reader.fed - stream.avail_in, reader.unpacked + produced};
            continue;
        }
        if (reader.betweenMembers) {
            inflateReset(&stream);
            reader.betweenMembers = false;
            reader.memberStart = reader.unpacked + produced;
        }
        const auto room = static_cast<uInt>(std::min(capacity - produced, kMostPerCall));
        stream.next_out = reinterpret_cast<Bytef*>(buffer + produced);
        stream.avail_out = room;
        const int status = inflate(&stream, Z_NO_FLUSH);
        produced += room - stream.avail_out;
        if (status == Z_STREAM_END)
            reader.betweenMembers = true;
        else if (status == Z_MEM_ERROR)
            throw std::bad_alloc();
        else if (status != Z_OK && status != Z_BUF_ERROR)
            source.packedFault = {PackedDataFault::Kind::Damaged, reader.fed - stream.avail_in, reader.memberStart};
    }
    reader.unpacked += produced;
    if (produced > 0) return produced;
    if (source.packedFault) return std::unexpected(packedError(source));
    return 0;
}

std::optional<Error> memberFaultAt(LogSource& source, std::uint64_t lineStart, std::uint64_t lineEnd) {
    if (!source.gzip) return std::nullopt;
    const GzipReader& reader = *source.gzip;
    const std::uint64_t end = std::max(lineEnd, lineStart + 1);
    std::unique_ptr<char[]> discarded;
    // On until the member that holds the line's last byte has ended: while a member holding some of
    // the line is being read, or the line's bytes have not all been given out.
    while (!source.packedFault &&
           ((!reader.betweenMembers && reader.memberStart < end) || (reader.betweenMembers && reader.unpacked < end))) {
        if (!discarded) discarded = std::make_unique<char[]>(kPackedChunk);
        auto got = readNextUnpacked(source, discarded.get(), kPackedChunk);
        if (!got && !source.packedFault) return std::move(got.error());
        if (got && *got == 0) break;
    }
    if (source.packedFault && source.packedFault->memberStart < end) return packedError(source);
    return std::nullopt;
}
