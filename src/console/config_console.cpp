#include "console/config_console.h"

#include <algorithm>

#include "console/excerpt.h"
#include "console/folder_named.h"
#include "deviceconfig/config_review.h"

namespace {

constexpr std::string_view kIndent = "  ";

struct LineSpan {
    std::size_t start = 0;
    std::string_view text;  // without its line end
};

LineSpan lineAround(std::string_view text, std::size_t offset) {
    if (offset > text.size()) offset = text.size();
    const std::size_t feed = offset == 0 ? std::string_view::npos : text.rfind('\n', offset - 1);
    const std::size_t start = feed == std::string_view::npos ? 0 : feed + 1;
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    return {start, line};
}

// The line at `offset` and a marker under it, indented.
std::string markedSource(std::string_view text, std::size_t offset, std::size_t width) {
    const LineSpan line = lineAround(text, offset);
    const std::size_t room = width > kIndent.size() + 1 ? width - kIndent.size() - 1 : 1;
    const MarkedLine marked = markPlace(line.text, offset - line.start, room);
    return std::string(kIndent) + marked.text + "\n" + std::string(kIndent) + marked.marker + "\n";
}

std::string_view kindWord(TomlKind kind) {
    switch (kind) {
        case TomlKind::String:
            return "a string";
        case TomlKind::Integer:
            return "an integer";
        case TomlKind::Float:
            return "a float";
        case TomlKind::Bool:
            return "a boolean";
        case TomlKind::Datetime:
            return "a date-time";
        case TomlKind::Array:
            return "an array";
        case TomlKind::Table:
            return "a table";
        case TomlKind::TableArray:
            return "an array of tables";
    }
    return {};
}

std::string atLine(int line, std::string_view path) {
    return " at line " + std::to_string(line) + " of " + std::string(path);
}

// A value from the file, escaped and kept short.
std::string shown(std::string_view value, std::size_t width) {
    // Appended piece by piece: GCC 12 at -O3 warns falsely about "'" + std::string (-Wrestrict).
    std::string out = "'";
    out += cutToWidth(escapeForConsole(value.substr(0, width * 4)), width / 2);
    out += '\'';
    return out;
}

std::string noteText(const ConfigNote& note, std::string_view path, std::size_t width) {
    switch (note.kind) {
        case ConfigNoteKind::UnusedKey:
            return note.subject + atLine(note.line, path) + " is not used" +
                   (note.hint.empty() ? "" : "; did you mean " + note.hint + "?");
        case ConfigNoteKind::NoInterface:
            return std::string(path) + " defines no interface: every row will say \"Undefined\"";
        case ConfigNoteKind::SameAddress:
        case ConfigNoteKind::SameName:
            return "interfaces " + std::to_string(note.earlier) + " and " + std::to_string(note.interface) +
                   " have the same " + (note.kind == ConfigNoteKind::SameName ? "name " : "address ") +
                   shown(note.subject, width) + " (lines " + std::to_string(note.earlierLine) + " and " +
                   std::to_string(note.line) + " of " + std::string(path) + ")";
        case ConfigNoteKind::BlankAtEnds:
            return note.subject + atLine(note.line, path) + " begins or ends with a blank: " + shown(note.hint, width);
    }
    return {};
}

}  // namespace

TextPlace placeOf(std::string_view text, std::size_t offset) {
    if (offset > text.size()) offset = text.size();
    TextPlace place;
    std::size_t lineStart = 0;
    for (std::size_t i = 0; i < offset; ++i) {
        if (text[i] == '\n') {
            ++place.line;
            lineStart = i + 1;
        }
    }
    place.column = charactersOf(text.substr(lineStart, offset - lineStart)) + 1;
    return place;
}

std::string_view valueTextAfterKey(std::string_view text, std::size_t keyOffset) {
    std::size_t pos = keyOffset;
    if (pos < text.size() && (text[pos] == '"' || text[pos] == '\'')) {
        const std::size_t close = text.find(text[pos], pos + 1);
        if (close == std::string_view::npos) return {};
        pos = close + 1;
    }
    auto isBlank = [&](std::size_t i) { return i < text.size() && (text[i] == ' ' || text[i] == '\t'); };
    const std::size_t ends = text.find_first_of(" \t=", pos);
    if (ends == std::string_view::npos) return {};
    pos = ends;
    while (isBlank(pos)) ++pos;
    if (pos >= text.size() || text[pos] != '=') return {};
    ++pos;
    while (isBlank(pos)) ++pos;
    const std::size_t start = pos;
    while (pos < text.size() && std::string_view(",}#\r\n\"'[{").find(text[pos]) == std::string_view::npos) ++pos;
    std::string_view value = text.substr(start, pos - start);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
    if (pos < text.size() && std::string_view("\"'[{").find(text[pos]) != std::string_view::npos) return {};
    return value;
}

