#include "driver/json_writer.h"

#include <gtest/gtest.h>

#include <string>

namespace {

void intoString(void* context, std::string_view bytes) { static_cast<std::string*>(context)->append(bytes); }

std::string objectWith(std::string_view text) {
    std::string written;
    JsonWriter out;
    out.sink = intoString;
    out.context = &written;
    beginJsonObject(out);
    jsonMember(out, "k", text);
    endJsonObject(out);
    return written;
}

TEST(JsonWriter, EscapesStrings) {
    const struct {
        std::string_view text, json;
    } cases[] = {
        {"", R"("")"},
        {"plain.log", R"("plain.log")"},
        {"a\"b\\c", R"("a\"b\\c")"},                          // the quote and the backslash
        {"\n\t\r", R"("\u000a\u0009\u000d")"},                // control characters as \u00XX
        {std::string_view("\x00\x1f", 2), R"("\u0000\u001f")"},  // NUL too: a text is bytes, not a C string
        {"\x7f/", "\"\x7f/\""},                               // DEL and the slash need no escape
        {"\xc3\xa9\xe6\x97\xa5\xf0\x9f\x98\x80", "\"\xc3\xa9\xe6\x97\xa5\xf0\x9f\x98\x80\""},  // valid UTF-8 as it is
        {"\xef\xbf\xbd", "\"\xef\xbf\xbd\""},                 // U+FFFD itself
        {"a\xff" "b", R"("a\ufffdb")"},                       // a byte that is no UTF-8
        {"\xc3", R"("\ufffd")"},                              // a sequence cut short at the end
        {"\xe6\x97", R"("\ufffd\ufffd")"},                    // one replacement for each such byte
        {"\xc0\xaf", R"("\ufffd\ufffd")"},                    // an overlong form
        {"\xed\xa0\x80", R"("\ufffd\ufffd\ufffd")"},          // a surrogate
    };
    for (const auto& c : cases)
        EXPECT_EQ(objectWith(c.text), "{\"k\":" + std::string(c.json) + "}\n") << c.text;
}

TEST(JsonWriter, WritesMembersInOrder) {
    std::string written;
    JsonWriter out;
    out.sink = intoString;
    out.context = &written;
    beginJsonObject(out);
    jsonMember(out, "text", {"Out of memory while reading ", "a\"b.log", ": 3 records read."});
    jsonMember(out, "count", std::uint64_t{18446744073709551615u});
    jsonSecondsMember(out, "seconds", 1.23456);
    jsonSecondsMember(out, "never", -1);
    jsonNullMember(out, "none");
    endJsonObject(out);
    EXPECT_EQ(written,
              R"({"text":"Out of memory while reading a\"b.log: 3 records read.","count":18446744073709551615,)"
              R"("seconds":1.235,"never":0.000,"none":null})"
              "\n");
}

// A text longer than the writer's buffer goes to the sink in pieces, and whole.
TEST(JsonWriter, TakesTextsLongerThanItsBuffer) {
    const std::string longText(10000, '\x01');
    std::string expected = "{\"k\":\"";
    for (std::size_t i = 0; i < longText.size(); ++i) expected += "\\u0001";
    EXPECT_EQ(objectWith(longText), expected + "\"}\n");
}

}  // namespace
