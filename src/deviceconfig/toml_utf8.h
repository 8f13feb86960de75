#pragma once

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

// Reads the character at `pos`; at the end of the text it gives code 0 and width 0.
Utf8Char decodeUtf8(std::string_view text, std::size_t pos);

// Appends the UTF-8 form of a Unicode scalar value.
void appendUtf8(std::string& out, char32_t code);

inline bool isUnicodeScalar(char32_t code) { return code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF); }
