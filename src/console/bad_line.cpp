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

// The path as one word of cmd, PowerShell and a POSIX shell alike, where it can be; else as a POSIX word.
std::string pathWord(std::string_view path) {
    if (path.find_first_of("\"$`%!") != std::string_view::npos || path.ends_with('\\')) return quotedFor(path, "'\\''");
    std::string word = "\"";  // appended, not "..." + ...: GCC 12 -O3 warns falsely (-Wrestrict)
    return word.append(path).append("\"");
}

// "field 12 at byte 230", both counted from 1, of an unclosed quote.
std::string unclosedText(const LineFault& fault) {
    std::string text = "the double quote that opens field ";
    return text.append(std::to_string(fault.unclosedField + 1))
        .append(" at byte ")
        .append(std::to_string(fault.unclosedQuote + 1))
        .append(" is not closed by the line's end");
}

bool quotesSplitFields(const LineFault& fault, LineLayout layout) {
    return layout == LineLayout::SixtyFiveFields && fault.unclosedQuote == std::string_view::npos &&
           fault.fields != kLogFieldCount && fault.fieldsQuotedAsOne == kLogFieldCount;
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
        case BadLineCause::AnyLayoutReads:  // a traffic line, or a spreadsheet's line it passes over
            return "--any-layout reads logs in this layout: log2scenario --any-layout -f " + pathWord(path) +
                   " (with the run's other options)";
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
    facts.fault = lineFault(text, line.layout);
    const auto commas = static_cast<std::size_t>(std::ranges::count(text, ','));
    const auto tabs = static_cast<std::size_t>(std::ranges::count(text, '\t'));
    facts.fields = facts.fault.fields;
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
    const bool defaultLayout = line.layout == LineLayout::SixtyFiveFields;
    if (text.starts_with("\xef\xbb\xbf")) facts.causes.push_back(BadLineCause::ByteOrderMark);
    if (tabs > commas) facts.causes.push_back(BadLineCause::TabSeparated);
    if (quotesSplitFields(facts.fault, line.layout) && !facts.atLeast) facts.causes.push_back(BadLineCause::QuotedComma);
    if (defaultLayout && facts.fields < kLogFieldCount && everyFieldQuoted(text))
        facts.causes.push_back(BadLineCause::QuotedFields);
    const bool cutShort = line.atEnd && !line.lineFeed && facts.fields < facts.fault.fieldsNeeded;
    if (cutShort) facts.causes.push_back(BadLineCause::NoLineFeed);
    if (text.empty()) facts.causes.push_back(line.lastLine ? BadLineCause::EmptyLastLine : BadLineCause::EmptyLine);
    // Not for a line only partly in memory, which may still go wrong further on, nor for one cut short; for
    // another type only when it is a spreadsheet's line, which tells the layout.
    const bool spreadsheetLine = std::ranges::find(facts.causes, BadLineCause::QuotedFields) != facts.causes.end();
    const bool anyLayoutTakes = facts.fault.anyLayoutReads || (facts.fault.anyLayoutPassesOver && spreadsheetLine);
    if (defaultLayout && anyLayoutTakes && !facts.atLeast && !cutShort)
        facts.causes.push_back(BadLineCause::AnyLayoutReads);
    return facts;
}

std::string malformedLineCause(const LineFault& fault, LineLayout layout) {
    if (fault.empty) return "the line is empty";
    if (layout == LineLayout::AnyLayout) {
        if (fault.unclosedQuote != std::string_view::npos) return unclosedText(fault);
        return std::string("a traffic line needs at least ").append(std::to_string(fault.fieldsNeeded));
    }
    if (quotesSplitFields(fault, layout))
        return "commas inside double quotes split fields; --any-layout reads quoted fields as one";
    if (fault.anyLayoutReads) return "a line must have 65; --any-layout reads this layout";
    return "a line must have exactly 65";
}

std::string explainBadLine(std::string_view path, const MalformedLine& malformed, std::size_t width) {
    const BadLine& line = malformed.line;
    const BadLineFacts facts = diagnoseBadLine(malformed.logHead, line);
    std::string text(path);
    text += ", line " + std::to_string(malformed.number) + ": ";
    const std::string fields = std::string(facts.atLeast ? "at least " : "") + std::to_string(facts.fields) +
                               (facts.fields == 1 ? " field" : " fields");
    if (line.layout == LineLayout::SixtyFiveFields)
        text += fields + ", where a line must have " + std::to_string(kLogFieldCount) + "\n";
    else if (facts.fault.unclosedQuote != std::string_view::npos && !facts.atLeast)
        text += unclosedText(facts.fault) + "\n";
    else
        text += fields + ", where a traffic line needs at least " + std::to_string(facts.fault.fieldsNeeded) + "\n";
    constexpr std::string_view kIndent = "  ";
    const std::size_t room = width > kIndent.size() + 1 ? width - kIndent.size() - 1 : 1;
    if (!lineText(line).empty())
        text += std::string(kIndent) + cutToWidth(escapeForConsole(lineText(line).substr(0, width * 4)), room) + "\n";
    for (BadLineCause cause : facts.causes) text += causeText(cause, facts.compression, path, line) + "\n";
    return text;
}

// Stands in until the reader finds suspect lines; the reader's own text replaces it.
std::string suspectLineCause(const SuspectLine& line, std::size_t logFields) {
    return std::to_string(line.fields) + " fields where the log's traffic lines have " + std::to_string(logFields);
}
