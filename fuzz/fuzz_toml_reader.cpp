// The TOML reader on any bytes: it must give a tree or exactly one syntax fault in the form
// "Near line N (last key parsed 'K'): D", with N a line of the input and D one of the reader's
// descriptions. Crashes, hangs and stack exhaustion are what the sanitizers and libFuzzer catch.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "deviceconfig/toml_parser.h"

namespace {

[[noreturn]] void fail(const char* what, std::string_view message) {
    std::fprintf(stderr, "toml reader: %s\nmessage: %.*s\n", what, static_cast<int>(message.size()), message.data());
    std::abort();
}

// The beginnings of every description the reader gives.
constexpr std::string_view kDescriptions[] = {
    "unexpected EOF",
    "strings cannot contain newlines",
    "invalid escape character ",
    "expected four hexadecimal digits after '\\u', but got ",
    "expected eight hexadecimal digits after '\\U', but got ",
    "Escaped character '\\u",
    "bare keys cannot contain ",
    "unexpected key separator '='",
    "expected key separator '=', but got ",
    "expected value but found ",
    "floats must start with a digit, not '.'",
    "expected a digit but got ",
    "Invalid integer ",
    "Integer '",
    "Invalid float ",
    "Float '",
    "Invalid float value: ",
    "Invalid TOML Datetime: ",
    "expected a top-level item to end with a newline, comment, or EOF, but got ",
    "unexpected end of table name (table names cannot be empty)",
    "unexpected table separator (table names cannot be empty)",
    "expected '.' or ']' to end table name, but got ",
    "expected end of table array name delimiter ']', but got ",
    "unexpected comma",
    "expected a comma or array terminator ']', but got ",
    "newlines not allowed within inline tables",
    "expected a comma or an inline table terminator '}', but got ",
    "Array contains values of type '",
    "Key '",
    // Faults the fixed list leaves to the reader.
    "comments are not allowed within inline tables",
    "basic strings cannot contain the control character ",
    "arrays and inline tables cannot be nested more than ",
    "tables cannot be nested more than ",
};

void checkFault(std::string_view message, std::string_view text) {
    constexpr std::string_view kHead = "Near line ";
    constexpr std::string_view kKey = " (last key parsed '";
    if (!message.starts_with(kHead)) fail("no \"Near line\" at the start", message);
    std::string_view rest = message.substr(kHead.size());
    std::size_t digits = 0;
    while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9') ++digits;
    if (digits == 0 || (digits > 1 && rest[0] == '0')) fail("line number missing or with leading zero", message);
    if (digits > 10) fail("line number too long", message);
    const long long line = std::stoll(std::string(rest.substr(0, digits)));
    const long long lines = static_cast<long long>(std::count(text.begin(), text.end(), '\n')) + 1;
    if (line > lines) fail("line number beyond the end of the text", message);
    rest.remove_prefix(digits);
    if (!rest.starts_with(kKey)) fail("no key part", message);
    rest.remove_prefix(kKey.size());
    // The key path may hold any text, "'): " included; the description is the rest after one of them.
    for (std::size_t end = rest.find("'): "); end != std::string_view::npos; end = rest.find("'): ", end + 1)) {
        std::string_view description = rest.substr(end + 4);
        for (std::string_view known : kDescriptions)
            if (description.starts_with(known)) return;
    }
    fail("description is none of the reader's", message);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto tree = parseToml(text);
    if (!tree) {
        checkFault(syntaxFaultText(tree.error()), text);
        if (tree.error().offset > text.size())
            fail("the fault's place is behind the end of the text", tree.error().description);
    }
    return 0;
}
