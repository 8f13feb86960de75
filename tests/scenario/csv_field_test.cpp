#include <gtest/gtest.h>

#include "scenario/csv_field.h"

namespace {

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
