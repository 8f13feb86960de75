#include "console/bad_line.h"

#include <algorithm>

#include "base/text_encoding.h"
#include "console/excerpt.h"
#include "trafficlog/field_split.h"
#include "trafficlog/log_formats.h"

namespace {

// The line without its line end, as the reader judged it.
std::string_view lineText(const BadLine& line) {
    std::string_view text = line.start;
    if (line.lineFeed) {
        text.remove_suffix(1);
        if (text.ends_with('\r')) text.remove_suffix(1);
    }
    return text;
}

// Every field that is not empty is in double quotes, as a spreadsheet saves a line.
bool everyFieldQuoted(std::string_view text) {
    bool quoted = false;
    for (std::size_t start = 0; start <= text.size();) {
        const std::size_t end = std::min(text.find(',', start), text.size());
        const std::string_view field = text.substr(start, end - start);
        if (!field.empty()) {
            if (field.size() < 2 || field.front() != '"' || field.back() != '"') return false;
            quoted = true;
        }
        start = end + 1;
    }
    return quoted;
}

// The path as one word of a POSIX shell and of PowerShell: in single quotes, a quote inside written as
// the shell wants it.
std::string quotedFor(std::string_view path, std::string_view quoteInside) {
    std::string word = "'";
    for (char c : path) {
        if (c == '\'')
            word += quoteInside;
        else
            word += c;
    }
    return word + "'";
}

// Two commands that cut the empty line's bytes off the end of the log, in place.
std::string removeLastLine(std::string_view path, std::size_t bytes) {
    const std::string count = std::to_string(bytes);
    return "the last line is empty: remove it with\n  truncate -s -" + count + " " + quotedFor(path, "'\\''") +
           "  (a POSIX shell)\n  $f = [IO.File]::Open((Resolve-Path -LiteralPath " + quotedFor(path, "''") +
           ").ProviderPath, 'Open'); $f.SetLength($f.Length - " + count + "); $f.Close()  (PowerShell; from cmd, start powershell first)";
}

std::string causeText(BadLineCause cause, std::string_view compression, std::string_view path, const BadLine& line) {
    switch (cause) {
        case BadLineCause::Compressed:
            return "the file is compressed (" + std::string(compression) + "): unpack it first";
        case BadLineCause::Utf16:
            return "the file is UTF-16 text: save it as UTF-8";
        case BadLineCause::EndsInNul:
            return "the file ends in NUL bytes: was it cut short by a crash?";
        case BadLineCause::ByteOrderMark:
            return "the line begins with a byte-order mark: save the log without it";
        case BadLineCause::TabSeparated:
            return "the fields are separated by tabs: the log must be comma-separated";
        case BadLineCause::QuotedComma:
            return "the line holds double quotes: a comma inside quotes separates fields too";
        case BadLineCause::NoLineFeed:
            return "the last line has no line feed: is the log still being written?";
        case BadLineCause::QuotedFields:
            return "the fields are in double quotes: the log was saved with quotes around its fields, as a "
                   "spreadsheet saves it; convert the log as the firewall exported it";
        case BadLineCause::EmptyLine:
            return "the line is empty: remove empty lines";
        case BadLineCause::EmptyLastLine:
            return removeLastLine(path, line.start.size());
    }
    return {};
}

}  // namespace

std::string_view compressionOf(std::string_view head) {
    const LogFormat* format = logFormatOf(head);
    return format != nullptr ? format->name : std::string_view{};
}

BadLineFacts diagnoseBadLine(std::string_view fileHead, const BadLine& line) {
    const std::string_view text = lineText(line);
    BadLineFacts facts;
    const auto commas = static_cast<std::size_t>(std::ranges::count(text, ','));
    const auto tabs = static_cast<std::size_t>(std::ranges::count(text, '\t'));
    facts.fields = commas + 1;
    facts.atLeast = !line.lineFeed && !(line.atEnd && line.start.size() < kBadLineKept);

    facts.compression = compressionOf(fileHead);
    if (!facts.compression.empty()) {
        facts.causes.push_back(BadLineCause::Compressed);
        return facts;  // the rest would only describe the compressed bytes
    }
    // NUL bytes to the end of the log: only a last line without its line feed reaches that end.
    const TextEncoding encoding = encodingOf(text, line.atEnd && !line.lineFeed);
    if (encoding == TextEncoding::EndsInNul) {
        facts.causes.push_back(BadLineCause::EndsInNul);
        return facts;
    }
    if (beginsWithUtf16Mark(fileHead) || encoding == TextEncoding::Utf16) {
        facts.causes.push_back(BadLineCause::Utf16);
        return facts;
    }
    if (text.starts_with("\xef\xbb\xbf")) facts.causes.push_back(BadLineCause::ByteOrderMark);
    if (tabs > commas) facts.causes.push_back(BadLineCause::TabSeparated);
    if (facts.fields > kLogFieldCount && text.find('"') != std::string_view::npos)
        facts.causes.push_back(BadLineCause::QuotedComma);
    if (facts.fields < kLogFieldCount && everyFieldQuoted(text)) facts.causes.push_back(BadLineCause::QuotedFields);
    if (line.atEnd && !line.lineFeed && facts.fields < kLogFieldCount) facts.causes.push_back(BadLineCause::NoLineFeed);
    if (text.empty()) facts.causes.push_back(line.lastLine ? BadLineCause::EmptyLastLine : BadLineCause::EmptyLine);
    return facts;
}

std::string explainBadLine(std::string_view path, const MalformedLine& malformed, std::size_t width) {
    const BadLine& line = malformed.line;
    const BadLineFacts facts = diagnoseBadLine(malformed.logHead, line);
    std::string text(path);
    text += ", line " + std::to_string(malformed.number);
    text += ": " + std::string(facts.atLeast ? "at least " : "") + std::to_string(facts.fields) +
            (facts.fields == 1 ? " field" : " fields") + ", where a line must have " + std::to_string(kLogFieldCount) +
            "\n";
    constexpr std::string_view kIndent = "  ";
    const std::size_t room = width > kIndent.size() + 1 ? width - kIndent.size() - 1 : 1;
    if (!lineText(line).empty())
        text += std::string(kIndent) + cutToWidth(escapeForConsole(lineText(line).substr(0, width * 4)), room) + "\n";
    for (BadLineCause cause : facts.causes) text += causeText(cause, facts.compression, path, line) + "\n";
    return text;
}
