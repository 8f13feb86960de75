#pragma once

#include <cstddef>
#include <expected>
#include <string>

#include "deviceconfig/toml_scanner.h"

// What a string is read as: a key (or table name) is a single-line string, so there three quotes read as
// an empty string and a quote; a value may be a multi-line one.
enum class StringUse { Key, Value };

// What is wrong with a string; the comment says where its offset is and what its detail holds.
enum class StringFaultKind {
    Unclosed,               // the text ends first; the opening quote
    LineEnd,                // a single-line string reaches a line end; the line end
    ControlCharacter,       // in a basic string; the character, which is the detail
    InvalidEscape,          // a backslash before no escape letter; the backslash, the letter as detail
    FourHexDigitsMissing,   // \u before fewer than four hexadecimal digits; the first other character, the
                            // string's text up to and with it as detail
    EightHexDigitsMissing,  // the same for \U and eight digits
    NoScalarValue,          // \u or \U names no Unicode scalar value; the backslash, the digits as detail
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
