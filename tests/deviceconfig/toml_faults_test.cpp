// Every syntax fault of a configuration file, with the line and key path it reports.

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "deviceconfig/toml_parser.h"

namespace {

// A document that parses gives the marker "(accepted)", so an expected fault that is missing still
// shows up as a string mismatch.
std::string faultOf(std::string_view doc) {
    auto parsed = parseToml(doc);
    return parsed ? std::string("(accepted)") : syntaxFaultText(parsed.error());
}

// message is an owned string because several expected messages are built by joining kEscapes onto
// a prefix.
struct FaultCase {
    std::string_view doc;
    std::string message;
};

// The array size is taken as a template parameter so each test can pass its own local array of
// cases.
template <std::size_t N>
void expectFaults(const FaultCase (&cases)[N]) {
    for (const FaultCase& c : cases) {
        EXPECT_EQ(faultOf(c.doc), c.message) << "document: " << c.doc;
    }
}

// The fixed tail of every invalid-escape message; the cases add only the line, key and bad
// character in front.
const std::string kEscapes =
    R"(only the following escape characters are allowed: \b, \t, \n, \f, \r, \", \\, \uXXXX, and \UXXXXXXXX)";

// A string fault and the byte its mark points at: the opening quote of a string without end, the backslash
// of a bad escape, the first character that is no digit of \u or \U, otherwise the faulty character.
TEST(TomlFaults, Strings) {
    const std::string badEscape = "Near line 1 (last key parsed 'a'): invalid escape character 'q'; " + kEscapes;
    // With the backslash as the last byte there is no next character, and the end of input is
    // reported as '\x00'.
    const std::string escapeAtEnd = "Near line 1 (last key parsed 'a'): invalid escape character '\\x00'; " + kEscapes;
    const std::string badValue = "Near line 1 (last key parsed 'a'): Escaped character '\\uD800' is not valid UTF-8.";
    const struct {
        std::string_view doc;
        std::string message;
        std::size_t at;
    } cases[] = {
        {"a = \"abc", "Near line 1 (last key parsed 'a'): unexpected EOF", 4},
        {"a = 'abc", "Near line 1 (last key parsed 'a'): unexpected EOF", 4},
        {"a = \"\"\"abc\n\n", "Near line 1 (last key parsed 'a'): unexpected EOF", 4},
        {"a = '''abc\n''", "Near line 1 (last key parsed 'a'): unexpected EOF", 4},
        {"a = 1\n[\"ab", "Near line 1 (last key parsed ''): unexpected EOF", 7},
        {"a = \"abc\nb = 1", "Near line 1 (last key parsed 'a'): strings cannot contain newlines", 8},
        {"a = 'abc\r\nb = 1", "Near line 1 (last key parsed 'a'): strings cannot contain newlines", 8},
        {"a = \"abc\rb = 1", "Near line 1 (last key parsed 'a'): strings cannot contain newlines", 8},
        {"a = \"\\q\"", badEscape, 5},
        {"a = \"\"\"\n\\q\"\"\"", badEscape, 8},
        {"a = \"\\", escapeAtEnd, 5},
        {"a = \"ab\\u12x4\"",
         R"(Near line 1 (last key parsed 'a'): expected four hexadecimal digits after '\u', but got "ab\\u12x" instead)",
         11},
        {"a = \"\\u12\"",
         R"(Near line 1 (last key parsed 'a'): expected four hexadecimal digits after '\u', but got "\\u12\"" instead)",
         9},
        {"a = \"\"\"\nx\\u1\n\"\"\"",
         R"(Near line 1 (last key parsed 'a'): expected four hexadecimal digits after '\u', but got "\nx\\u1\n" instead)",
         12},
        {"a = \"\\U0001F60\"",
         R"(Near line 1 (last key parsed 'a'): expected eight hexadecimal digits after '\U', but got "\\U0001F60\"" instead)",
         14},
        {"a = \"\\uD800\"", badValue, 5},
        {"a = \"\\U00110000\"",
         R"(Near line 1 (last key parsed 'a'): Escaped character '\u00110000' is not valid UTF-8.)", 5},
        // The first bad escape value counts, whatever text before it holds the same digits.
        {"a = \"D800 \\uD800 \\uDFFF\"", badValue, 10},
        {"a = \"\"\"\nuD800\n\\uD800\"\"\"", badValue, 14},
        // A fault of the text wins over a bad escape value before it.
        {"a = \"\\udfff \\q\"", badEscape, 12},
        // Raw control characters must be written as escapes in basic strings.
        {"a = \"x\x01\"",
         R"(Near line 1 (last key parsed 'a'): basic strings cannot contain the control character '\x01'; write it as an escape)",
         6},
    };
    for (const auto& c : cases) {
        // The trace prints the document with its escapes visible, since many cases differ only in
        // control bytes.
        SCOPED_TRACE(testing::PrintToString(std::string(c.doc)));
        auto parsed = parseToml(c.doc);
        ASSERT_FALSE(parsed);
        EXPECT_EQ(syntaxFaultText(parsed.error()), c.message);
        EXPECT_EQ(parsed.error().offset, c.at);
        // unclosedString must be set for exactly the cases that ran out of input inside a string,
        // and for no other fault.
        EXPECT_EQ(parsed.error().unclosedString, c.message.ends_with("unexpected EOF"));
    }
}

