#pragma once

// Bytes of a file shown on one terminal line: escaped, cut to the width, a marker under a place.

#include <cstddef>
#include <string>
#include <string_view>

// The bytes as a terminal can show them: printable UTF-8 as it is; tab, carriage return and line feed as
// \t, \r, \n; other control characters, a byte-order mark and bytes of no valid UTF-8 sequence as \xNN
// (every byte of the sequence).
std::string escapeForConsole(std::string_view bytes);

// The columns a terminal gives a character: two for East Asian wide and full-width characters and
// emoji, none for combining marks and zero-width characters, one for the rest.
std::size_t columnsOfCharacter(char32_t code);

// How many columns a text takes on a terminal; a byte of no valid UTF-8 sequence takes one.
std::size_t columnsOf(std::string_view utf8);

// How many characters a text holds, as an editor counts them for a column number.
std::size_t charactersOf(std::string_view utf8);

// The bytes of the longest start of the text within `columns` columns, never half a character.
std::size_t prefixWithin(std::string_view utf8, std::size_t columns);

// Where the longest end of the text within `columns` columns begins, never inside a character or
// before the marks that belong to the character ahead of it.
std::size_t suffixWithin(std::string_view utf8, std::size_t columns);

// The text cut to at most `width` columns, its end replaced by "..." when cut.
std::string cutToWidth(std::string_view utf8, std::size_t width);

// One line of a file and a marker line with "^" under the byte at `at`, both at most `width` columns:
// a place far to the right drops the start of the line, written as "...".
struct MarkedLine {
    std::string text;
    std::string marker;
};
MarkedLine markPlace(std::string_view line, std::size_t at, std::size_t width);
