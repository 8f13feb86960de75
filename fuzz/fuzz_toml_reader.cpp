// The TOML reader on any bytes: it must give a tree or exactly one syntax fault in the form
// "Near line N (last key parsed 'K'): D", with N a line of the input and D one of the reader's
// descriptions. The text then goes on as a configuration file goes: loaded, reviewed, and its fault
// explained for the console, whose place (line, column, the mark under the line) must lie in the text.
// Crashes, hangs and stack exhaustion are what the sanitizers and libFuzzer catch.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "console/config_console.h"
#include "console/excerpt.h"
#include "deviceconfig/config_review.h"
#include "deviceconfig/device_config.h"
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

constexpr std::string_view kPath = "c.tml";
constexpr std::size_t kWidth = 80;

long long lineCount(std::string_view text) {
    return static_cast<long long>(std::count(text.begin(), text.end(), '\n')) + 1;
}

// The explanation names the place of `offset`.
void checkPlace(std::string_view explanation, std::string_view text, std::size_t offset) {
    if (offset > text.size()) fail("the fault's place is behind the end of the text", explanation);
    const TextPlace place = placeOf(text, offset);
    if (place.line < 1 || place.line > lineCount(text)) fail("the place's line is not one of the text", explanation);
    const std::string where =
        "line " + std::to_string(place.line) + ", column " + std::to_string(place.column) + " of " + std::string(kPath);
    if (explanation.find(where) == std::string_view::npos) fail("the explanation names another place", explanation);
}

// The explanation quotes a line, "  LINE\n  MARK\n", perhaps followed by the cause of a wrong encoding; no
// line of the head is indented, and the quoted line holds no line end.
void checkMark(std::string_view explanation) {
    std::vector<std::string_view> lines;
    for (std::string_view rest = explanation; !rest.empty();) {
        const std::size_t end = rest.find('\n');
        if (end == std::string_view::npos) fail("the explanation does not end with a line end", explanation);
        lines.push_back(rest.substr(0, end));
        rest.remove_prefix(end + 1);
    }
    auto isMark = [](std::string_view line) {
        return line.size() >= 3 && line.ends_with('^') && line.find_first_not_of(' ') == line.size() - 1;
    };
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::string_view shown = lines[i - 1], marker = lines[i];
        if (!shown.starts_with("  ") || !isMark(marker)) continue;
        if (marker.size() - 1 > columnsOf(shown)) fail("the mark stands behind the end of its line", explanation);
        if (columnsOf(shown) > kWidth || marker.size() > kWidth)
            fail("the excerpt is wider than the console", explanation);
        return;
    }
    fail("no line with a mark under it", explanation);
}

// A text that loads: the report counts its interfaces and names only lines of the text.
void checkReport(std::string_view report, const LoadedConfig& loaded, std::string_view text) {
    const std::size_t count = loaded.config.device.interfaces.size();
    const std::string head =
        std::string(kPath) + ": " + std::to_string(count) + (count == 1 ? " interface\n" : " interfaces\n");
    if (!report.starts_with(head)) fail("the report does not begin with the count of interfaces", report);
    for (const ConfigNote& note : reviewConfig(loaded.config, loaded.sources)) {
        if (note.line < 0 || note.line > lineCount(text) || note.earlierLine < 0 || note.earlierLine > lineCount(text))
            fail("a note names a line outside the text", report);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto tree = parseToml(text);
    if (!tree) checkFault(syntaxFaultText(tree.error()), text);

    const auto loaded = loadDeviceConfigText(kPath, std::string(text));
    if (loaded) {
        if (!tree) fail("a text with a syntax fault loaded", syntaxFaultText(tree.error()));
        checkReport(reportConfig(kPath, *loaded, kWidth), *loaded, text);
        return 0;
    }
    const ConfigFault& fault = loaded.error();
    if (fault.text != text) fail("the fault keeps another text", configFaultText(fault));
    const std::string explanation = explainConfigFault(kPath, fault, kWidth);
    switch (fault.kind) {
        case ConfigFaultKind::Syntax:
            if (tree || configFaultText(fault) != syntaxFaultText(tree.error()))
                fail("loading and parsing disagree", configFaultText(fault));
            checkPlace(explanation, text, fault.syntax.offset);
            checkMark(explanation);
            break;
        case ConfigFaultKind::Fill:
            if (!tree) fail("a text with a syntax fault was filled", configFaultText(fault));
            if (fault.fill.place.line < 1 || fault.fill.place.line > lineCount(text))
                fail("the fill fault names a line outside the text", configFaultText(fault));
            if (fault.fill.place.offset > text.size()) fail("the fill fault lies behind the text", explanation);
            if (placeOf(text, fault.fill.place.offset).line != fault.fill.place.line)
                fail("the fill fault's line and offset disagree", explanation);
            checkMark(explanation);
            break;
        case ConfigFaultKind::Unreadable:
        case ConfigFaultKind::OutOfMemory:
            fail("a text in memory could not be read", configFaultText(fault));
    }
    return 0;
}
