#pragma once

// Reading and writing UTF-8, for the configuration's strings and the scenario file's fields.

#include <cstddef>
#include <string>
#include <string_view>

// One character read from UTF-8 bytes. An invalid sequence reads as U+FFFD one byte wide, so that every
// byte that belongs to no valid sequence stands for one replacement character.
struct Utf8Char {
    char32_t code = 0;
    std::size_t width = 0;
};

inline constexpr char32_t kReplacementChar = 0xFFFD;

inline bool isUnicodeScalar(char32_t code) { return code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF); }

// Reads the character at `pos`; at the end of the text it gives code 0 and width 0.
inline Utf8Char decodeUtf8(std::string_view text, std::size_t pos) {
    if (pos >= text.size()) return {0, 0};
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[pos + i]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80) return {lead, 1};

    std::size_t width = 0;
    char32_t code = 0;
    char32_t least = 0;  // the smallest value of this width: anything below is an overlong form
    if (lead >= 0xC2 && lead <= 0xDF) {
        width = 2, code = lead & 0x1Fu, least = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        width = 3, code = lead & 0x0Fu, least = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        width = 4, code = lead & 0x07u, least = 0x10000;
    } else {
        return {kReplacementChar, 1};
    }
    if (pos + width > text.size()) return {kReplacementChar, 1};
    for (std::size_t i = 1; i < width; ++i) {
        if ((byte(i) & 0xC0u) != 0x80u) return {kReplacementChar, 1};
        code = (code << 6) | (byte(i) & 0x3Fu);
    }
    if (code < least || !isUnicodeScalar(code)) return {kReplacementChar, 1};
    return {code, width};
}

// Appends the UTF-8 form of a Unicode scalar value.
inline void appendUtf8(std::string& out, char32_t code) {
    auto put = [&](char32_t bits) { out.push_back(static_cast<char>(static_cast<unsigned char>(bits))); };
    if (code < 0x80) {
        put(code);
    } else if (code < 0x800) {
        put(0xC0 | (code >> 6));
        put(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        put(0xE0 | (code >> 12));
        put(0x80 | ((code >> 6) & 0x3F));
        put(0x80 | (code & 0x3F));
    } else {
        put(0xF0 | (code >> 18));
        put(0x80 | ((code >> 12) & 0x3F));
        put(0x80 | ((code >> 6) & 0x3F));
        put(0x80 | (code & 0x3F));
    }
}