// The first two cases show that dotted keys are not accepted; a bare key ends only at space or
// '=', and whatever else follows it is reported as the bad character.
TEST(TomlFaults, Keys) {
    const FaultCase cases[] = {
        // A dotted key fails at its dot; N is the line of the element before it.
        {"device.devicename = 'fw'", "Near line 0 (last key parsed ''): bare keys cannot contain '.'"},
        {"[device]\ndevicename = 'fw'\ndevice.devicename = 'fw'",
         "Near line 2 (last key parsed 'device'): bare keys cannot contain '.'"},
        {"ifname\n", "Near line 0 (last key parsed ''): bare keys cannot contain '\\n'"},
        {"ifname\r\n", "Near line 0 (last key parsed ''): bare keys cannot contain '\\r'"},
        {"ifname", "Near line 0 (last key parsed ''): bare keys cannot contain '\\x00'"},
        {"\xEF\xBB\xBF[device]", "Near line 0 (last key parsed ''): bare keys cannot contain '\\ufeff'"},
        {"\xFF\xFE[\0d\0", "Near line 0 (last key parsed ''): bare keys cannot contain '\xEF\xBF\xBD'"},
        {"a# = 1", "Near line 0 (last key parsed ''): bare keys cannot contain '#'"},
        {"\xCE\xBC = 1", "Near line 0 (last key parsed ''): bare keys cannot contain '\xCE\xBC'"},
        {"= 1", "Near line 0 (last key parsed ''): unexpected key separator '='"},
        {"a = { = 1 }", "Near line 1 (last key parsed 'a'): unexpected key separator '='"},
        {"ifname \n", "Near line 1 (last key parsed 'ifname'): expected key separator '=', but got '\\n' instead"},
        {"a b = 1", "Near line 1 (last key parsed 'a'): expected key separator '=', but got 'b' instead"},
        {"\"a\" : 1", "Near line 1 (last key parsed 'a'): expected key separator '=', but got ':' instead"},
        // Three quotes make an empty key and a stray quote: keys are single-line strings.
        {"\"\"\"a\"\"\" = 1", "Near line 1 (last key parsed ''): expected key separator '=', but got '\"' instead"},
        {"'a\nb' = 1", "Near line 0 (last key parsed ''): strings cannot contain newlines"},
    };
    expectFaults(cases);
}

