#pragma once

// The formats a log may come in, told by its first bytes, never by its name: those with a decoder, which
// the source unpacks as it reads (gzip), and the packed formats without one, which a person at a terminal
// is told to unpack first. One table, read by the source and by the console's explanation of a malformed
// line; a format the source reads is a row here that names its decoder (trafficlog/decoder.h), and the
// file that defines that decoder.

#include <algorithm>
#include <cstddef>
#include <span>
#include <string_view>

#include "trafficlog/decoder.h"
#include "trafficlog/gzip_decoders.h"

struct LogFormat {
    std::string_view magic;            // the first bytes of a log in this format
    std::string_view name;             // as the terminal names it: "the file is compressed (NAME): unpack it first"
    const Decoder* decoder = nullptr;  // how the source unpacks it as it reads; none: it is not read here
};

inline constexpr LogFormat kLogFormats[] = {
    {.magic = "\x1f\x8b\x08", .name = "gzip", .decoder = &kGzipDecoder},  // gzip's magic and its one method, deflate
    {.magic = "\x1f\x8b", .name = "gzip"},  // gzip by another method, which no program writes
    {.magic = "PK\x03\x04", .name = "zip"},
    {.magic = "BZh", .name = "bzip2"},
    {.magic = std::string_view("\xfd"
                               "7zXZ\0",
                               6),
     .name = "xz"},
    {.magic = "\x28\xb5\x2f\xfd", .name = "zstd"},
    {.magic = "7z\xbc\xaf\x27\x1c", .name = "7z"},
};

// The format among `formats` whose magic bytes begin `head`; null for a log of plain text.
constexpr const LogFormat* logFormatOf(std::string_view head, std::span<const LogFormat> formats = kLogFormats) {
    for (const LogFormat& format : formats)
        if (head.starts_with(format.magic)) return &format;
    return nullptr;
}

// How many first bytes the source reads to tell a format it reads, before it gives out any.
constexpr std::size_t formatProbeBytes(std::span<const LogFormat> formats) {
    std::size_t most = 0;
    for (const LogFormat& format : formats)
        if (format.decoder != nullptr) most = std::max(most, format.magic.size());
    return most;
}

// The most that any table's probe may read: every magic of this length or shorter.
inline constexpr std::size_t kMostFormatProbeBytes = 8;
static_assert(std::ranges::all_of(kLogFormats, [](const LogFormat& format) {
    return format.magic.size() <= kMostFormatProbeBytes;
}));
