/*
 * Builds the console text for a configuration that failed to load and the report on one that
 * loaded. explainConfigFault picks the text by the fault's kind. A syntax fault gets its line and
 * column, the source line with a marker under it, a cause drawn from the file's encoding, and a
 * swap hint when the text's start looks like a traffic log. A fill fault names the kind found and
 * how to write the value, and a file too large to be a configuration also gets the swap hint.
 * reportConfig counts the interfaces and lists the review's notes, showing at most kShownOfAKind
 * of each run of one kind and counting the rest; all texts are kept to the console width passed
 * in.
 */
#include "console/config_console.h"

#include <algorithm>

#include "base/text_encoding.h"
#include "console/excerpt.h"
#include "console/amounts.h"
#include "console/folder_named.h"
#include "deviceconfig/config_review.h"
#include "platform/platform.h"
#include "trafficlog/block_lines.h"

namespace {

constexpr std::string_view kIndent = "  ";

// `start` is where the line begins in the whole text, so subtracting it from an offset gives the
// byte position within the line.
struct LineSpan {
    std::size_t start = 0;
    std::string_view text;  // without its line end
};

LineSpan lineAround(std::string_view text, std::size_t offset) {
    if (offset > text.size()) offset = text.size();
    // At offset 0 the search is skipped: offset - 1 would wrap to npos, and rfind would then find
    // the text's last line feed. With "a\nbc" and offset 3, rfind from 2 finds the feed at 1, so
    // the line is "bc" starting at 2.
    const std::size_t feed = offset == 0 ? std::string_view::npos : text.rfind('\n', offset - 1);
    const std::size_t start = feed == std::string_view::npos ? 0 : feed + 1;
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    // A CRLF file's carriage return is cut off here, so it is neither shown nor counted in the
    // marked line.
    if (line.ends_with('\r')) line.remove_suffix(1);
    return {start, line};
}

// The line at `offset` and a marker under it, indented.
std::string markedSource(std::string_view text, std::size_t offset, std::size_t width) {
    const LineSpan line = lineAround(text, offset);
    // The room left after the indent and one more column, at least 1: a width of 80 gives 77, and
    // any width of 3 or less gives 1.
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
    // At most width * 4 bytes are escaped, so a very long value is never escaped whole; the result
    // is then cut to half the width. A width of 80 escapes at most 320 bytes and shows 40 columns.
    out += cutToWidth(escapeForConsole(value.substr(0, width * 4)), width / 2);
    out += '\'';
    return out;
}

std::string noteText(const ConfigNote& note, std::string_view path, std::size_t width) {
    switch (note.kind) {
        case ConfigNoteKind::UnusedKey:
            // An empty hint means no near name was found, so no question is added.
            return note.subject + atLine(note.line, path) + " is not used" +
                   (note.hint.empty() ? "" : "; did you mean " + note.hint + "?");
        case ConfigNoteKind::NoInterface:
            return std::string(path) + " defines no interface: every row will say \"Undefined\"";
        case ConfigNoteKind::SameAddress:
        case ConfigNoteKind::SameName:
            // Both kinds share one text; the interfaces are named by their numbers, the earlier
            // one first, with the file lines of both.
            return "interfaces " + std::to_string(note.earlier) + " and " + std::to_string(note.interface) +
                   " have the same " + (note.kind == ConfigNoteKind::SameName ? "name " : "address ") +
                   shown(note.subject, width) + " (lines " + std::to_string(note.earlierLine) + " and " +
                   std::to_string(note.line) + " of " + std::string(path) + ")";
        case ConfigNoteKind::BlankAtEnds:
            return note.subject + atLine(note.line, path) + " begins or ends with a blank: " + shown(note.hint, width);
    }
    return {};
}

constexpr std::size_t kShownOfAKind = 10;

// The line that counts the notes of a kind past those shown.
std::string moreOfAKind(ConfigNoteKind kind, std::size_t more, std::string_view path) {
    // The count comes first, and each kind picks the singular or plural word from `more`: "and 1
    // more key", "and 3 more keys".
    const std::string count = "and " + countText(more) + " more ";
    switch (kind) {
        case ConfigNoteKind::UnusedKey:
            return count + (more == 1 ? "key" : "keys") + " of " + std::string(path) + " not used";
        case ConfigNoteKind::BlankAtEnds:
            return count + (more == 1 ? "value" : "values") + " of " + std::string(path) + " that begin or end with a blank";
        case ConfigNoteKind::SameName:
        case ConfigNoteKind::SameAddress:
            return count + (more == 1 ? "interface" : "interfaces") + " with the same " +
                   (kind == ConfigNoteKind::SameName ? "name" : "address") + " as an earlier one";
        case ConfigNoteKind::NoInterface:
            break;
    }
    return {};
}

}  // namespace

TextPlace placeOf(std::string_view text, std::size_t offset) {
    if (offset > text.size()) offset = text.size();
    TextPlace place;
    std::size_t lineStart = 0;
    // Only line feeds before the offset are counted, so an offset that sits on a line feed stays
    // on the line that feed ends.
    for (std::size_t i = 0; i < offset; ++i) {
        if (text[i] == '\n') {
            ++place.line;
            lineStart = i + 1;
        }
    }
    // The column is one more than what charactersOf gives for the line's bytes before the offset,
    // so a fault at the line's start is in column 1.
    place.column = charactersOf(text.substr(lineStart, offset - lineStart)) + 1;
    return place;
}

