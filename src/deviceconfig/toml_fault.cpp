/*
 * Formats configuration syntax faults as text and quotes characters and texts for fault messages.
 * quoteChar and quoteText pass each code point to appendQuoted. It backslash-escapes the quote in
 * use and the backslash, writes printable points as UTF-8, and uses the seven named C escapes
 * where they apply. Every other point gets a hex escape whose width follows its size. quoteText
 * decodes the UTF-8 itself and writes each stray byte as \xNN.
 */
#include "deviceconfig/toml_fault.h"

#include <cstdio>

#include "base/utf8.h"

namespace {

// Characters that a console shows as nothing or as something else: controls, separators other than the
// blank, format characters, surrogates, private use and non-characters. Unassigned ones count as
// printable, since telling them apart would need the whole Unicode table.
bool isPrintable(char32_t c) {
    if (c < 0x20 || (c >= 0x7F && c <= 0xA0) || c == 0xAD) return false;
    if (c == 0x061C || c == 0x1680 || c == 0x180E || c == 0x3000 || c == 0xFEFF) return false;
    if ((c >= 0x2000 && c <= 0x200F) || (c >= 0x2028 && c <= 0x202F) || (c >= 0x205F && c <= 0x206F)) return false;
    if ((c >= 0xD800 && c <= 0xF8FF) || (c >= 0xFFF9 && c <= 0xFFFB)) return false;
    // (c & 0xFFFE) == 0xFFFE holds when the low 16 bits are FFFE or FFFF, so it drops the last two
    // points of every plane: 0x1FFFF & 0xFFFE gives 0xFFFE.
    if ((c & 0xFFFE) == 0xFFFE || (c >= 0xE0000 && c <= 0xE007F) || c >= 0xF0000) return false;
    return true;
}

void appendHex(std::string& out, const char* prefix, int digits, char32_t value) {
    char buffer[16];
    // The longest result is a two-character prefix, eight hex digits and the terminator, 11 bytes,
    // so 16 always fits; the width only pads, it never cuts.
    std::snprintf(buffer, sizeof buffer, "%s%0*x", prefix, digits, static_cast<unsigned>(value));
    out += buffer;
}

void appendQuoted(std::string& out, char32_t c, char quote) {
    if (c == static_cast<char32_t>(quote) || c == '\\') {
        out.push_back('\\');
        out.push_back(static_cast<char>(c));
        return;
    }
    if (isPrintable(c)) {
        appendUtf8(out, c);
        return;
    }
    switch (c) {
        case '\a':
            out += "\\a";
            return;
        case '\b':
            out += "\\b";
            return;
        case '\f':
            out += "\\f";
            return;
        case '\n':
            out += "\\n";
            return;
        case '\r':
            out += "\\r";
            return;
        case '\t':
            out += "\\t";
            return;
        case '\v':
            out += "\\v";
            return;
        default:
            break;
    }
    if (c < 0x20 || c == 0x7F) {
        appendHex(out, "\\x", 2, c);
    } else if (c < 0x10000) {
        appendHex(out, "\\u", 4, c);
    } else {
        appendHex(out, "\\U", 8, c);
    }
}

}  // namespace

std::string syntaxFaultText(const TomlSyntaxFault& fault) {
    std::string text = "Near line " + std::to_string(fault.line) + " (last key parsed '";
    text += fault.keyPath;
    text += "'): ";
    text += fault.description;
    return text;
}

std::string quoteChar(char32_t code) {
    std::string out = "'";
    appendQuoted(out, code, '\'');
    out.push_back('\'');
    return out;
}

std::string quoteText(std::string_view text) {
    std::string out = "\"";
    for (std::size_t pos = 0; pos < text.size();) {
        Utf8Char ch = decodeUtf8(text, pos);
        // An encoded U+FFFD takes three bytes, so a replacement result one byte wide marks a byte
        // that starts no valid sequence.
        bool invalid = ch.code == kReplacementChar && ch.width == 1;
        if (invalid) {
            appendHex(out, "\\x", 2, static_cast<unsigned char>(text[pos]));
        } else {
            appendQuoted(out, ch.code, '"');
        }
        pos += ch.width;
    }
    out.push_back('"');
    return out;
}
