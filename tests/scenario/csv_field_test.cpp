#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <vector>

#include "scenario/csv_field.h"

namespace {

// The characters with the Unicode White_Space property, as the Unicode Character Database lists them:
// the oracle for how a field may begin, kept apart from the writers' own test.
constexpr char32_t kWhiteSpace[] = {0x0009, 0x000A, 0x000B, 0x000C, 0x000D, 0x0020, 0x0085, 0x00A0, 0x1680,
                                    0x2000, 0x2001, 0x2002, 0x2003, 0x2004, 0x2005, 0x2006, 0x2007, 0x2008,
                                    0x2009, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000};

// The UTF-8 form of a code point; a surrogate gets the three bytes it would have, which no valid text holds.
std::string utf8(char32_t c) {
    auto byte = [](char32_t bits) { return static_cast<char>(static_cast<unsigned char>(bits)); };
    if (c < 0x80) return {byte(c)};
    if (c < 0x800) return {byte(0xC0 | (c >> 6)), byte(0x80 | (c & 0x3F))};
    if (c < 0x10000) return {byte(0xE0 | (c >> 12)), byte(0x80 | ((c >> 6) & 0x3F)), byte(0x80 | (c & 0x3F))};
    return {byte(0xF0 | (c >> 18)), byte(0x80 | ((c >> 12) & 0x3F)), byte(0x80 | ((c >> 6) & 0x3F)),
            byte(0x80 | (c & 0x3F))};
}

bool holdsSpecialByte(std::string_view text) { return text.find_first_of(",\"\r\n") != std::string_view::npos; }

template <typename Write>
std::string encodeWith(std::size_t size, Write write) {
    std::string out(csvEncodedBound(size), '\0');
    out.resize(static_cast<std::size_t>(write(out.data()) - out.data()));
    return out;
}

// Texts without special bytes encode alike on the plain path, which looks only at how they begin.
TEST(AppendCsvField, Table) {
    const struct {
        std::string_view field, encoded;
    } cases[] = {
        {"", ""},  // empty: nothing, never ""
        {"tcp", "tcp"},
        {"a b", "a b"},  // a blank inside needs no quotes
        {"dst-nat-port (option)", "dst-nat-port (option)"},
        {" ,", "\" ,\""},    // the bare description
        {"\\.", "\"\\.\""},  // exactly backslash-dot
        {"a\\.", "a\\."},    // merely containing it
        {"\\.\\.", "\\.\\."},
        {"a,b", "\"a,b\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},  // inner quotes doubled
        {"\"", "\"\"\"\""},
        {"a\rb", "\"a\rb\""},
        {"a\nb", "\"a\nb\""},  // the line break stays inside the field
        {"\tx", "\"\tx\""},
        {"\nx", "\"\nx\""},
        {"\x0Bx", "\"\x0Bx\""},                // vertical tab
        {"\x0C", "\"\x0C\""},                  // form feed
        {"\x1Fx", "\x1Fx"},                    // a control character that is no white space
        {"\xC2\xA0x", "\"\xC2\xA0x\""},        // no-break space
        {"\xC2\x85", "\"\xC2\x85\""},          // next line
        {"\xE1\x9A\x80", "\"\xE1\x9A\x80\""},  // ogham space mark
        {"\xE2\x80\x80", "\"\xE2\x80\x80\""},  // en quad
        {"\xE2\x80\x8A", "\"\xE2\x80\x8A\""},  // hair space
        {"\xE2\x80\x8B", "\xE2\x80\x8B"},      // zero width space is no white space
        {"\xE2\x80\xA8", "\"\xE2\x80\xA8\""},  // line separator
        {"\xE2\x80\xAF", "\"\xE2\x80\xAF\""},
        {"\xE2\x81\x9F", "\"\xE2\x81\x9F\""},
        {"\xE3\x80\x80", "\"\xE3\x80\x80\""},  // ideographic space
        {"\xEF\xBB\xBFx", "\xEF\xBB\xBFx"},    // a byte-order mark is no white space
        {"\xA0x", "\xA0x"},                    // a lone continuation byte is no character
        {"\xC2", "\xC2"},                      // a cut sequence
        {"\xC0\xA0", "\xC0\xA0"},              // an overlong form of a space
        {"\xE2\x80", "\xE2\x80"},
        {"x\xC2\xA0", "x\xC2\xA0"},  // white space only at the start counts
        {"abcdefgh", "abcdefgh"},    // longer fields are checked a word at a time
        {"abcdefg,", "\"abcdefg,\""},
        {"abcdefghijklmnopq\r", "\"abcdefghijklmnopq\r\""},
        {"abcdefghi\"jklmnopqrstu", "\"abcdefghi\"\"jklmnopqrstu\""},
        {"abcdefghijklmnopqrstuvwxyz0123456789", "abcdefghijklmnopqrstuvwxyz0123456789"},
        {"abcdefghijklmnopqrstuvwxyz012345678\n", "\"abcdefghijklmnopqrstuvwxyz012345678\n\""},
    };
    for (const auto& c : cases) {
        std::string out;
        appendCsvField(out, c.field);
        EXPECT_EQ(out, c.encoded) << testing::PrintToString(c.field);
        if (holdsSpecialByte(c.field)) continue;
        EXPECT_EQ(encodeWith(c.field.size(), [&](char* at) { return writeCsvPlainField(at, c.field); }), c.encoded)
            << testing::PrintToString(c.field);
    }
}

// Every code point at the start of a field, on every writer: quoted exactly when it is white space.
TEST(CsvFieldStart, QuotedExactlyAfterWhiteSpaceForEveryCodePoint) {
    std::vector<char32_t> wrong;
    for (char32_t c = 0; c <= 0x10FFFF; ++c) {
        if (c == ',' || c == '"') continue;  // quoted wherever they stand: the table above
        const std::string field = utf8(c) + "x";
        const bool white = std::find(std::begin(kWhiteSpace), std::end(kWhiteSpace), c) != std::end(kWhiteSpace);
        const std::string expected = white ? '"' + field + '"' : field;
        std::string whole;
        appendCsvField(whole, field);
        bool right = whole == expected && csvNeedsQuotes(field) == white;
        if (c != '\r' && c != '\n') {
            // The character's first byte in one part, the rest in the next.
            const std::string_view text = field, first = text.substr(0, 1), middle = text.substr(1, text.size() - 2);
            right = right &&
                    encodeWith(field.size(), [&](char* at) { return writeCsvPlainField(at, field); }) == expected &&
                    encodeWith(field.size(),
                               [&](char* at) { return writeCsvPlainJoinedField(at, first, middle, "x"); }) == expected;
        }
        if (!right) wrong.push_back(c);
    }
    EXPECT_TRUE(wrong.empty()) << wrong.size() << " code points, the first U+" << std::hex
                               << static_cast<unsigned>(wrong.front());
}

// The rule-and-time field is encoded from its parts; it must read exactly as the joined text would.
TEST(AppendCsvJoinedField, EncodesLikeTheJoinedText) {
    const std::string_view pieces[] = {"",         " ",    "a",  "\\",     ".",
                                       "\\.",      ",",    "\"", "\xC2",   "\xA0",
                                       "\xE2\x80", "\x80", "\r", "rule 1", "2026/12/01 10:00:00",
                                       "\t"};
    for (auto first : pieces)
        for (auto middle : pieces)
            for (auto last : pieces) {
                std::string joined, parts;
                appendCsvField(joined, std::string(first).append(middle).append(last));
                appendCsvJoinedField(parts, first, middle, last);
                const std::string text = std::string(first).append(middle).append(last);
                ASSERT_EQ(parts, joined) << testing::PrintToString(text);
                if (holdsSpecialByte(text)) continue;
                ASSERT_EQ(encodeWith(text.size(),
                                     [&](char* at) { return writeCsvPlainJoinedField(at, first, middle, last); }),
                          joined)
                    << testing::PrintToString(text);
            }
}

}  // namespace
