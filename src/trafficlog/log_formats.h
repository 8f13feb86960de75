#pragma once

// The formats a log may come in, told by its first bytes, never by its name: gzip, which the source
// unpacks as it reads, and the packed formats it does not read, which a person at a terminal is told to
// unpack first. One table, read by the source and by the console's explanation of a malformed line.

#include <algorithm>
#include <cstddef>
#include <string_view>

struct LogFormat {
    std::string_view magic;  // the first bytes of a log in this format
    std::string_view name;   // as the terminal names it: "the file is compressed (NAME): unpack it first"
    bool readHere;           // the source unpacks it as it reads
};

inline constexpr LogFormat kLogFormats[] = {
    {"\x1f\x8b\x08", "gzip", true},  // gzip's magic bytes and its one compression method, deflate
    {"\x1f\x8b", "gzip", false},     // gzip by another method, which no program writes
    {"PK\x03\x04", "zip", false},
    {"BZh", "bzip2", false},
    {std::string_view("\xfd"
                      "7zXZ\0",
                      6),
     "xz", false},
    {"\x28\xb5\x2f\xfd", "zstd", false},
    {"7z\xbc\xaf\x27\x1c", "7z", false},
};

// The format whose magic bytes begin `head`; null for a log of plain text.
constexpr const LogFormat* logFormatOf(std::string_view head) {
    for (const LogFormat& format : kLogFormats)
        if (head.starts_with(format.magic)) return &format;
    return nullptr;
}

// How many first bytes the source reads to tell a format it reads, before it gives out any.
inline constexpr std::size_t kFormatProbeBytes = [] {
    std::size_t most = 0;
    for (const LogFormat& format : kLogFormats)
        if (format.readHere) most = std::max(most, format.magic.size());
    return most;
}();
