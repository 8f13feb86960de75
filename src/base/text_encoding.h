#pragma once

// How the bytes of a text file are written, as far as a person must be told when the file does not read
// as text of this program: one judgment for the log and the configuration alike.

#include <algorithm>
#include <cstddef>
#include <string_view>

enum class TextEncoding {
    Utf8,
    Utf8ByteOrderMark,  // UTF-8 that begins with a byte-order mark
    Utf16,              // a UTF-16 byte-order mark in either order, or NUL bytes all through the text
    EndsInNul,          // text, then NUL bytes to the file's end, as a crash leaves a file whose size was
                        // set before its bytes were written
};

inline bool beginsWithUtf16Mark(std::string_view text) {
    return text.starts_with("\xff\xfe") || text.starts_with("\xfe\xff");
}

// Judges `text`; `atFileEnd`: the file ends where the text does, so NUL bytes at its end may be where
// writing stopped. ASCII in UTF-16 has every other byte NUL, so a quarter of NUL bytes, scattered, is
// UTF-16; a run of them with none before it is not.
inline TextEncoding encodingOf(std::string_view text, bool atFileEnd) {
    if (beginsWithUtf16Mark(text)) return TextEncoding::Utf16;
    const std::size_t run = text.size() - (text.find_last_not_of('\0') + 1);  // npos + 1 is 0: all NUL
    if (atFileEnd && run >= 2 && text.substr(0, text.size() - run).find('\0') == std::string_view::npos)
        return TextEncoding::EndsInNul;
    const auto nuls = static_cast<std::size_t>(std::ranges::count(text, '\0'));
    if (nuls > 0 && nuls * 4 >= text.size()) return TextEncoding::Utf16;
    if (text.starts_with("\xef\xbb\xbf")) return TextEncoding::Utf8ByteOrderMark;
    return TextEncoding::Utf8;
}