// Only true and false are word values, in lower case; integers must fit 64 bits
// (9223372036854775808 is one past the largest), and datetimes must be real calendar times, so
// 2021-02-29 and hour 24 fail.
TEST(TomlFaults, Values) {
    const FaultCase cases[] = {
        {"a =\n", "Near line 1 (last key parsed 'a'): expected value but found '\\n' instead"},
        {"a = ", "Near line 1 (last key parsed 'a'): expected value but found '\\x00' instead"},
        {"a = @", "Near line 1 (last key parsed 'a'): expected value but found '@' instead"},
        {"a = value", "Near line 1 (last key parsed 'a'): expected value but found \"value\" instead"},
        {"a = TRUE", "Near line 1 (last key parsed 'a'): expected value but found \"TRUE\" instead"},
        {"a = inf", "Near line 1 (last key parsed 'a'): expected value but found \"inf\" instead"},
        {"a = .5", "Near line 1 (last key parsed 'a'): floats must start with a digit, not '.'"},
        {"a = -.5", "Near line 1 (last key parsed 'a'): floats must start with a digit, not '.'"},
        {"a = +x", "Near line 1 (last key parsed 'a'): expected a digit but got 'x'"},
        {"a = -", "Near line 1 (last key parsed 'a'): expected a digit but got '\\x00'"},
        {"a = 1__2",
         "Near line 1 (last key parsed 'a'): Invalid integer \"1__2\": underscores must be surrounded by digits"},
        {"a = -12_",
         "Near line 1 (last key parsed 'a'): Invalid integer \"-12_\": underscores must be surrounded by digits"},
        {"a = 012", "Near line 1 (last key parsed 'a'): Invalid integer \"012\": leading zeros are not allowed"},
        {"a = 9223372036854775808",
         "Near line 1 (last key parsed 'a'): Integer '9223372036854775808' is out of the range of 64-bit signed "
         "integers."},
        {"a = -9_223_372_036_854_775_809",
         "Near line 1 (last key parsed 'a'): Integer '-9_223_372_036_854_775_809' is out of the range of 64-bit signed "
         "integers."},
        {"a = 1_.5",
         "Near line 1 (last key parsed 'a'): Invalid float \"1_.5\": underscores must be surrounded by digits"},
        {"a = 1.5_",
         "Near line 1 (last key parsed 'a'): Invalid float \"1.5_\": underscores must be surrounded by digits"},
        {"a = 1e_5",
         "Near line 1 (last key parsed 'a'): Invalid float \"1e_5\": underscores must be surrounded by digits"},
        {"a = 1.",
         "Near line 1 (last key parsed 'a'): Invalid float \"1.\": '.' must be followed by one or more digits"},
        {"a = -1.e5",
         "Near line 1 (last key parsed 'a'): Invalid float \"-1.e5\": '.' must be followed by one or more digits"},
        {"a = 1e400",
         "Near line 1 (last key parsed 'a'): Float '1e400' is out of the range of 64-bit IEEE-754 floating-point "
         "numbers."},
        {"a = -1_0.0e3_08",
         "Near line 1 (last key parsed 'a'): Float '-1_0.0e3_08' is out of the range of 64-bit IEEE-754 floating-point "
         "numbers."},
        {"a = 1e5e5", "Near line 1 (last key parsed 'a'): Invalid float value: \"1e5e5\""},
        {"a = 1.5-2", "Near line 1 (last key parsed 'a'): Invalid float value: \"1.5-2\""},
        {"a = 03.14", "Near line 1 (last key parsed 'a'): Invalid float value: \"03.14\""},
        {"a = 1e", "Near line 1 (last key parsed 'a'): Invalid float value: \"1e\""},
        {"a = 1987-7-05T17:45:00Z",
         "Near line 1 (last key parsed 'a'): Invalid TOML Datetime: \"1987-7-05T17:45:00Z\"."},
        {"a = 1987-07-05T17:45Z", "Near line 1 (last key parsed 'a'): Invalid TOML Datetime: \"1987-07-05T17:45Z\"."},
        {"a = 2021-02-29", "Near line 1 (last key parsed 'a'): Invalid TOML Datetime: \"2021-02-29\"."},
        {"a = 1979-05-27T24:00:00",
         "Near line 1 (last key parsed 'a'): Invalid TOML Datetime: \"1979-05-27T24:00:00\"."},
        {"a = 1-2", "Near line 1 (last key parsed 'a'): Invalid TOML Datetime: \"1-2\"."},
    };
    expectFaults(cases);
}

