/*
 * Reads one quoted string of a configuration text at a scanner and gives its value or a fault with
 * its byte offset. scanString picks one of four readers from the opening quotes and the use. The
 * basic readers rebuild the text through scanEscape and copyBasicChar, while the literal readers
 * copy their bytes unchanged. On success every reader leaves the scanner behind the closing
 * quotes, and stringFaultDescription turns a returned fault into its message.
 */
#include "deviceconfig/toml_strings.h"

#include <optional>
#include <utility>

#include "deviceconfig/toml_fault.h"

namespace {

using Scan = std::expected<std::string, StringFault>;

std::unexpected<StringFault> faultAt(StringFaultKind kind, std::size_t offset, std::string detail = {}) {
    return std::unexpected(StringFault{kind, offset, std::move(detail)});
}

std::string utf8Of(char32_t c) {
    std::string text;
    appendUtf8(text, c);
    return text;
}

// The character at the scanner, for a fault that names it.
std::unexpected<StringFault> characterFault(StringFaultKind kind, const TomlScanner& s, std::size_t offset) {
    // At the end of the text current() gives code 0, so the detail is then U+0000.
    return faultAt(kind, offset, utf8Of(s.current().code));
}

bool isHexDigit(int c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// A control character that a basic string must write as an escape; tab may stand as it is.
bool needsEscape(int c) { return c >= 0 && c < 0x20 && c != '\t'; }

// A backslash at the end of a line of a multi-line basic string, blanks allowed behind it.
bool atLineEndingBackslash(const TomlScanner& s) {
    // Starts one byte past the backslash: for a backslash, two blanks and a CR this reaches ahead
    // 3 and finds the line end. Blanks followed by the end of the text give false, so such a
    // backslash is read as an escape and fails there.
    std::size_t ahead = 1;
    while (isBlank(s.peek(ahead))) ++ahead;
    return isLineEnd(s.peek(ahead));
}

// The escape at the scanner's backslash. A \u or \U escape that names no Unicode scalar value is kept
// in `badEscape` and reported only when the string ends well, since a later fault of the text comes first.
std::expected<void, StringFault> scanEscape(TomlScanner& s, std::size_t contentStart, std::string& out,
                                            std::optional<StringFault>& badEscape) {
    const std::size_t backslash = s.pos;
    s.advance();
    const int c = s.peek();
    // Each escape letter followed by the byte it stands for.
    constexpr std::string_view kShortEscapes = "b\bt\tn\nf\fr\r\"\"\\\\";
    // Steps through the table in pairs. The characters in it are all ASCII, so -1 at the end of
    // the text matches none and falls through to the invalid-escape fault.
    for (std::size_t i = 0; i < kShortEscapes.size(); i += 2) {
        if (c == kShortEscapes[i]) {
            out.push_back(kShortEscapes[i + 1]);
            s.advance();
            return {};
        }
    }
    // The offset is the backslash and the detail is the character after it, which is U+0000 when
    // the text ends there.
    if (c != 'u' && c != 'U') return characterFault(StringFaultKind::InvalidEscape, s, backslash);
    s.advance();
    const std::size_t digits = c == 'u' ? 4 : 8;
    const std::size_t digitsStart = s.pos;
    char32_t code = 0;
    for (std::size_t i = 0; i < digits; ++i) {
        const int d = s.peek();
        if (!isHexDigit(d)) {
            const std::size_t end = s.pos + s.current().width;
            return faultAt(c == 'u' ? StringFaultKind::FourHexDigitsMissing : StringFaultKind::EightHexDigitsMissing,
                           s.pos, std::string(s.text.substr(contentStart, end - contentStart)));
        }
        // d | 0x20 lowercases an ASCII letter: F (0x46) becomes f (0x66), worth 15. Eight digits
        // reach at most 0xFFFFFFFF, which char32_t holds.
        const int value = isDigit(d) ? d - '0' : (d | 0x20) - 'a' + 10;
        code = code * 16 + static_cast<char32_t>(value);
        s.advance();
    }
    if (!isUnicodeScalar(code)) {
        if (!badEscape)
            badEscape =
                StringFault{StringFaultKind::NoScalarValue, backslash, std::string(s.text.substr(digitsStart, digits))};
        return {};
    }
    appendUtf8(out, code);
    return {};
}

// One character of a basic string's text, rebuilt: U+FFFD for a byte of no valid sequence.
void copyBasicChar(TomlScanner& s, std::string& out) {
    Utf8Char ch = s.current();
    // An invalid byte reads as U+FFFD one byte wide, so each such byte becomes the three UTF-8
    // bytes of U+FFFD in the value.
    appendUtf8(out, ch.code);
    s.advance(ch.width);
}

// A line end right behind the opening quotes belongs to no line of the text.
void skipFirstLineEnd(TomlScanner& s) {
    // CR LF counts as one line end, and a lone CR or LF as one too, so only the first line end is
    // dropped.
    if (s.peek() == '\r' && s.peek(1) == '\n') {
        s.advance(2);
    } else if (isLineEnd(s.peek())) {
        s.advance();
    }
}

Scan scanBasic(TomlScanner& s) {
    const std::size_t opening = s.pos;
    s.advance();
    const std::size_t contentStart = s.pos;
    std::string out;
    std::optional<StringFault> badEscape;
    for (;;) {
        const int c = s.peek();
        // The end of the text points at the opening quote and a line end points at itself. Both
        // tests come before the quote test, so a single-line string never reads past its line.
        if (c < 0) return faultAt(StringFaultKind::Unclosed, opening);
        if (isLineEnd(c)) return faultAt(StringFaultKind::LineEnd, s.pos);
        if (c == '"') break;
        if (c == '\\') {
            if (auto r = scanEscape(s, contentStart, out, badEscape); !r) return std::unexpected(r.error());
        } else if (needsEscape(c)) {
            return characterFault(StringFaultKind::ControlCharacter, s, s.pos);
        } else {
            copyBasicChar(s, out);
        }
    }
    s.advance();
    if (badEscape) return std::unexpected(std::move(*badEscape));
    return out;
}

Scan scanMultilineBasic(TomlScanner& s) {
    const std::size_t opening = s.pos;
    s.advance(3);
    const std::size_t contentStart = s.pos;
    skipFirstLineEnd(s);
    std::string out;
    std::optional<StringFault> badEscape;
    for (;;) {
        const int c = s.peek();
        if (c < 0) return faultAt(StringFaultKind::Unclosed, opening);
        // The first three quotes in a row close the string. An escaped quote is consumed by
        // scanEscape and never reaches this test.
        if (s.startsWith("\"\"\"")) break;
        // A backslash that ends a line, with blanks allowed before the line end, drops itself and
        // every blank and line end after it, across as many lines as that takes. The text resumes
        // at the next other character.
        if (c == '\\' && atLineEndingBackslash(s)) {
            s.advance();
            while (isBlank(s.peek()) || isLineEnd(s.peek())) s.advance();
        } else if (c == '\\') {
            if (auto r = scanEscape(s, contentStart, out, badEscape); !r) return std::unexpected(r.error());
        } else if (isLineEnd(c)) {
            // Line ends are kept byte for byte, so CR LF in the file stays CR LF in the value.
            out.push_back(static_cast<char>(c));
            s.advance();
        } else if (needsEscape(c)) {
            return characterFault(StringFaultKind::ControlCharacter, s, s.pos);
        } else {
            copyBasicChar(s, out);
        }
    }
    s.advance(3);
    if (badEscape) return std::unexpected(std::move(*badEscape));
    return out;
}

Scan scanLiteral(TomlScanner& s) {
    const std::size_t opening = s.pos;
    s.advance();
    const std::size_t start = s.pos;
    for (;;) {
        const int c = s.peek();
        if (c < 0) return faultAt(StringFaultKind::Unclosed, opening);
        if (isLineEnd(c)) return faultAt(StringFaultKind::LineEnd, s.pos);
        if (c == '\'') break;
        s.advance();
    }
    // Literal strings have no escapes: the bytes between the quotes, including invalid UTF-8 and
    // control characters other than line ends, become the value as they are.
    std::string out(s.text.substr(start, s.pos - start));
    s.advance();
    return out;
}

Scan scanMultilineLiteral(TomlScanner& s) {
    const std::size_t opening = s.pos;
    s.advance(3);
    skipFirstLineEnd(s);
    // Taken after the skipped first line end, so that line end is not part of the value; later
    // line ends stay as written.
    const std::size_t start = s.pos;
    while (!s.startsWith("'''")) {
        // The test sits inside the loop because startsWith on an empty rest is false, so the loop
        // alone would never stop at the end.
        if (s.atEnd()) return faultAt(StringFaultKind::Unclosed, opening);
        s.advance();
    }
    std::string out(s.text.substr(start, s.pos - start));
    s.advance(3);
    return out;
}

}  // namespace

std::string stringFaultDescription(const StringFault& fault) {
    // Only the first character of the detail is named, and an empty detail decodes to code 0.
    const auto character = [&] { return quoteChar(decodeUtf8(fault.detail, 0).code); };
    switch (fault.kind) {
        case StringFaultKind::Unclosed:
            return "unexpected EOF";
        case StringFaultKind::LineEnd:
            return "strings cannot contain newlines";
        case StringFaultKind::ControlCharacter:
            return "basic strings cannot contain the control character " + character() + "; write it as an escape";
        case StringFaultKind::InvalidEscape:
            return "invalid escape character " + character() +
                   "; only the following escape characters are allowed: "
                   "\\b, \\t, \\n, \\f, \\r, \\\", \\\\, \\uXXXX, and \\UXXXXXXXX";
        case StringFaultKind::FourHexDigitsMissing:
            return "expected four hexadecimal digits after '\\u', but got " + quoteText(fault.detail) + " instead";
        case StringFaultKind::EightHexDigitsMissing:
            return "expected eight hexadecimal digits after '\\U', but got " + quoteText(fault.detail) + " instead";
        case StringFaultKind::NoScalarValue:
            return "Escaped character '\\u" + fault.detail + "' is not valid UTF-8.";
    }
    // Reached only for a kind outside the enumerators, which gets an empty message.
    return {};
}

std::expected<std::string, StringFault> scanString(TomlScanner& s, StringUse use) {
    // A key never reads as multi-line, so for a key three double quotes are the empty string
    // followed by a quote the caller must handle. Any first byte other than a double quote is
    // treated as a single quote, so the caller must stand at a quote.
    const bool multiline = use == StringUse::Value;
    if (s.peek() == '"') return multiline && s.startsWith("\"\"\"") ? scanMultilineBasic(s) : scanBasic(s);
    return multiline && s.startsWith("'''") ? scanMultilineLiteral(s) : scanLiteral(s);
}
