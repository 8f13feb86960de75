/*
 * Turns the raw bytes of a file into text a terminal shows on one line. It escapes what cannot be
 * shown, counts each character's columns from a range table and cuts text to a width. A byte of no
 * valid sequence decodes as one character of one byte, so every byte is counted exactly once.
 * markPlace combines the rest: it escapes both sides of the place and trims the start of a place
 * lying far right. It then cuts the whole and builds a marker whose spaces match the columns of
 * the escaped text before the place.
 */
#include "console/excerpt.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "base/utf8.h"
#include "console/char_width_table.h"

namespace {

constexpr std::string_view kCut = "...";

// "\xNN" plus its terminating nul takes five bytes, so eight always fits: byte 0x1B gives \x1b.
void appendByte(std::string& out, unsigned char byte) {
    char text[8];
    std::snprintf(text, sizeof text, "\\x%02x", byte);
    out += text;
}

// The columns and bytes of each character, in order; a byte of no valid sequence is one character.
struct Shown {
    std::size_t bytes, columns;
};
// Each character's bytes come from the decoder's width, so the byte counts add up to the text's
// size.
std::vector<Shown> charactersIn(std::string_view utf8) {
    std::vector<Shown> chars;
    for (std::size_t pos = 0; pos < utf8.size();) {
        const Utf8Char ch = decodeUtf8(utf8, pos);
        chars.push_back({ch.width, columnsOfCharacter(ch.code)});
        pos += ch.width;
    }
    return chars;
}

}  // namespace

std::string escapeForConsole(std::string_view bytes) {
    std::string out;
    for (std::size_t pos = 0; pos < bytes.size();) {
        const auto byte = static_cast<unsigned char>(bytes[pos]);
        if (byte == '\t' || byte == '\r' || byte == '\n') {
            out += byte == '\t' ? "\\t" : byte == '\r' ? "\\r" : "\\n";
            ++pos;
        } else if (byte < 0x20 || byte == 0x7F) {
            appendByte(out, byte);
            ++pos;
        } else if (byte < 0x80) {
            out.push_back(static_cast<char>(byte));
            ++pos;
        } else {
            const Utf8Char ch = decodeUtf8(bytes, pos);
            // The decoder gives an invalid byte as the replacement character of width one. A real
            // U+FFFD takes three bytes, so it is still shown.
            const bool valid = !(ch.code == kReplacementChar && ch.width == 1);
            // C1 controls and the byte-order mark show as nothing.
            const bool shown = valid && ch.code >= 0xA0 && ch.code != 0xFEFF;
            // A sequence not shown is escaped byte by byte: U+0080, bytes C2 80, becomes \xc2\x80.
            for (std::size_t i = 0; i < ch.width; ++i) {
                if (shown)
                    out.push_back(bytes[pos + i]);
                else
                    appendByte(out, static_cast<unsigned char>(bytes[pos + i]));
            }
            pos += ch.width;
        }
    }
    return out;
}

std::size_t columnsOfCharacter(char32_t code) {
    // Every code below U+0300 takes one column without a search of the table.
    if (code < 0x300) return 1;
    // The first range whose last code is at or above `code`. It holds the code only if its first
    // is not above it. This needs the table sorted by last code.
    const auto* range = std::ranges::lower_bound(kCharWidthRanges, code, {}, &CharWidthRange::last);
    return range != std::end(kCharWidthRanges) && range->first <= code ? range->columns : 1;
}

std::size_t columnsOf(std::string_view utf8) {
    std::size_t columns = 0;
    for (std::size_t pos = 0; pos < utf8.size();) {
        const Utf8Char ch = decodeUtf8(utf8, pos);
        columns += columnsOfCharacter(ch.code);
        pos += ch.width;
    }
    return columns;
}

std::size_t charactersOf(std::string_view utf8) {
    std::size_t count = 0;
    for (std::size_t pos = 0; pos < utf8.size(); pos += decodeUtf8(utf8, pos).width) ++count;
    return count;
}

std::size_t prefixWithin(std::string_view utf8, std::size_t columns) {
    std::size_t bytes = 0, used = 0;
    for (const Shown& ch : charactersIn(utf8)) {
        // Stops at the first character that does not fit: "a中b" within 3 columns keeps a and 中,
        // four bytes.
        if (used + ch.columns > columns) break;
        used += ch.columns;
        bytes += ch.bytes;
    }
    return bytes;
}

std::size_t suffixWithin(std::string_view utf8, std::size_t columns) {
    const std::vector<Shown> chars = charactersIn(utf8);
    std::size_t start = utf8.size(), used = 0;
    // A mark that takes no column belongs to the character before it: the suffix never begins with one.
    for (auto ch = chars.rbegin(); ch != chars.rend(); ++ch) {
        if (used + ch->columns > columns) break;
        used += ch->columns;
        start -= ch->bytes;
    }
    // The marks dropped here leave the suffix with fewer columns than allowed, never more.
    while (start < utf8.size() && columnsOfCharacter(decodeUtf8(utf8, start).code) == 0)
        start += decodeUtf8(utf8, start).width;
    return start;
}

std::string cutToWidth(std::string_view utf8, std::size_t width) {
    if (columnsOf(utf8) <= width) return std::string(utf8);
    // A width too small for any text gives only dots: width 2 gives "..".
    if (width <= kCut.size()) return std::string(kCut.substr(0, width));
    // Width 10 on a line of 12 columns keeps the start within 7 columns, then adds "...".
    return std::string(utf8.substr(0, prefixWithin(utf8, width - kCut.size()))) + std::string(kCut);
}

MarkedLine markPlace(std::string_view line, std::size_t at, std::size_t width) {
    // A place past the end is clamped to it, so the marker can stand just after the last
    // character.
    if (at > line.size()) at = line.size();
    std::string before = escapeForConsole(line.substr(0, at));
    const std::string after = escapeForConsole(line.substr(at));
    // Keep the place within the left half of a long line's window, with room behind it.
    const std::size_t keep = width / 2;
    // For width 80, keep is 40. A longer start keeps its last 37 columns after "...", so the caret
    // lands in column 41. A width above 6 keeps keep - 3 from going below zero.
    if (columnsOf(before) > keep && width > kCut.size() * 2)
        before = std::string(kCut) + before.substr(suffixWithin(before, keep - kCut.size()));
    // The spaces count the escaped columns, so a tab before the place, shown as \t, moves the
    // caret by two.
    return MarkedLine{cutToWidth(before + after, width), std::string(columnsOf(before), ' ') + "^"};
}