TEST(TomlFaults, AddressWithoutQuotes) {
    const char* doc =
        "[device]\n"
        "devicename = 'fw-a'\n"
        "\n"
        "[[device.interface]]\n"
        "ifname = 'port1'\n"
        "zone = 'trust'\n"
        "ip = 192.0.2.1\n";
    EXPECT_EQ(faultOf(doc), "Near line 7 (last key parsed 'device.interface.ip'): Invalid float value: \"192.0.2.1\"");
}

// After a key/value pair the last key goes back to the current table's path: '' at top level, 't'
// under [t]; a header keeps its own name.
TEST(TomlFaults, ItemEnds) {
    const FaultCase cases[] = {
        {"a = 1 b = 2",
         "Near line 1 (last key parsed ''): expected a top-level item to end with a newline, comment, or EOF, but got "
         "'b' instead"},
        {"[t]\na = 'x' 'y'",
         "Near line 2 (last key parsed 't'): expected a top-level item to end with a newline, comment, or EOF, but got "
         "'\\'' instead"},
        {"[error] this = 1",
         "Near line 1 (last key parsed 'error'): expected a top-level item to end with a newline, comment, or EOF, but "
         "got 't' instead"},
        {"a = \"x\" \"y\"",
         "Near line 1 (last key parsed ''): expected a top-level item to end with a newline, comment, or EOF, but got "
         "'\"' instead"},
    };
    expectFaults(cases);
}

TEST(TomlFaults, Headers) {
    const FaultCase cases[] = {
        {"[]", "Near line 0 (last key parsed ''): unexpected end of table name (table names cannot be empty)"},
        {"[device.]", "Near line 1 (last key parsed ''): unexpected end of table name (table names cannot be empty)"},
        {"[", "Near line 0 (last key parsed ''): unexpected end of table name (table names cannot be empty)"},
        {"[[]]", "Near line 0 (last key parsed ''): unexpected end of table name (table names cannot be empty)"},
        {"[.device]", "Near line 0 (last key parsed ''): unexpected table separator (table names cannot be empty)"},
        {"[a]\n[device..interface]",
         "Near line 2 (last key parsed 'a'): unexpected table separator (table names cannot be empty)"},
        {"[a b]", "Near line 1 (last key parsed ''): expected '.' or ']' to end table name, but got 'b' instead"},
        {"[a]\n[b",
         "Near line 2 (last key parsed 'a'): expected '.' or ']' to end table name, but got '\\x00' instead"},
        {"[name=bad]", "Near line 1 (last key parsed ''): expected '.' or ']' to end table name, but got '=' instead"},
        {"[[a]\n",
         "Near line 1 (last key parsed ''): expected end of table array name delimiter ']', but got '\\n' instead"},
        {"[[a] ]",
         "Near line 1 (last key parsed ''): expected end of table array name delimiter ']', but got ' ' instead"},
        // A faulty first name counts for no line; a good one does (as in [a b] above).
        {"a = 1\n[\"x\\q\"]", "Near line 1 (last key parsed ''): invalid escape character 'q'; " + kEscapes},
    };
    expectFaults(cases);
}

