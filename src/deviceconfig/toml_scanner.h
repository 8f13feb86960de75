#pragma once

#include <cstddef>
#include <string_view>

#include "base/utf8.h"

// A position in the bytes of a configuration file that knows its line. Lines are counted by line feeds,
// so a carriage return alone ends a line for the syntax but not for the count.
struct TomlScanner {
    std::string_view text;
    std::size_t pos = 0;
    int line = 1;

    bool atEnd() const { return pos >= text.size(); }
    // The byte at pos + ahead, or -1 behind the end.
    int peek(std::size_t ahead = 0) const {
        return pos + ahead < text.size() ? static_cast<unsigned char>(text[pos + ahead]) : -1;
    }
    bool startsWith(std::string_view s) const { return text.substr(pos).starts_with(s); }
    void advance(std::size_t count = 1) {
        for (std::size_t i = 0; i < count && pos < text.size(); ++i, ++pos) {
            if (text[pos] == '\n') ++line;
        }
    }
    // The character at pos as messages name it: U+FFFD for a byte of no valid sequence, 0 at the end.
    Utf8Char current() const { return decodeUtf8(text, pos); }
    void skipBlanks() {
        while (peek() == ' ' || peek() == '\t') ++pos;
    }
};

inline bool isBlank(int c) { return c == ' ' || c == '\t'; }
inline bool isLineEnd(int c) { return c == '\n' || c == '\r'; }
inline bool isDigit(int c) { return c >= '0' && c <= '9'; }
inline bool isBareKeyChar(int c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || isDigit(c) || c == '_' || c == '-';
}