namespace {

// The cause of a syntax fault that the encoding explains, and where such files come from; empty for UTF-8.
std::string encodingCause(TextEncoding encoding) {
    // An empty text for plain UTF-8 leaves the syntax fault's text as it is.
    switch (encoding) {
        case TextEncoding::Utf8:
            return {};
        case TextEncoding::Utf8ByteOrderMark:
            return "the file begins with a byte-order mark: save it as UTF-8 without one\n"
                   "(Notepad before 2019 and PowerShell 5.1's Set-Content -Encoding UTF8 write one)\n";
        case TextEncoding::Utf16:
            return "the file is UTF-16 text: save it as UTF-8\n"
                   "(Notepad's \"Unicode\" and PowerShell 5.1's > write UTF-16)\n";
        case TextEncoding::EndsInNul:
            return "the file ends in NUL bytes: was it cut short by a crash?\n";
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
    // Passing true treats the text's end as the file's end, so two or more NUL bytes at the end
    // with none before them read as EndsInNul rather than UTF-16.
    return head + markedSource(text, fault.offset, width) + encodingCause(encodingOf(text, true));
}

std::string explainFillFault(std::string_view path, std::string_view text, const FillFault& fault, std::size_t width) {
    std::string head = fault.path + atLine(fault.place.line, path) + " is " + std::string(kindWord(fault.kind));
    if (fault.wanted == FillFault::Wanted::String) {
        // A value of one line, written as the file writes it, becomes the string to write instead.
        const bool oneLine = fault.kind == TomlKind::Integer || fault.kind == TomlKind::Float ||
                             fault.kind == TomlKind::Bool || fault.kind == TomlKind::Datetime;
        const std::string_view value =
            oneLine ? std::string_view(text).substr(fault.written.offset, fault.written.size) : std::string_view{};
        head += value.empty() || fault.key.empty()
                    ? "; it must be a string"
                    : "; write it as a string: " + fault.key + " = '" + std::string(value) + "'";
    } else if (fault.wanted == FillFault::Wanted::Array) {
        // A table where a list of interfaces is wanted is a single [...] header, so the text shows
        // the [[...]] header that makes a list.
        head += fault.kind == TomlKind::Table ? "; write its header as [[" + fault.path + "]], one for each interface"
                                              : "; it must be a list of interfaces";
    } else {
        head += "; it must be a table";
    }
    return head + "\n" + markedSource(text, fault.place.offset, width);
}

// The line that asks whether the log was named as the configuration: `what` says why it seems so.
std::string swapHint(std::string_view path, std::string_view what) {
    return std::string(path).append(what).append(": are -f and -c swapped? (log2scenario -f LOG -c CONFIG)\n");
}

// The fields of the first of the text's first lines that has as many as a traffic log's lines have at
// the least (kAnyLayoutFieldsNeeded): a log begins with a comment or two; 0 when none has.
std::size_t logLikeFields(std::string_view text) {
    // At most four lines are looked at, since a log may begin with a comment or two; a line's
    // fields are its commas plus one, so 64 commas count as 65 fields.
    for (int line = 0; line < 4 && !text.empty(); ++line) {
        const std::string_view first = text.substr(0, text.find('\n'));
        const auto fields = static_cast<std::size_t>(std::ranges::count(first, ',')) + 1;
        if (fields >= kAnyLayoutFieldsNeeded) return fields;
        // The min keeps a last line without a line feed from removing past the text's end, which
        // ends the loop.
        text.remove_prefix(std::min(text.size(), first.size() + 1));
    }
    return 0;
}

}  // namespace

std::string explainConfigFault(std::string_view path, const ConfigFault& fault, std::size_t width) {
    switch (fault.kind) {
        case ConfigFaultKind::Syntax: {
            std::string text = explainSyntaxFault(path, fault.text, fault.syntax, width);
            // A nonzero field count is the sign that the file was a log, so the swap hint follows
            // the marked source.
            if (const std::size_t fields = logLikeFields(fault.text))
                text += swapHint(path, " looks like a traffic log (a line of its start has " + std::to_string(fields) +
                                           " comma-separated fields)");
            return text;
        }
        case ConfigFaultKind::Fill:
            return explainFillFault(path, fault.text, fault.fill, width);
        case ConfigFaultKind::Unreadable:
            // Ties the number written in the message below to the limit, so changing the limit
            // breaks the build until the text is changed too.
            static_assert(kMostConfigBytes == 16 << 20, "the text names the limit");
            if (isTooLargeForConfig(fault.readError))
                return swapHint(path, " is larger than 16 MiB, more than any device's configuration");
            return explainFolderNamed(path, path);
        case ConfigFaultKind::OutOfMemory:
            // Out of memory gets no text here.
            return {};
    }
    return {};
}

std::string reportConfig(std::string_view path, const LoadedConfig& loaded, std::size_t width) {
    const std::size_t count = loaded.config.device.interfaces.size();
    std::string report =
        std::string(path) + ": " + std::to_string(count) + (count == 1 ? " interface" : " interfaces") + "\n";
    // A file of a hundred thousand interfaces that share a name would print as many lines: each kind of
    // note is shown kShownOfAKind times, then counted.
    const std::vector<ConfigNote> notes = reviewConfig(loaded.config, loaded.sources);
    // Notes are grouped by runs of one kind: `end` stops at the first note of another kind, so a
    // kind split over two runs is shown and counted once for each run.
    for (std::size_t i = 0; i < notes.size();) {
        std::size_t end = i;
        while (end < notes.size() && notes[end].kind == notes[i].kind) ++end;
        // With 13 UnusedKey notes in a row, notes i to i + 9 are printed here and the last three
        // only counted.
        for (std::size_t k = i; k < std::min(end, i + kShownOfAKind); ++k) report += noteText(notes[k], path, width) + "\n";
        // Thirteen notes give 13 - 10 = 3, hence "and 3 more keys of PATH not used".
        if (end - i > kShownOfAKind) report += moreOfAKind(notes[i].kind, end - i - kShownOfAKind, path) + "\n";
        i = end;
    }
    return report;
}