// Arrays must hold one type; the names in these messages are Integer, String, Float, Bool,
// Datetime, Array and Hash, and nested arrays are checked at their own level too.
TEST(TomlFaults, Arrays) {
    const FaultCase cases[] = {
        {"a = [,]", "Near line 1 (last key parsed 'a'): unexpected comma"},
        {"a = [1,,2]", "Near line 1 (last key parsed 'a'): unexpected comma"},
        {"a = [1 2]",
         "Near line 1 (last key parsed 'a'): expected a comma or array terminator ']', but got '2' instead"},
        {"a = [ 1, 2, 3\n",
         "Near line 1 (last key parsed 'a'): expected a comma or array terminator ']', but got '\\x00' instead"},
        {"a = [ 1,\n", "Near line 1 (last key parsed 'a'): expected value but found '\\x00' instead"},
        // Comments inside an array count for no line; the fault may lie lines below N.
        {"# top\na = [\n  1, # one\n  # two\n  2 x\n]",
         "Near line 2 (last key parsed 'a'): expected a comma or array terminator ']', but got 'x' instead"},
        {"a = [1, \"x\"]",
         "Near line 1 (last key parsed 'a'): Array contains values of type 'Integer' and 'String', but arrays must be "
         "homogeneous."},
        {"a = [[1], {}]",
         "Near line 1 (last key parsed 'a'): Array contains values of type 'Array' and 'Hash', but arrays must be "
         "homogeneous."},
        {"a = [1.5, true]",
         "Near line 1 (last key parsed 'a'): Array contains values of type 'Float' and 'Bool', but arrays must be "
         "homogeneous."},
        {"a = [1979-05-27, 'x']",
         "Near line 1 (last key parsed 'a'): Array contains values of type 'Datetime' and 'String', but arrays must be "
         "homogeneous."},
        {"a = [[1, 'x']]",
         "Near line 1 (last key parsed 'a'): Array contains values of type 'Integer' and 'String', but arrays must be "
         "homogeneous."},
    };
    expectFaults(cases);
}

// Inline tables allow no newline or comment inside; each key inside extends the last key path, as
// a.b or t.a.b.c.
TEST(TomlFaults, InlineTables) {
    const FaultCase cases[] = {
        {"a = {,}", "Near line 1 (last key parsed 'a'): unexpected comma"},
        {"a = {b = 1,,}", "Near line 1 (last key parsed 'a.b'): unexpected comma"},
        {"a = {b = 1\n}", "Near line 1 (last key parsed 'a.b'): newlines not allowed within inline tables"},
        {"a = {\nb = 1}", "Near line 1 (last key parsed 'a'): newlines not allowed within inline tables"},
        {"a = {b = 1 c = 2}",
         "Near line 1 (last key parsed 'a.b'): expected a comma or an inline table terminator '}', but got 'c' "
         "instead"},
        {"a = {b = 1",
         "Near line 1 (last key parsed 'a.b'): expected a comma or an inline table terminator '}', but got '\\x00' "
         "instead"},
        {"[t]\na = {b = {c = @}}", "Near line 2 (last key parsed 't.a.b.c'): expected value but found '@' instead"},
        {"a = {b = 1 # note\n}", "Near line 1 (last key parsed 'a.b'): comments are not allowed within inline tables"},
        // Keys inside inline tables count for N; a closed inline table gives back its outer key.
        {"x = 1\na = [ {b = 1},\n  {c = 2 @} ]",
         "Near line 3 (last key parsed 'a.c'): expected a comma or an inline table terminator '}', but got '@' "
         "instead"},
        {"x = 1\na = [ {b = 1},\n  {c = 2}, @ ]",
         "Near line 3 (last key parsed 'a'): expected value but found '@' instead"},
    };
    expectFaults(cases);
}

