// Bytes shown on a terminal line: escaping, cutting to the width, the marker under a place.

#include <gtest/gtest.h>

#include "console/char_width_table.h"
#include "console/console.h"
#include "console/excerpt.h"

namespace {

TEST(Excerpt, EscapesWhatATerminalCannotShow) {
    const struct {
        std::string in, out;
    } cases[] = {
        {"plain, text", "plain, text"},
        {"a\tb\r\n", "a\\tb\\r\\n"},
        {std::string("\0\x1b\x7f", 3), "\\x00\\x1b\\x7f"},
        {"caf\xc3\xa9 \xe2\x82\xac", "caf\xc3\xa9 \xe2\x82\xac"},  // valid UTF-8 stays
        {"\xef\xbb\xbf##", "\\xef\\xbb\\xbf##"},                   // a byte-order mark shows as nothing
        {"\xc2\x85", "\\xc2\\x85"},                                // a C1 control
        {"\xff\xfe"
         "a",
         "\\xff\\xfea"},             // no valid sequence
        {"\xe2\x82", "\\xe2\\x82"},  // a sequence cut short
    };
    for (const auto& c : cases) EXPECT_EQ(escapeForConsole(c.in), c.out) << c.in;
}

TEST(Excerpt, CutsToTheWidthByCharacters) {
    const struct {
        std::string in;
        std::size_t width;
        std::string out;
    } cases[] = {
        {"abcdef", 6, "abcdef"},
        {"abcdefg", 6, "abc..."},
        {"\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9", 4, "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9"},
        {"\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9", 4, "\xc3\xa9..."},
        {"abcdef", 2, ".."},
        {"\xE4\xB8\xAD\xE6\x96\x87\xE6\x97\xA5\xE5\xBF\x97", 7, "\xE4\xB8\xAD\xE6\x96\x87..."},  // wide: 2 each
        {"\xE4\xB8\xAD\xE6\x96\x87\xE6\x97\xA5\xE5\xBF\x97", 6, "\xE4\xB8\xAD..."},  // never half of one
        {"e\xCC\x81" "e\xCC\x81" "e\xCC\x81" "e\xCC\x81", 4, "e\xCC\x81" "e\xCC\x81" "e\xCC\x81" "e\xCC\x81"},  // marks take none
        {"e\xCC\x81" "bcdef", 4, "e\xCC\x81..."},  // a mark stays with its letter
    };
    for (const auto& c : cases) EXPECT_EQ(cutToWidth(c.in, c.width), c.out) << c.in << " " << c.width;
}

TEST(Excerpt, CountsTheColumnsATerminalGivesEachCharacter) {
    const struct {
        std::string_view text;
        std::size_t columns;
    } cases[] = {
        {"abc", 3},
        {"\xC3\xA9t\xC3\xA9", 3},                          // Latin letters: one each
        {"\xE4\xB8\xAD\xE6\x96\x87", 4},                  // CJK ideographs: two each
        {"\xED\x95\x9C\xEA\xB8\x80", 4},                  // Hangul syllables
        {"\xEF\xBC\xA1", 2},                                // a full-width letter
        {"\xF0\x9F\x98\x80", 2},                            // an emoji
        {"a\xCC\x88", 1},                                    // a combining mark: none
        {"a\xE2\x80\x8B" "b", 2},                             // a zero-width space
        {"\xE1\x84\x80\xE1\x85\xA1", 2},                  // a conjoining Hangul vowel joins the syllable
        {"\xFF", 1},                                        // a byte of no sequence
    };
    for (const auto& c : cases) EXPECT_EQ(columnsOf(c.text), c.columns) << c.text;
}

// Both ends of every range of the table, and the code points just outside it that no range holds: a
// search that finds a range by the wrong end gives the ends of one-point ranges the next range's width.
TEST(Excerpt, EveryRangeOfTheWidthTableHoldsItsBothEnds) {
    auto inSomeRange = [](char32_t code) {
        for (const CharWidthRange& range : kCharWidthRanges)
            if (range.first <= code && code <= range.last) return true;
        return false;
    };
    for (const CharWidthRange& range : kCharWidthRanges) {
        const auto first = static_cast<std::uint32_t>(range.first), last = static_cast<std::uint32_t>(range.last);
        SCOPED_TRACE(testing::Message() << std::hex << first << ".." << last);
        EXPECT_EQ(columnsOfCharacter(range.first), range.columns);
        EXPECT_EQ(columnsOfCharacter(range.last), range.columns);
        if (!inSomeRange(range.first - 1)) {
            EXPECT_EQ(columnsOfCharacter(range.first - 1), 1u);
        }
        if (!inSomeRange(range.last + 1)) {
            EXPECT_EQ(columnsOfCharacter(range.last + 1), 1u);
        }
    }
}

TEST(Excerpt, MarksAPlaceUnderTheEscapedText) {
    const struct {
        std::string line;
        std::size_t at, width;
        std::string text, marker;
    } cases[] = {
        {"ip = 192.0.2.1", 5, 40, "ip = 192.0.2.1", "     ^"},
        {"\tip = 1", 1, 40, "\\tip = 1", "  ^"},  // the tab takes its two escaped columns
        {"x = \"\xc3\xa9\xc3\xa9", 7, 40, "x = \"\xc3\xa9\xc3\xa9", "      ^"},  // by characters, not bytes
        {"x = '\xe4\xb8\xad\xe6\x96\x87' y", 12, 40, "x = '\xe4\xb8\xad\xe6\x96\x87' y", "          ^"},  // wide: 2 each
        {std::string(20, 'a') + "\xe4\xb8\xad\xe6\x96\x87X", 26, 20, "...aaa\xe4\xb8\xad\xe6\x96\x87X", "          ^"},
        {"abc", 3, 40, "abc", "   ^"},                                           // behind the end of the line
        {std::string(30, 'a') + "X" + std::string(30, 'b'), 30, 20, "...aaaaaaaXbbbbbb...", "          ^"},
    };
    for (const auto& c : cases) {
        const MarkedLine marked = markPlace(c.line, c.at, c.width);
        EXPECT_EQ(marked.text, c.text) << c.line;
        EXPECT_EQ(marked.marker, c.marker) << c.line;
    }
}

TEST(ConsoleSettings, TheVariableOverridesTheDetection) {
    const struct {
        std::optional<std::string_view> variable;
        bool terminal;
        std::size_t width;
        bool on;
        std::size_t usedWidth;
    } cases[] = {
        {std::nullopt, false, 0, false, 80}, {std::nullopt, true, 132, true, 132}, {"on", false, 0, true, 80},
        {"off", true, 100, false, 100},      {"yes", false, 0, false, 80},         {"", true, 0, true, 80},
    };
    for (const auto& c : cases) {
        const Console console = consoleSettings(c.variable, c.terminal, c.width);
        EXPECT_EQ(console.on, c.on) << c.variable.value_or("(unset)");
        EXPECT_EQ(console.width, c.usedWidth) << c.variable.value_or("(unset)");
    }
}

}  // namespace
