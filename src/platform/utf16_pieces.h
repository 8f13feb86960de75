#pragma once

// UTF-8 text as UTF-16 in pieces of a fixed size, for a console that takes UTF-16 (Windows'): a text of
// any length reaches it without memory of its own, as the last line of a run whose memory has run out must.

#include <cstddef>
#include <string_view>

namespace platform {

// The length of one piece, in UTF-16 units and in the bytes of the text it took.
struct Utf16Piece {
    std::size_t units = 0;
    std::size_t bytes = 0;
};

// Converts the start of `text` into `out`, which holds `capacity` units (at least 2): as many whole
// characters as fit, so that a piece never ends inside a UTF-8 sequence or between the two units of a
// surrogate pair. A byte of no valid sequence becomes U+FFFD. Takes nothing only when `text` is empty.
Utf16Piece toUtf16Piece(std::string_view text, char16_t* out, std::size_t capacity);

}  // namespace platform
