// Where the reader stops at a malformed line, and what the console makes of the line's bytes.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "console/bad_line.h"
#include "test_files.h"
#include "trafficlog/log_line.h"
#include "scenario/conversion.h"

namespace {

// The malformed line of checking `content` with `settings`; the configuration is not used, so nothing
// is written.
std::optional<MalformedLine> malformedIn(const std::string& content, const RunSettings& settings) {
    // Each call writes its own file named log in a fresh temporary directory, so no case sees the
    // content of another.
    TempDir dir;
    auto log = openLogSource(dir.write("log", content));
    // A log that cannot be opened gives nullopt, the same as a log that converts, and the caller's
    // ASSERT_TRUE then fails in both cases.
    if (!log) return std::nullopt;
    // With no device the conversion has nowhere to write its output. The test needs only whether
    // the conversion fails and, if it does, the malformed line that its error carries.
    auto result = convertLog({.log = **log, .device = nullptr}, settings);
    // A successful conversion yields nullopt. Otherwise the error's malformed member is returned
    // as it stands.
    if (result) return std::nullopt;
    return result.error().malformed;
}

TEST(BadLine, TheReaderKeepsWhereTheLineIsAndItsBytes) {
    const std::string good = logLine() + "\n";
    // logLine({}, 64) is a record with 64 fields, one short of the 65 that the default layout
    // demands.
    const std::string bad64 = logLine({}, 64);
    const struct {
        const char* what;
        std::string content;
        std::uint64_t offset, number;
        std::string start;
        bool lineFeed, atEnd;  // atEnd: the line is the log's last, without a line feed
    } cases[] = {
        {"a short line after good ones", "##,c\n" + good + good + bad64 + "\n" + good, 5 + 2 * good.size(), 4,
         bad64 + "\n", true, false},
        {"a half-written last line", good + "x,y", good.size(), 2, "x,y", false, true},
        {"an empty line", good + "\r\n" + good, good.size(), 2, "\r\n", true, false},
        {"too many fields on the first line", logLine({}, 66) + "\n", 0, 1, logLine({}, 66) + "\n", true, false},
    };
    // One thread, and several on blocks small enough to cut these logs.
    const RunSettings settings[] = {{}, {.threads = 3, .logBlockBytes = 100, .ignoredThreadSetting = {}}};
    // Every case runs under both settings. A reader cut into 100-byte blocks over three threads
    // must report the same offset, number and bytes as one thread does, so a place counted from a
    // block's start instead of the log's would fail here.
    for (const auto& c : cases)
        for (const RunSettings& setting : settings) {
            const auto malformed = malformedIn(c.content, setting);
            ASSERT_TRUE(malformed) << c.what;
            EXPECT_EQ(malformed->line.offset, c.offset) << c.what;
            EXPECT_EQ(malformed->number, c.number) << c.what;
            EXPECT_EQ(malformed->line.start, c.start) << c.what;
            EXPECT_EQ(malformed->line.lineFeed, c.lineFeed) << c.what;
            EXPECT_EQ(malformed->line.atEnd, c.atEnd) << c.what;
            // logHead is the log's first eight bytes whichever line is bad. substr clips it for a
            // log shorter than eight bytes.
            EXPECT_EQ(malformed->logHead, c.content.substr(0, 8)) << c.what;
        }
}

TEST(BadLine, ThePlaceCountsAcrossBlocksOfTheReader) {
    // More than one block of the reader before the bad line.
    const std::string good = logLine() + "\n";
    std::string content;
    while (content.size() < (std::size_t{9} << 20)) content += good;
    // The offset is taken before "broken" is appended, so it is exactly where the bad line begins.
    const std::size_t offset = content.size();
    content += "broken\n";
    for (std::size_t threads : {1u, 3u}) {
        const auto malformed = malformedIn(content, {.threads = threads, .logBlockBytes = 1 << 20, .ignoredThreadSetting = {}});
        ASSERT_TRUE(malformed);
        EXPECT_EQ(malformed->line.offset, offset);
        EXPECT_EQ(malformed->line.start, "broken\n");
        // Every line before the bad one is a whole copy of good, so offset divides exactly by
        // good.size(). The quotient is the count of lines before it, and adding one gives the bad
        // line's number.
        EXPECT_EQ(malformed->number, offset / good.size() + 1);
        EXPECT_EQ(malformed->logHead, content.substr(0, 8));
    }
}

// The text with a line end appended in place (GCC 12 at -O3 warns falsely about some string + "...").
std::string ended(std::string text, std::string_view end) {
    // The text is appended to the by-value parameter and then returned, which gives the same bytes
    // as logLine(...) + end.
    text += end;
    return text;
}

TEST(BadLine, FieldCountsAndCauses) {
    using C = BadLineCause;
    std::string tabs = logLine();  // 65 fields, separated by tabs
    // Once every comma becomes a tab the line holds no comma at all, so it counts as a single
    // field.
    std::ranges::replace(tabs, ',', '\t');
    // The string holds eight bytes, a UTF-16 byte-order mark and three characters each followed by
    // a NUL. The length is given so that the embedded NUL bytes stay in the string. Its one comma
    // makes two fields.
    const std::string utf16("\xff\xfe#\0#\0,\0", 8);
    // head is the log's first bytes. fields is the count that diagnoseBadLine finds, and atLeast
    // is set when the kept bytes end before the line does. causes lists, in order, every cause it
    // names.
    const struct {
        const char* what;
        std::string head;
        std::uint64_t offset;
        std::string start;
        bool lineFeed, atEnd;
        std::size_t fields;
        bool atLeast;
        std::vector<BadLineCause> causes;
    } cases[] = {
        {"64 fields", "", 9, ended(logLine({}, 64), "\n"), true, false, 64, false, {C::AnyLayoutReads}},
        {"CRLF line end is no field", "", 9, ended(logLine({}, 64), "\r\n"), true, false, 64, false, {C::AnyLayoutReads}},
        {"46 fields, the oldest layout", "", 9, ended(logLine({}, 46), "\n"), true, false, 46, false, {C::AnyLayoutReads}},
        {"45 fields: no layout reads it", "", 9, ended(logLine({}, 45), "\n"), true, false, 45, false, {}},
        {"another type of 64 fields, which --any-layout only passes over", "", 9,
         ended(logLine({{3, "THREAT"}}, 64), "\n"), true, false, 64, false, {}},
        {"tab-separated", "", 0, ended(tabs, "\n"), true, true, 1, false, {C::TabSeparated}},
        {"byte-order mark before a comment",
         "\xef\xbb\xbf##",
         0,
         "\xef\xbb\xbf##,x\n",
         true,
         true,
         2,
         false,
         {C::ByteOrderMark}},
        {"UTF-16 by its mark", utf16, 0, ended(utf16, "\n"), true, true, 2, false, {C::Utf16}},
        {"UTF-16 without a mark, by its NUL bytes",
         "",
         70,
         std::string("a\0b\0,\0c\0\n", 9),
         true,
         true,
         2,
         false,
         {C::Utf16}},
        {"a last line that runs into NUL bytes to the end, as a crash leaves a log", "", 70,
         std::string("1,2026/12/01,TRAF\0\0\0\0\0\0\0\0", 25), false, true, 3, false, {C::EndsInNul}},
        {"nothing but NUL bytes to the end", "", 70, std::string(300, '\0'), false, true, 1, false, {C::EndsInNul}},
        {"NUL bytes with a line feed after them: no end of the file", "", 70, std::string(300, '\0') + "\n", true,
         false, 1, false, {C::Utf16}},
        {"gzip", "\x1f\x8b\x08", 0, std::string("\x1f\x8b\x08\0\t,\n", 7), true, false, 2, false, {C::Compressed}},
        {"quotes and one field too many",
         "",
         5,
         ended(logLine({{10, "\"a,b\""}}), "\n"),
         true,
         true,
         66,
         false,
         {C::QuotedComma, C::AnyLayoutReads}},
        {"a quoted field without commas in a longer line: the quotes are not the cause",
         "",
         5,
         ended(logLine({{70, "\" \""}}, 78), "\n"),
         true,
         true,
         78,
         false,
         {C::AnyLayoutReads}},
        {"quotes that leave 66 fields when taken as one",
         "",
         5,
         ended(logLine({{10, "\"a,b\""}}, 67), "\n"),
         true,
         true,
         68,
         false,
         {C::AnyLayoutReads}},
        {"quotes with the right count elsewhere: not the cause", "", 5, "\"a\",b\n", true, true, 2, false, {}},
        {"too few fields, each quoted: --any-layout passes it over, having no type", "", 5,
         "\"a\",,\"TRAFFIC\"\r\n", true, true, 3, false, {C::QuotedFields, C::AnyLayoutReads}},
        {"a spreadsheet's header row, which --any-layout passes over", "", 5, "\"Domain\",\"Receive Time\",\"a\",\"Type\"\n",
         true, true, 4, false, {C::QuotedFields, C::AnyLayoutReads}},
        {"a byte-order mark at the file's start, a later line bad", "\xef\xbb\xbf#", 90, "a,b\n", true, true, 2, false, {}},
        {"a last line cut short", "", 5, "a,b,c", false, true, 3, false, {C::NoLineFeed}},
        {"a last line with too many fields is not cut short", "", 5, logLine({}, 66), false, true, 66, false,
         {C::AnyLayoutReads}},
        {"an empty line", "", 5, "\n", true, true, 1, false, {C::EmptyLine}},
        {"more than was kept, reading not ended",
         "",
         5,
         std::string(kBadLineKept, ','),
         false,
         false,
         kBadLineKept + 1,
         true,
         {}},
    };
    // The cases hand diagnoseBadLine the bytes without reading a log, so offset and head decide
    // whether the line is the file's first. A byte-order mark at offset 0 is the cause, but one in
    // the head of a line at offset 90 is not. The last case passes kBadLineKept commas with
    // neither a line feed nor the file's end, so kBadLineKept + 1 fields is only a lower bound and
    // atLeast is set.
    for (const auto& c : cases) {
        const BadLineFacts facts = diagnoseBadLine(c.head, BadLine{c.offset, c.start, c.lineFeed, c.atEnd});
        EXPECT_EQ(facts.fields, c.fields) << c.what;
        EXPECT_EQ(facts.atLeast, c.atLeast) << c.what;
        EXPECT_EQ(facts.causes, c.causes) << c.what;
    }
}

TEST(BadLine, CompressedFormatsByTheirMagicBytes) {
    const struct {
        std::string head;
        std::string_view name;
    } cases[] = {
        {"\x1f\x8b\x08\x00", "gzip"},
        {"PK\x03\x04\x14\x00", "zip"},
        {"BZh91AY", "bzip2"},
        {std::string("\xfd"
                     "7zXZ\0\0",
                     7),
         "xz"},
        {"\x28\xb5\x2f\xfd\x24", "zstd"},
        {"PK,x", ""},
        {"\x1f", ""},
        {"date,time", ""},
    };
    // Each format is recognised by its first bytes alone. "PK,x" differs from the zip signature at
    // its third byte, and a lone 0x1f is too short to be gzip, so both get the empty name, as
    // plain text does.
    for (const auto& c : cases) EXPECT_EQ(compressionOf(c.head), c.name) << c.head;
}

// An empty last line is a line feed too many at the end: the cause says how to cut exactly its bytes.
TEST(BadLine, AnEmptyLastLineIsRemovedByACommand) {
    // Only an empty last line gets the truncate commands, and the byte count equals its length: 1
    // for "\n", 2 for "\r\n". The path's apostrophe is written as '\'' inside POSIX single quotes
    // and as '' inside PowerShell's.
    const struct {
        std::string start;
        bool lastLine;
        std::string_view cause;
    } cases[] = {
        {"\n", true,
         "the last line is empty: remove it with\n"
         "  truncate -s -1 'it'\\''s.log'  (a POSIX shell)\n"
         "  $f = [IO.File]::Open((Resolve-Path -LiteralPath 'it''s.log').ProviderPath, 'Open'); "
         "$f.SetLength($f.Length - 1); $f.Close()  (PowerShell; from cmd, start powershell first)\n"},
        {"\r\n", true, "truncate -s -2 "},
        {"\n", false, "the line is empty: remove empty lines\n"},
    };
    for (const auto& c : cases) {
        // The MalformedLine is the bad line, line number 7 and an empty log head. c.lastLine fills
        // BadLine's fifth member, after offset, start, lineFeed and atEnd.
        const MalformedLine malformed{BadLine{40, c.start, true, false, c.lastLine}, 7, ""};
        const std::string text = explainBadLine("it's.log", malformed, 100);
        EXPECT_NE(text.find(c.cause), std::string::npos) << text;
    }
}

// The one-line cause that the listing of malformed lines gives, for each kind of fault and layout.
TEST(BadLine, OneLineCauses) {
    // Field 10 holds "a,b" in quotes. Split at that comma, the 65-field line reads as 66 fields,
    // so the quotes become the cause.
    const std::string quotedComma = logLine({{10, "\"a,b\""}});
    const struct {
        std::string line;
        LineLayout layout;
        std::string_view cause;
    } cases[] = {
        {logLine({}, 64), LineLayout::SixtyFiveFields, "a line must have 65; --any-layout reads this layout"},
        {logLine({}, 46), LineLayout::SixtyFiveFields, "a line must have 65; --any-layout reads this layout"},
        {logLine({}, 45), LineLayout::SixtyFiveFields, "a line must have exactly 65"},
        {quotedComma, LineLayout::SixtyFiveFields,
         "commas inside double quotes split fields; --any-layout reads quoted fields as one"},
        {logLine({{70, "\" \""}}, 78), LineLayout::SixtyFiveFields, "a line must have 65; --any-layout reads this layout"},
        {"", LineLayout::SixtyFiveFields, "the line is empty"},
        {logLine({}, 45), LineLayout::AnyLayout, "a traffic line needs at least 46"},
        {logLine({{12, "\"a,\"\"b"}}), LineLayout::AnyLayout,
         "the double quote that opens field 13 at byte 44 is not closed by the line's end"},
        {"", LineLayout::AnyLayout, "the line is empty"},
    };
    // lineFault finds the fault under the layout, and malformedLineCause turns it into one line.
    // Under the default layout, 64 and 46 fields lie within what --any-layout reads, while 45 lies
    // below its minimum of 46. The unclosed quote in field 13 is placed at byte 44 of the line.
    for (const auto& c : cases) EXPECT_EQ(malformedLineCause(lineFault(c.line, c.layout), c.layout), c.cause) << c.line;
}

// What the terminal says of a line that one layout refuses: the default points to --any-layout with the
// command when that reads the line; --any-layout names the count it needs, or where a quote opened.
TEST(BadLine, ExplanationsOfEachLayout) {
    // The same 78-field line is checked three times for different parts of the text: the field
    // count, the --any-layout command with a Windows path in double quotes, and a path holding $
    // given in single quotes.
    const struct {
        std::string line;
        LineLayout layout;
        std::string path;
        std::string_view said;
    } cases[] = {
        {logLine({}, 78), LineLayout::SixtyFiveFields, "C:\\logs\\t.log",
         "t.log, line 7: 78 fields, where a line must have 65\n"},
        {logLine({}, 78), LineLayout::SixtyFiveFields, "C:\\logs\\t.log",
         "\n--any-layout reads logs in this layout: log2scenario --any-layout -f \"C:\\logs\\t.log\" (with the run's "
         "other options)\n"},
        {logLine({}, 78), LineLayout::SixtyFiveFields, "a$b.log", "-f 'a$b.log' (with"},
        {logLine({}, 45), LineLayout::AnyLayout, "t.log", "t.log, line 7: 45 fields, where a traffic line needs at least 46\n"},
        {logLine({{2, "\"open"}}), LineLayout::AnyLayout, "t.log",
         "t.log, line 7: the double quote that opens field 3 at byte 7 is not closed by the line's end\n"},
    };
    for (const auto& c : cases) {
        // The refusing layout is carried in the BadLine itself, after a zero sixth member. That is
        // how explainBadLine knows which layout refused the line.
        const MalformedLine malformed{BadLine{40, c.line + "\n", true, false, false, 0, c.layout}, 7, ""};
        const std::string text = explainBadLine(c.path, malformed, 100);
        EXPECT_NE(text.find(c.said), std::string::npos) << text;
    }
    // Neither the quote hint nor the pointer when --any-layout refused the line itself.
    const MalformedLine refused{BadLine{40, logLine({{10, "\"a,b\""}}, 45) + "\n", true, false, false, 0, LineLayout::AnyLayout}, 7, ""};
    const std::string text = explainBadLine("t.log", refused, 100);
    EXPECT_EQ(text.find("--any-layout"), std::string::npos) << text;
    EXPECT_EQ(text.find("double quotes"), std::string::npos) << text;
}

// The way on, told where it applies: past a refused line once lines before it were read, and to
// --any-layout only for a line of another layout, not for one damaged among records of the log's own.
TEST(BadLine, TheWayOnPastARefusedLine) {
    constexpr std::string_view kSkip = "--skip-bad-lines passes such lines over, and --check lists them all\n";
    constexpr std::string_view kAny = "--any-layout reads logs in this layout";
    // number is the bad line's number and recordsBefore the count of records read before it. skip
    // says whether the --skip-bad-lines hint must appear, and any whether the --any-layout pointer
    // must.
    const struct {
        const char* what;
        std::string line;
        LineLayout layout;
        std::uint64_t number, recordsBefore;
        bool skip, any;
    } cases[] = {
        {"the first line, another layout", logLine({}, 78), LineLayout::SixtyFiveFields, 1, 0, false, true},
        {"64 fields before any record", logLine({}, 64), LineLayout::SixtyFiveFields, 4, 0, true, true},
        {"64 fields among records: damage", logLine({}, 64), LineLayout::SixtyFiveFields, 9, 8, true, false},
        {"120 fields among records: a newer firmware's", logLine({}, 120), LineLayout::SixtyFiveFields, 9, 8, true, true},
        {"46 fields among records: the oldest firmware's", logLine({}, 46), LineLayout::SixtyFiveFields, 9, 8, true, true},
        {"79 fields among records: newer firmware's", logLine({}, 79), LineLayout::SixtyFiveFields, 9, 8, true, true},
        {"66 fields among records: damage", logLine({}, 66), LineLayout::SixtyFiveFields, 9, 8, true, false},
        {"50 fields among records: damage", logLine({}, 50), LineLayout::SixtyFiveFields, 9, 8, true, false},
        {"refused by --any-layout after other lines", logLine({}, 45), LineLayout::AnyLayout, 3, 2, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // recordsBefore is the MalformedLine's fourth member, following the empty log head.
        const MalformedLine malformed{BadLine{40, c.line + "\n", true, false, false, 0, c.layout}, c.number, "",
                                      c.recordsBefore};
        const std::string text = explainBadLine("t.log", malformed, 100);
        EXPECT_EQ(text.find(kSkip) != std::string::npos, c.skip) << text;
        EXPECT_EQ(text.find(kAny) != std::string::npos, c.any) << text;
    }
}

// A suspect line is told by what sets it apart, without its number.
TEST(BadLine, SuspectLineCauses) {
    const struct {
        SuspectLine line;
        std::size_t logFields;
        std::string_view cause;
    } cases[] = {
        {{7, 50, 0, ""}, 46, "50 fields where the log's traffic lines have 46"},
        {{7, 46, 24, "LOG-Default"}, 46, "field 24 (source port) is `LOG-Default`"},
        {{7, 46, 27, "x"}, 46, "field 27 (NAT destination port) is `x`"},
        {{7, 50, 25, "217"}, 46, "50 fields where the log's traffic lines have 46; field 25 (destination port) is `217`"},
        {{7, 46, 26, "a\x1b"}, 46, "field 26 (NAT source port) is `a\\x1b`"},
    };
    // The cause joins its parts with "; ": first a field count unlike logFields, then the odd
    // field by its number and name. A position of 0 names no field. Control bytes in the value are
    // escaped, as "a\x1b" shows.
    for (const auto& c : cases) EXPECT_EQ(suspectLineCause(c.line, c.logFields), c.cause);
}

}  // namespace
