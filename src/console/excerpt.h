#pragma once

// Bytes of a file shown on one terminal line: escaped, cut to the width, a marker under a place.

#include <cstddef>
#include <string>
#include <string_view>

// The bytes as a terminal can show them: printable UTF-8 as it is; tab, carriage return and line feed as
// \t, \r, \n; other control characters, a byte-order mark and bytes of no valid UTF-8 sequence as \xNN
// (every byte of the sequence).
std::string escapeForConsole(std::string_view bytes);

// How many columns a text takes: one for each character.
std::size_t columnsOf(std::string_view utf8);

// The text cut to `width` columns, its end replaced by "..." when cut.
std::string cutToWidth(std::string_view utf8, std::size_t width);

// One line of a file and a marker line with "^" under the byte at `at`, both at most `width` columns:
// a place far to the right drops the start of the line, written as "...".
struct MarkedLine {
    std::string text;
    std::string marker;
};
MarkedLine markPlace(std::string_view line, std::size_t at, std::size_t width);
