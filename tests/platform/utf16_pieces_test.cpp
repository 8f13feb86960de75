#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "platform/utf16_pieces.h"

namespace {

using platform::toUtf16Piece;

// Characters of one, two, three and four UTF-8 bytes; the last takes two UTF-16 units.
constexpr std::string_view kMixedUtf8 = "a\xC3\x9F\xE2\x82\xAC\xF0\x9F\x9A\xA6";  // a ß € 🚦
const std::u16string kMixedUtf16 = u"a\u00DF\u20AC\U0001F6A6";

bool isHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }

// The whole text converted piece by piece through a buffer of `capacity` units, with every piece checked:
// it never ends inside a surrogate pair, and it is as long as the buffer allows (the next character would
// not fit). A UTF-8 sequence split between pieces would show as replacement characters in the result.
std::u16string convertInPieces(std::string_view text, std::size_t capacity) {
    std::u16string all;
    std::u16string buffer(capacity + 1, u'\0');  // one more unit, to see what a piece wrote beyond its end
    while (!text.empty()) {
        buffer.back() = u'#';
        const platform::Utf16Piece piece = toUtf16Piece(text, buffer.data(), capacity);
        EXPECT_GT(piece.bytes, 0u);
        EXPECT_LE(piece.units, capacity);
        EXPECT_EQ(buffer.back(), u'#') << "written beyond the buffer";
        if (piece.bytes == 0 || piece.units > capacity) break;
        EXPECT_FALSE(isHighSurrogate(buffer[piece.units - 1])) << "a surrogate pair split at " << all.size();
        if (piece.bytes < text.size()) {
            char16_t next[2];
            const std::size_t nextUnits = toUtf16Piece(text.substr(piece.bytes), next, 2).units;
            EXPECT_GT(piece.units + nextUnits, capacity) << "a piece shorter than the buffer allows";
        }
        all.append(buffer.data(), piece.units);
        text.remove_prefix(piece.bytes);
    }
    return all;
}

// A text longer than the buffer, with the characters of every length at every place relative to the
// pieces' ends: each shift of the text by one ASCII letter and each small buffer.
TEST(Utf16Pieces, ALongTextReachesTheEndWholeInPiecesOfEverySize) {
    for (std::size_t shift = 0; shift < 5; ++shift) {
        std::string text(shift, 'x');
        std::u16string expected(shift, u'x');
        for (int i = 0; i < 40; ++i) {
            text += kMixedUtf8;
            expected += kMixedUtf16;
        }
        for (std::size_t capacity = 2; capacity <= 9; ++capacity)
            EXPECT_EQ(convertInPieces(text, capacity), expected) << "shift " << shift << ", capacity " << capacity;
        EXPECT_EQ(convertInPieces(text, 1024), expected);
    }
}

TEST(Utf16Pieces, BeyondTheConsolesBuffer) {
    std::string text;
    std::u16string expected;
    while (expected.size() < 3 * 1024) {
        text += kMixedUtf8;
        expected += kMixedUtf16;
    }
    EXPECT_EQ(convertInPieces(text, 1024), expected);
}

// A byte of no valid sequence stands for one U+FFFD, as the console would show it.
TEST(Utf16Pieces, InvalidBytesBecomeReplacementCharacters) {
    const struct {
        std::string_view utf8;
        std::u16string_view utf16;
    } cases[] = {
        {"\xFF", u"\uFFFD"},                             // never in UTF-8
        {"a\xC3", u"a\uFFFD"},                           // cut short at the end
        {"\xE2\x82" "b", u"\uFFFD\uFFFD" "b"},           // cut short before a letter
        {"\xC0\xAF", u"\uFFFD\uFFFD"},                   // overlong
        {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},         // a surrogate encoded as UTF-8
        {"\xF0\x9F\x9A\xA6\x80", u"\U0001F6A6\uFFFD"},  // a continuation byte alone
    };
    for (const auto& c : cases)
        for (std::size_t capacity = 2; capacity <= 3; ++capacity)
            EXPECT_EQ(convertInPieces(c.utf8, capacity), c.utf16) << testing::PrintToString(std::string(c.utf8));
}

TEST(Utf16Pieces, AnEmptyTextTakesNothing) {
    char16_t buffer[2];
    const platform::Utf16Piece piece = toUtf16Piece("", buffer, 2);
    EXPECT_EQ(piece.units, 0u);
    EXPECT_EQ(piece.bytes, 0u);
}

}  // namespace
