/*
 * Converts UTF-8 into one piece of UTF-16, one whole character at a time, and stops at the first
 * character that does not fit. Both counts come back, so the caller can advance through the text.
 */
#include "platform/utf16_pieces.h"

#include "base/utf8.h"

namespace platform {

Utf16Piece toUtf16Piece(std::string_view text, char16_t* out, std::size_t capacity) {
    Utf16Piece piece;
    while (piece.bytes < text.size()) {
        const Utf8Char c = decodeUtf8(text, piece.bytes);
        if (c.code < 0x10000) {
            if (piece.units + 1 > capacity) break;
            out[piece.units++] = static_cast<char16_t>(c.code);
        } else {
            if (piece.units + 2 > capacity) break;
            // For U+1F600, above is 0xF600, which gives the units 0xD83D and 0xDE00.
            const char32_t above = c.code - 0x10000;
            out[piece.units++] = static_cast<char16_t>(0xD800 + (above >> 10));
            out[piece.units++] = static_cast<char16_t>(0xDC00 + (above & 0x3FF));
        }
        piece.bytes += c.width;
    }
    return piece;
}

}  // namespace platform
