#pragma once

// gzip files made in the tests themselves, with zlib: one member, or several one after another as
// `cat a.gz b.gz` makes them, with or without a name and a comment in the header.

#include <zlib.h>

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

struct GzipHeaderText {
    std::string name, comment;  // empty: left out of the header
};

// One gzip member holding `data`.
inline std::string gzipMember(std::string_view data, const GzipHeaderText& header = {}) {
    z_stream stream{};
    if (deflateInit2(&stream, 6, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2");
    std::string name = header.name, comment = header.comment;
    gz_header fields{};
    fields.name = name.empty() ? Z_NULL : reinterpret_cast<Bytef*>(name.data());
    fields.comment = comment.empty() ? Z_NULL : reinterpret_cast<Bytef*>(comment.data());
    fields.os = 3;
    deflateSetHeader(&stream, &fields);
    std::string packed(deflateBound(&stream, static_cast<uLong>(data.size())) + 64 + name.size() + comment.size(), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(packed.data());
    stream.avail_out = static_cast<uInt>(packed.size());
    const int status = deflate(&stream, Z_FINISH);
    packed.resize(stream.total_out);
    deflateEnd(&stream);
    if (status != Z_STREAM_END) throw std::runtime_error("deflate");
    return packed;
}

// `data` cut at each of `cuts` (ascending offsets), each piece a member of its own.
inline std::string gzipMembers(std::string_view data, const std::vector<std::size_t>& cuts) {
    std::string packed;
    std::size_t from = 0;
    for (std::size_t cut : cuts) {
        packed += gzipMember(data.substr(from, cut - from));
        from = cut;
    }
    return packed + gzipMember(data.substr(from));
}
