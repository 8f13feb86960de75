// Bytes shown on a terminal line: escaping, cutting to the width, the marker under a place.

#include <gtest/gtest.h>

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
    };
    for (const auto& c : cases) EXPECT_EQ(cutToWidth(c.in, c.width), c.out) << c.in << " " << c.width;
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
