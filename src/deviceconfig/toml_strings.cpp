#include "deviceconfig/toml_strings.h"

#include <optional>

#include "deviceconfig/toml_fault.h"

namespace {

using Scan = std::expected<std::string, std::string>;

bool isHexDigit(int c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// A control character that a basic string must write as an escape; tab may stand as it is.
bool needsEscape(int c) { return c >= 0 && c < 0x20 && c != '\t'; }

std::string invalidEscape(char32_t c) {
    return "invalid escape character " + quoteChar(c) +
           "; only the following escape characters are allowed: "
           "\\b, \\t, \\n, \\f, \\r, \\\", \\\\, \\uXXXX, and \\UXXXXXXXX";
}

std::string controlCharacter(char32_t c) {
    return "basic strings cannot contain the control character " + quoteChar(c) + "; write it as an escape";
}

// A backslash at the end of a line of a multi-line basic string, blanks allowed behind it.
bool atLineEndingBackslash(const TomlScanner& s) {
    std::size_t ahead = 1;
    while (isBlank(s.peek(ahead))) ++ahead;
    return isLineEnd(s.peek(ahead));
}

// The escape at the scanner's backslash. A \u or \U escape that names no Unicode scalar value is kept
// in `badEscape` and reported only when the string ends well, since a later fault of the text comes first.
std::expected<void, std::string> scanEscape(TomlScanner& s, std::size_t contentStart, std::string& out,
                                            std::optional<std::string>& badEscape) {
    s.advance();  // the backslash
    const int c = s.peek();
    // Each escape letter followed by the byte it stands for.
    constexpr std::string_view kShortEscapes = "b\bt\tn\nf\fr\r\"\"\\\\";
    for (std::size_t i = 0; i < kShortEscapes.size(); i += 2) {
        if (c == kShortEscapes[i]) {
            out.push_back(kShortEscapes[i + 1]);
            s.advance();
            return {};
        }
    }
    if (c != 'u' && c != 'U') return std::unexpected(invalidEscape(s.current().code));
    s.advance();
    const std::size_t digits = c == 'u' ? 4 : 8;
    const std::size_t digitsStart = s.pos;
    char32_t code = 0;
    for (std::size_t i = 0; i < digits; ++i) {
        const int d = s.peek();
        if (!isHexDigit(d)) {
            std::size_t end = s.pos + s.current().width;
            std::string seen(s.text.substr(contentStart, end - contentStart));
            return std::unexpected(std::string(c == 'u' ? "expected four hexadecimal digits after '\\u', "
                                                        : "expected eight hexadecimal digits after '\\U', ") +
                                   "but got " + quoteText(seen) + " instead");
        }
        const int value = isDigit(d) ? d - '0' : (d | 0x20) - 'a' + 10;
        code = code * 16 + static_cast<char32_t>(value);
        s.advance();
    }
    if (!isUnicodeScalar(code)) {
        if (!badEscape) {
            badEscape =
                "Escaped character '\\u" + std::string(s.text.substr(digitsStart, digits)) + "' is not valid UTF-8.";
        }
        return {};
    }
    appendUtf8(out, code);
    return {};
}

// One character of a basic string's text, rebuilt: U+FFFD for a byte of no valid sequence.
void copyBasicChar(TomlScanner& s, std::string& out) {
    Utf8Char ch = s.current();
    appendUtf8(out, ch.code);
    s.advance(ch.width);
}

// A line end right behind the opening quotes belongs to no line of the text.
void skipFirstLineEnd(TomlScanner& s) {
    if (s.peek() == '\r' && s.peek(1) == '\n') {
        s.advance(2);
    } else if (isLineEnd(s.peek())) {
        s.advance();
    }
}

Scan scanBasic(TomlScanner& s) {
    s.advance();
    const std::size_t contentStart = s.pos;
    std::string out;
    std::optional<std::string> badEscape;
    for (;;) {
        const int c = s.peek();
        if (c < 0) return std::unexpected(std::string("unexpected EOF"));
        if (isLineEnd(c)) return std::unexpected(std::string("strings cannot contain newlines"));
        if (c == '"') break;
        if (c == '\\') {
            if (auto r = scanEscape(s, contentStart, out, badEscape); !r) return std::unexpected(r.error());
        } else if (needsEscape(c)) {
            return std::unexpected(controlCharacter(static_cast<char32_t>(c)));
        } else {
            copyBasicChar(s, out);
        }
    }
    s.advance();
    if (badEscape) return std::unexpected(*badEscape);
    return out;
}

Scan scanMultilineBasic(TomlScanner& s) {
    s.advance(3);
    const std::size_t contentStart = s.pos;
    skipFirstLineEnd(s);
    std::string out;
    std::optional<std::string> badEscape;
    for (;;) {
        const int c = s.peek();
        if (c < 0) return std::unexpected(std::string("unexpected EOF"));
        if (s.startsWith("\"\"\"")) break;
        if (c == '\\' && atLineEndingBackslash(s)) {
            s.advance();
            while (isBlank(s.peek()) || isLineEnd(s.peek())) s.advance();
        } else if (c == '\\') {
            if (auto r = scanEscape(s, contentStart, out, badEscape); !r) return std::unexpected(r.error());
        } else if (isLineEnd(c)) {
            out.push_back(static_cast<char>(c));
            s.advance();
        } else if (needsEscape(c)) {
            return std::unexpected(controlCharacter(static_cast<char32_t>(c)));
        } else {
            copyBasicChar(s, out);
        }
    }
    s.advance(3);
    if (badEscape) return std::unexpected(*badEscape);
    return out;
}

Scan scanLiteral(TomlScanner& s) {
    s.advance();
    const std::size_t start = s.pos;
    for (;;) {
        const int c = s.peek();
        if (c < 0) return std::unexpected(std::string("unexpected EOF"));
        if (isLineEnd(c)) return std::unexpected(std::string("strings cannot contain newlines"));
        if (c == '\'') break;
        s.advance();
    }
    std::string out(s.text.substr(start, s.pos - start));
    s.advance();
    return out;
}

Scan scanMultilineLiteral(TomlScanner& s) {
    s.advance(3);
    skipFirstLineEnd(s);
    const std::size_t start = s.pos;
    while (!s.startsWith("'''")) {
        if (s.atEnd()) return std::unexpected(std::string("unexpected EOF"));
        s.advance();
    }
    std::string out(s.text.substr(start, s.pos - start));
    s.advance(3);
    return out;
}

}  // namespace

std::expected<std::string, std::string> scanString(TomlScanner& s, StringUse use) {
    const bool multiline = use == StringUse::Value;
    if (s.peek() == '"') return multiline && s.startsWith("\"\"\"") ? scanMultilineBasic(s) : scanBasic(s);
    return multiline && s.startsWith("'''") ? scanMultilineLiteral(s) : scanLiteral(s);
}