// Each fault names the full dotted key; a key is defined once, a table-array name cannot already
// hold a table or value, and a value's key cannot become a table.
TEST(TomlFaults, Redefinitions) {
    const FaultCase cases[] = {
        {"[[device.interface]]\nip = '1'\nzone = 'z'\n\nifname = 'a'\nvlanid = '1'\n\nifname = 'b'\n",
         "Near line 8 (last key parsed 'device.interface.ifname'): Key 'device.interface.ifname' has already been "
         "defined."},
        {"a = 1\na = 2 x", "Near line 2 (last key parsed 'a'): Key 'a' has already been defined."},
        {"[device]\na = 1\n\n[device]", "Near line 4 (last key parsed ''): Key 'device' has already been defined."},
        {"[a]\nb = 1\n[a.b]", "Near line 3 (last key parsed 'a'): Key 'a.b' has already been defined."},
        {"a = {}\n[a]", "Near line 2 (last key parsed ''): Key 'a' has already been defined."},
        {"[[t]]\n[t]", "Near line 2 (last key parsed ''): Key 't' has already been defined."},
        // A table made by a header path may be declared once, but never given as a key.
        {"[a.b.c]\n[a]\n[a]", "Near line 3 (last key parsed ''): Key 'a' has already been defined."},
        {"[a.b.c]\n[a]\nb = 1", "Near line 3 (last key parsed 'a.b'): Key 'a.b' has already been defined."},
        {"[device.interface]\nip = '1'\n[[device.interface]]",
         "Near line 3 (last key parsed 'device'): Key 'device.interface' was already created and cannot be used as an "
         "array."},
        {"a = 1\n[[a]]",
         "Near line 2 (last key parsed ''): Key 'a' was already created and cannot be used as an array."},
        {"[[albums.songs]]\n[[albums]]",
         "Near line 2 (last key parsed ''): Key 'albums' was already created and cannot be used as an array."},
        {"a = 1\n[a.b]", "Near line 2 (last key parsed ''): Key 'a' was already created as a hash."},
        {"[x]\ny = [{z = 1}]\n[x.y.z]", "Near line 3 (last key parsed 'x'): Key 'x.y' was already created as a hash."},
    };
    expectFaults(cases);
}

TEST(TomlFaults, LineNumbers) {
    const FaultCase cases[] = {
        // Top-level comments count, on their own line and behind a value.
        {"# c\n\n= 1", "Near line 1 (last key parsed ''): unexpected key separator '='"},
        {"a = [\n1\n] # c\n= 2", "Near line 3 (last key parsed ''): unexpected key separator '='"},
        // A value spanning lines leaves N on its key.
        {"a = '''\n\n'''\nb = @", "Near line 4 (last key parsed 'b'): expected value but found '@' instead"},
        {"a = \"\"\"\n\n\"\"\" x",
         "Near line 1 (last key parsed ''): expected a top-level item to end with a newline, comment, or EOF, but got "
         "'x' instead"},
        // CRLF lines count once, a carriage return alone not at all.
        {"a = 1\r\nb = 2\r\n= 3", "Near line 2 (last key parsed ''): unexpected key separator '='"},
        {"a = 1\rb = 2\r= 3", "Near line 1 (last key parsed ''): unexpected key separator '='"},
    };
    expectFaults(cases);
}

// Without a bound, 100000 opening brackets would nest as deep as the input allows; the parser
// stops with a fixed message instead.
TEST(TomlFaults, NestingIsBounded) {
    const std::string deep = "a = " + std::string(100000, '[');
    EXPECT_EQ(faultOf(deep),
              "Near line 1 (last key parsed 'a'): arrays and inline tables cannot be nested more than 256 levels deep");
    std::string inlineDeep = "a = ";
    for (int i = 0; i < 100000; ++i) inlineDeep += "{b = ";
    // The key path grows with every "b" opened before the limit stops it, so only the start of the
    // message and its fixed part are compared.
    EXPECT_EQ(faultOf(inlineDeep).substr(0, 20), "Near line 1 (last ke");
    EXPECT_NE(faultOf(inlineDeep).find("cannot be nested more than 256 levels deep"), std::string::npos);

    // Exactly kMaxTomlNesting levels opened and closed again must parse, so the bound lets that
    // depth through and stops only the level beyond it.
    std::string deepest = "a = " + std::string(kMaxTomlNesting, '[') + std::string(kMaxTomlNesting, ']');
    EXPECT_EQ(faultOf(deepest), "(accepted)");
}

}  // namespace
