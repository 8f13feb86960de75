// Values the reader builds where the configuration format fixes them beyond the conformance corpus.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>

#include "deviceconfig/toml_parser.h"

namespace {

// The string under `key` at the top of a document that must parse.
std::string stringAt(std::string_view doc, const std::string& key) {
    // parseToml's result converts to false on a syntax fault, and every failure becomes a marked
    // text rather than an abort, so a failed EXPECT_EQ shows which step went wrong and, for a
    // fault, why.
    auto root = parseToml(doc);
    if (!root) return "(fault) " + syntaxFaultText(root.error());
    const TomlValue* value = findKey(*root, key);
    if (!value) return "(missing)";
    // get_if yields null when the value holds another alternative, so a number or table under the
    // key reads as "(not a string)" instead of throwing bad_variant_access.
    const auto* text = std::get_if<std::string>(&value->v);
    return text ? *text : "(not a string)";
}

// Each case is a one-key document and the exact bytes that z must hold after reading, so escapes,
// line-end trimming and byte replacement are all checked against raw bytes.
TEST(TomlValues, Strings) {
    const struct {
        std::string_view doc;
        std::string value;
    } cases[] = {
        // Each byte of no valid UTF-8 sequence becomes one U+FFFD in basic strings.
        {"z = \"tr\xFCst\"", "tr\xEF\xBF\xBDst"},
        {"z = \"\xE2\x82x\"", "\xEF\xBF\xBD\xEF\xBF\xBDx"},
        {"z = \"\xED\xA0\x80\"", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // an encoded surrogate
        {"z = \"\xC0\xAF\"", "\xEF\xBF\xBD\xEF\xBF\xBD"},                  // an overlong form
        {"z = \"\"\"\ntr\xFCst\"\"\"", "tr\xEF\xBF\xBDst"},
        {"z = \"gr\xC3\xBCn \xF0\x9F\x94\xA5\"", "gr\xC3\xBCn \xF0\x9F\x94\xA5"},
        // Literal strings keep their bytes.
        {"z = 'tr\xFCst'", "tr\xFCst"},
        {"z = '''\ntr\xFCst'''", "tr\xFCst"},
        {"z = 'C:\\path\\x'", "C:\\path\\x"},
        {"z = \"\\u00e9\\U0001F525\\t\"", "\xC3\xA9\xF0\x9F\x94\xA5\t"},
        // A line-ending backslash swallows the line end and the blanks behind it, whatever the line end.
        {"z = \"\"\"a \\\r\n   b\"\"\"", "a b"},
        {"z = \"\"\"a \\  \n\n  b\"\"\"", "a b"},
        {"z = \"\"\"\r\none\r\ntwo\"\"\"", "one\r\ntwo"},
        {"z = \"\"\"\"\"\"", ""},
    };
    // Streaming the document names the failing case in the test output.
    for (const auto& c : cases) EXPECT_EQ(stringAt(c.doc, "z"), c.value) << c.doc;
}

TEST(TomlValues, InlineTableTakesTheLaterOfTwoEqualKeys) {
    // The key a appears twice and the braces close after a trailing comma; the document must still
    // parse.
    auto root = parseToml("t = { a = 'first', b = 'x', a = 'second', }");
    ASSERT_TRUE(root) << syntaxFaultText(root.error());
    const auto& t = std::get<TomlTable>(findKey(*root, "t")->v);
    // Two entries, not three: the second a replaces the first, and entries[0] holding "second"
    // shows the replacement keeps the slot where a first appeared.
    ASSERT_EQ(t.entries.size(), 2u);
    EXPECT_EQ(std::get<std::string>(t.entries[0].value.v), "second");
}

TEST(TomlValues, LineEndsOfEveryKindSeparateItems) {
    // The same document with LF, CRLF and lone CR line ends; each must end key/value lines and
    // also separate the items of an array spread over several lines.
    for (std::string_view doc : {"[t]\na = 'x'\nb = [\n1,\n2\n]\n", "[t]\r\na = 'x'\r\nb = [\r\n1,\r\n2\r\n]\r\n",
                                 "[t]\ra = 'x'\rb = [\r1,\r2\r]\r"}) {
        auto root = parseToml(doc);
        ASSERT_TRUE(root) << syntaxFaultText(root.error());
        auto& t = std::get<TomlTable>(findKey(*root, "t")->v);
        EXPECT_EQ(std::get<std::string>(findKey(t, "a")->v), "x");
        EXPECT_EQ(std::get<TomlArray>(findKey(t, "b")->v).size(), 2u);
    }
}

TEST(TomlValues, NumbersAndDatetimes) {
    // The magnitude in i is one past INT64_MAX, so the reader must take the minus sign together
    // with the digits to reach INT64_MIN.
    auto root = parseToml(
        "i = -9_223_372_036_854_775_808\nf = 6.02e+23\ng = -0.0\nh = 1e-400\n"
        "d = 1979-05-27\nl = 1979-05-27T07:32:00.999\nz = 2000-02-29T23:59:59+23:59\n");
    ASSERT_TRUE(root) << syntaxFaultText(root.error());
    EXPECT_EQ(std::get<std::int64_t>(findKey(*root, "i")->v), INT64_MIN);
    EXPECT_EQ(std::get<double>(findKey(*root, "f")->v), 6.02e23);
    // -0.0 compares equal to 0.0, so only signbit can show that the sign survived.
    EXPECT_TRUE(std::signbit(std::get<double>(findKey(*root, "g")->v)));
    EXPECT_EQ(std::get<double>(findKey(*root, "h")->v), 0.0);  // too small rounds to zero, no fault
    // Datetimes are compared as their kept text, so the date-only form, fractional seconds, a leap
    // day and a +23:59 offset must all come back byte for byte.
    EXPECT_EQ(std::get<TomlDatetime>(findKey(*root, "d")->v).text, "1979-05-27");
    EXPECT_EQ(std::get<TomlDatetime>(findKey(*root, "l")->v).text, "1979-05-27T07:32:00.999");
    EXPECT_EQ(std::get<TomlDatetime>(findKey(*root, "z")->v).text, "2000-02-29T23:59:59+23:59");
}

TEST(TomlValues, ManyArrayTablesKeepTheirOrder) {
    std::string doc = "[device]\n";
    // 20000 array-table headers append one table each to device.interface, each naming its index
    // as p0, p1, and so on.
    for (int i = 0; i < 20000; ++i) doc += "[[device.interface]]\nifname = 'p" + std::to_string(i) + "'\n";
    auto root = parseToml(doc);
    ASSERT_TRUE(root) << syntaxFaultText(root.error());
    const auto& device = std::get<TomlTable>(findKey(*root, "device")->v);
    // device holds nothing but interface, so its first entry is the array of tables; at() throws
    // rather than reading past the end if it is absent.
    const auto& list = std::get<TomlTableArray>(device.entries.at(0).value.v).tables;
    ASSERT_EQ(list.size(), 20000u);
    // Index 12345 holding "p12345" shows the tables stay in document order.
    EXPECT_EQ(std::get<std::string>(list[12345].entries.at(0).value.v), "p12345");
}

}  // namespace
