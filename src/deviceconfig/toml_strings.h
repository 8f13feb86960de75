#pragma once

#include <cstddef>
#include <expected>
#include <string>

#include "deviceconfig/toml_scanner.h"

// What a string is read as: a key (or table name) is a single-line string, so there three quotes read as
// an empty string and a quote; a value may be a multi-line one.
enum class StringUse { Key, Value };

enum class StringFaultKind {
    Unclosed,              // the text ends before the closing quote; the offset is the opening quote
    LineEnd,               // a single-line string reaches a line end; the offset is the line end
    ControlCharacter,      // a control character stands in a basic string; the detail is it
    InvalidEscape,         // a backslash before no escape letter; the offset is the backslash, the detail the letter
    FourHexDigitsMissing,  // \u before fewer than four hexadecimal digits; the offset is the first other
                           // character, the detail the string's text up to and with it
    EightHexDigitsMissing,  // the same for \U and eight digits
    NoScalarValue,         // \u or \U names no Unicode scalar value; the offset is the backslash, the detail its digits
};

// What is wrong with a string and where: `offset` is the byte in the whole text. A character in `detail`
// is written as UTF-8 (U+0000 for the end of the text).
struct StringFault {
    StringFaultKind kind;
    std::size_t offset;
    std::string detail;
};

// The fault's description, as the syntax fault's message gives it.
std::string stringFaultDescription(const StringFault& fault);

// Reads a string that begins at the scanner (at its first quote) and leaves the scanner behind its
// closing quote. Basic strings resolve their escapes and turn every byte of no valid UTF-8 sequence into
// U+FFFD; literal strings keep their bytes.
std::expected<std::string, StringFault> scanString(TomlScanner& s, StringUse use);
