#include "console/excerpt.h"

#include <cstdio>

#include "base/utf8.h"

namespace {

constexpr std::string_view kCut = "...";

void appendByte(std::string& out, unsigned char byte) {
    char text[8];
    std::snprintf(text, sizeof text, "\\x%02x", byte);
    out += text;
}

bool isContinuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The byte offset where the text's `columns`-th character begins, or the text's size.
std::size_t offsetOfColumn(std::string_view utf8, std::size_t columns) {
    std::size_t seen = 0;
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        if (isContinuation(utf8[i])) continue;
        if (seen == columns) return i;
        ++seen;
    }
    return utf8.size();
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
            const bool valid = !(ch.code == kReplacementChar && ch.width == 1);
            // C1 controls and the byte-order mark show as nothing.
            const bool shown = valid && ch.code >= 0xA0 && ch.code != 0xFEFF;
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

std::size_t columnsOf(std::string_view utf8) {
    std::size_t columns = 0;
    for (char c : utf8) columns += isContinuation(c) ? 0U : 1U;
    return columns;
}

std::string cutToWidth(std::string_view utf8, std::size_t width) {
    if (columnsOf(utf8) <= width) return std::string(utf8);
    if (width <= kCut.size()) return std::string(kCut.substr(0, width));
    return std::string(utf8.substr(0, offsetOfColumn(utf8, width - kCut.size()))) + std::string(kCut);
}

MarkedLine markPlace(std::string_view line, std::size_t at, std::size_t width) {
    if (at > line.size()) at = line.size();
    std::string before = escapeForConsole(line.substr(0, at));
    const std::string after = escapeForConsole(line.substr(at));
    // Keep the place within the left half of a long line's window, with room behind it.
    const std::size_t keep = width / 2;
    if (columnsOf(before) > keep && width > kCut.size() * 2) {
        const std::size_t drop = columnsOf(before) - (keep - kCut.size());
        before = std::string(kCut) + before.substr(offsetOfColumn(before, drop));
    }
    return MarkedLine{cutToWidth(before + after, width), std::string(columnsOf(before), ' ') + "^"};
}
