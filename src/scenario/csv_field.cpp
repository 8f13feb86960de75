#include "scenario/csv_field.h"

#include "base/portability.h"
#include "base/short_bytes.h"
#include "base/utf8.h"

#include <array>
#include <cstdint>
#include <cstring>

namespace {

// The characters with the Unicode White_Space property.
bool isWhiteSpace(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

constexpr auto kSpecialBytes = [] {
    std::array<bool, 256> table{};
    table[','] = table['"'] = table['\r'] = table['\n'] = true;
    return table;
}();

// Whether any byte of the word is zero (the classic test on eight bytes at once).
constexpr std::uint64_t hasZeroByte(std::uint64_t word) {
    return (word - 0x0101010101010101ull) & ~word & 0x8080808080808080ull;
}

constexpr std::uint64_t everyByte(unsigned char c) { return 0x0101010101010101ull * c; }

bool wordHasSpecialByte(std::uint64_t word) {
    return hasZeroByte(word ^ everyByte(',')) | hasZeroByte(word ^ everyByte('"')) |
           hasZeroByte(word ^ everyByte('\r')) | hasZeroByte(word ^ everyByte('\n'));
}

bool hasSpecialByte(std::string_view field) {
    const char* p = field.data();
    std::size_t n = field.size();
    if (n >= 8) {
        for (; n > 8; p += 8, n -= 8)
            if (wordHasSpecialByte(shortbytes::load(p, 8))) return true;
        return wordHasSpecialByte(shortbytes::load(p + n - 8, 8));  // the last word may overlap
    }
    for (std::size_t i = 0; i < n; ++i)
        if (kSpecialBytes[static_cast<unsigned char>(p[i])]) return true;
    return false;
}

char* copyBytes(char* out, std::string_view bytes) {
    shortbytes::copy(out, bytes.data(), bytes.size());
    return out + bytes.size();
}

char* copyDoublingQuotes(char* out, std::string_view field) {
    for (std::size_t quote; (quote = field.find('"')) != std::string_view::npos; field.remove_prefix(quote + 1)) {
        out = copyBytes(out, field.substr(0, quote + 1));
        *out++ = '"';
    }
    return copyBytes(out, field);
}

// Kept apart so that the test for the common ASCII lead stays small enough to be inlined.
LOG2SCENARIO_NOINLINE bool startsWithWideWhiteSpace(std::string_view text) {
    return isWhiteSpace(decodeUtf8(text, 0).code);
}

inline bool startsWithWhiteSpace(std::string_view text) {
    const auto lead = static_cast<unsigned char>(text[0]);
    if (lead < 0x80) return lead == ' ' || (lead >= 0x09 && lead <= 0x0D);
    return startsWithWideWhiteSpace(text);
}

// The one rule for quotes: a field is quoted when it holds a comma, double quote, carriage return or line
// feed (`special`), begins with white space, or is exactly \. . `head` holds the first bytes of the field:
// four, or all of them when it is shorter.
inline bool needsQuotes(std::size_t size, std::string_view head, bool special) {
    return size != 0 && (special || startsWithWhiteSpace(head) || (size == 2 && head == "\\."));
}

template <typename Write>
void appendWith(std::string& out, std::size_t bound, Write write) {
    const std::size_t used = out.size();
    out.resize_and_overwrite(
        used + bound, [&](char* data, std::size_t) { return static_cast<std::size_t>(write(data + used) - data); });
}

}  // namespace

bool csvNeedsQuotes(std::string_view field) { return needsQuotes(field.size(), field, hasSpecialByte(field)); }

namespace {

// kPlain: the caller knows the text holds no comma, double quote, carriage return or line feed.
template <bool kPlain>
char* writeField(char* out, std::string_view field) {
    if (!needsQuotes(field.size(), field, !kPlain && hasSpecialByte(field))) return copyBytes(out, field);
    *out++ = '"';
    out = kPlain ? copyBytes(out, field) : copyDoublingQuotes(out, field);
    *out++ = '"';
    return out;
}

template <bool kPlain>
char* writeJoinedField(char* out, std::string_view first, std::string_view middle, std::string_view last) {
    // The first character may begin in one part and end in the next.
    char head[4];
    std::size_t headSize = 0;
    for (std::string_view part : {first, middle, last})
        for (std::size_t i = 0; i < part.size() && headSize < sizeof head; ++i) head[headSize++] = part[i];
    const std::size_t size = first.size() + middle.size() + last.size();
    const bool special = !kPlain && (hasSpecialByte(first) || hasSpecialByte(middle) || hasSpecialByte(last));
    if (!needsQuotes(size, {head, headSize}, special)) return copyBytes(copyBytes(copyBytes(out, first), middle), last);
    *out++ = '"';
    if (kPlain)
        out = copyBytes(copyBytes(copyBytes(out, first), middle), last);
    else
        out = copyDoublingQuotes(copyDoublingQuotes(copyDoublingQuotes(out, first), middle), last);
    *out++ = '"';
    return out;
}

}  // namespace

char* writeCsvField(char* out, std::string_view field) { return writeField<false>(out, field); }

char* writeCsvPlainField(char* out, std::string_view field) { return writeField<true>(out, field); }

char* writeCsvJoinedField(char* out, std::string_view first, std::string_view middle, std::string_view last) {
    return writeJoinedField<false>(out, first, middle, last);
}

char* writeCsvPlainJoinedField(char* out, std::string_view first, std::string_view middle, std::string_view last) {
    return writeJoinedField<true>(out, first, middle, last);
}

void appendCsvField(std::string& out, std::string_view field) {
    appendWith(out, csvEncodedBound(field.size()), [&](char* at) { return writeCsvField(at, field); });
}

void appendCsvJoinedField(std::string& out, std::string_view first, std::string_view middle, std::string_view last) {
    appendWith(out, csvEncodedBound(first.size() + middle.size() + last.size()),
               [&](char* at) { return writeCsvJoinedField(at, first, middle, last); });
}
