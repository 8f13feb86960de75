/*
 * Parses JSON text by recursive descent into Json values. readTypedJson runs one Reader over the
 * whole text: value() looks at the first non-blank byte and either reads a string or enters the
 * array or object branch, and those branches call value() again for each item. Every method moves
 * the same cursor pos forward, and a failure anywhere returns nullopt all the way up. Numbers,
 * true, false and null fail like any other unexpected byte. A read succeeds only when nothing but
 * blanks follows the value.
 */
#pragma once

// A small JSON reader for the conformance corpus's expectations: objects, arrays and strings are all it
// holds (each leaf is {"type": ..., "value": "..."}).

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

// Declaring Json first lets the two aliases name it, so the variant inside Json can hold arrays
// and objects of itself.
struct Json;
using JsonObject = std::map<std::string, Json>;
using JsonArray = std::vector<Json>;

struct Json {
    std::variant<std::string, JsonArray, JsonObject> v;
};

namespace typed_json_detail {

// Writes a code point as one to four UTF-8 bytes, chosen by range; for example, 0xE9 is below
// 0x800, so it becomes 0xC0|3 and 0x80|0x29, the bytes C3 A9.
inline void appendUtf8(std::string& out, std::uint32_t c) {
    // The value goes through unsigned char before char, so the low eight bits are kept whatever
    // the signedness of char.
    auto put = [&](std::uint32_t b) { out.push_back(static_cast<char>(static_cast<unsigned char>(b))); };
    if (c < 0x80) {
        put(c);
    } else if (c < 0x800) {
        put(0xC0 | (c >> 6)), put(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        put(0xE0 | (c >> 12)), put(0x80 | ((c >> 6) & 0x3F)), put(0x80 | (c & 0x3F));
    } else {
        put(0xF0 | (c >> 18)), put(0x80 | ((c >> 12) & 0x3F)), put(0x80 | ((c >> 6) & 0x3F)), put(0x80 | (c & 0x3F));
    }
}

struct Reader {
    std::string_view t;
    std::size_t pos = 0;

    // Skips only the four JSON whitespace bytes; every other byte stops it.
    void blanks() {
        while (pos < t.size() && (t[pos] == ' ' || t[pos] == '\n' || t[pos] == '\r' || t[pos] == '\t')) ++pos;
    }
    // Skips blanks first, so callers need not, and moves past c only when c is the next byte.
    bool take(char c) {
        blanks();
        if (pos < t.size() && t[pos] == c) return ++pos, true;
        return false;
    }
    // Reads exactly four hex digits of either case and fails if fewer than four bytes remain; pos
    // moves past each byte it reads, even when it then fails.
    std::optional<std::uint32_t> hex4() {
        if (pos + 4 > t.size()) return std::nullopt;
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i) {
            char c = t[pos++];
            int d = c >= '0' && c <= '9'   ? c - '0'
                    : c >= 'a' && c <= 'f' ? c - 'a' + 10
                    : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                           : -1;
            if (d < 0) return std::nullopt;
            v = v * 16 + static_cast<std::uint32_t>(d);
        }
        return v;
    }
    std::optional<std::string> string() {
        if (!take('"')) return std::nullopt;
        std::string out;
        // Ordinary bytes are copied unchanged and unchecked; the string ends at the first quote
        // not preceded by a backslash.
        while (pos < t.size() && t[pos] != '"') {
            char c = t[pos++];
            if (c != '\\') {
                out.push_back(c);
                continue;
            }
            // A backslash as the text's last byte fails.
            if (pos >= t.size()) return std::nullopt;
            char e = t[pos++];
            switch (e) {
                case 'b':
                    out.push_back('\b');
                    break;
                case 'f':
                    out.push_back('\f');
                    break;
                case 'n':
                    out.push_back('\n');
                    break;
                case 'r':
                    out.push_back('\r');
                    break;
                case 't':
                    out.push_back('\t');
                    break;
                case 'u': {
                    auto hi = hex4();
                    if (!hi) return std::nullopt;
                    std::uint32_t code = *hi;
                    if (code >= 0xD800 && code < 0xDC00 && t.substr(pos, 2) == "\\u") {
                        pos += 2;
                        auto lo = hex4();
                        if (!lo) return std::nullopt;
                        code = 0x10000 + ((code - 0xD800) << 10) + (*lo - 0xDC00);
                    }
                    appendUtf8(out, code);
                    break;
                }
                default:
                    out.push_back(e);
                    break;  // \" \\ \/
            }
        }
        // Reaching the end without a closing quote fails; otherwise the closing quote is consumed.
        if (pos >= t.size()) return std::nullopt;
        ++pos;
        return out;
    }
    std::optional<Json> value() {
        blanks();
        if (pos >= t.size()) return std::nullopt;
        if (t[pos] == '"') {
            auto s = string();
            if (!s) return std::nullopt;
            return Json{*s};
        }
        if (take('[')) {
            JsonArray items;
            // An empty array is checked for first; after a comma, value() must find an item, so a
            // closing bracket right after a comma fails.
            if (take(']')) return Json{items};
            do {
                auto item = value();
                if (!item) return std::nullopt;
                items.push_back(*item);
            } while (take(','));
            if (!take(']')) return std::nullopt;
            return Json{items};
        }
        if (take('{')) {
            JsonObject members;
            if (take('}')) return Json{members};
            do {
                auto key = string();
                // Keys are read with string(), which skips the blanks before them through take.
                if (!key || !take(':')) return std::nullopt;
                auto item = value();
                if (!item) return std::nullopt;
                // For a repeated key the later value overwrites the earlier one, and std::map
                // keeps members sorted by key, not in document order.
                members[*key] = *item;
            } while (take(','));
            if (!take('}')) return std::nullopt;
            return Json{members};
        }
        return std::nullopt;
    }
};

}  // namespace typed_json_detail

// The document, or nothing when it is no JSON of the kind described above.
inline std::optional<Json> readTypedJson(std::string_view text) {
    // Empty or blank-only text fails in value(); any non-blank byte left after the value also
    // fails.
    typed_json_detail::Reader reader{text};
    auto doc = reader.value();
    reader.blanks();
    if (!doc || reader.pos != text.size()) return std::nullopt;
    return doc;
}