ConfigEncoding encodingOf(std::string_view text) {
    if (text.starts_with("\xff\xfe") || text.starts_with("\xfe\xff")) return ConfigEncoding::Utf16;
    const auto nuls = static_cast<std::size_t>(std::ranges::count(text, '\0'));
    if (nuls > 0 && nuls * 4 >= text.size()) return ConfigEncoding::Utf16;
    if (text.starts_with("\xef\xbb\xbf")) return ConfigEncoding::Utf8ByteOrderMark;
    return ConfigEncoding::Utf8;
}

namespace {

// The cause of a syntax fault that the encoding explains, and where such files come from; empty for UTF-8.
std::string encodingCause(ConfigEncoding encoding) {
    switch (encoding) {
        case ConfigEncoding::Utf8:
            return {};
        case ConfigEncoding::Utf8ByteOrderMark:
            return "the file begins with a byte-order mark: save it as UTF-8 without one\n"
                   "(Notepad before 2019 and PowerShell 5.1's Set-Content -Encoding UTF8 write one)\n";
        case ConfigEncoding::Utf16:
            return "the file is UTF-16 text: save it as UTF-8\n"
                   "(Notepad's \"Unicode\" and PowerShell 5.1's > write UTF-16)\n";
    }
    return {};
}

std::string explainSyntaxFault(std::string_view path, std::string_view text, const TomlSyntaxFault& fault,
                               std::size_t width) {
    const TextPlace place = placeOf(text, fault.offset);
    std::string where =
        "line " + std::to_string(place.line) + ", column " + std::to_string(place.column) + " of " + std::string(path);
    std::string head = fault.unclosedString ? "the string that begins at " + where + " has no closing quote:\n"
                                            : "the fault is at " + where + ":\n";
    return head + markedSource(text, fault.offset, width) + encodingCause(encodingOf(text));
}

std::string explainFillFault(std::string_view path, std::string_view text, const FillFault& fault, std::size_t width) {
    std::string head = fault.path + atLine(fault.place.line, path) + " is " + std::string(kindWord(fault.kind));
    if (fault.wanted == "a string") {
        const std::string_view value = fault.kind == TomlKind::Integer || fault.kind == TomlKind::Float ||
                                               fault.kind == TomlKind::Bool || fault.kind == TomlKind::Datetime
                                           ? valueTextAfterKey(text, fault.place.offset)
                                           : std::string_view{};
        head += value.empty() || fault.key.empty()
                    ? "; it must be a string"
                    : "; write it as a string: " + fault.key + " = '" + std::string(value) + "'";
    } else if (fault.wanted == "an array") {
        head += fault.kind == TomlKind::Table ? "; write its header as [[" + fault.path + "]], one for each interface"
                                              : "; it must be a list of interfaces";
    } else {
        head += "; it must be a table";
    }
    return head + "\n" + markedSource(text, fault.place.offset, width);
}

}  // namespace

std::string explainConfigFault(std::string_view path, const ConfigFault& fault, std::size_t width) {
    switch (fault.kind) {
        case ConfigFaultKind::Syntax:
            return explainSyntaxFault(path, fault.text, fault.syntax, width);
        case ConfigFaultKind::Fill:
            return explainFillFault(path, fault.text, fault.fill, width);
        case ConfigFaultKind::Unreadable:
            return explainFolderNamed(path, path);
        case ConfigFaultKind::OutOfMemory:
            return {};
    }
    return {};
}

std::string reportConfig(std::string_view path, const LoadedConfig& loaded, std::size_t width) {
    const std::size_t count = loaded.config.device.interfaces.size();
    std::string report =
        std::string(path) + ": " + std::to_string(count) + (count == 1 ? " interface" : " interfaces") + "\n";
    for (const ConfigNote& note : reviewConfig(loaded.config, loaded.sources))
        report += noteText(note, path, width) + "\n";
    return report;
}
