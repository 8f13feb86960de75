#include <gtest/gtest.h>

#include "trafficlog/log_line.h"
#include "trafficlog/read_records.h"

namespace {

constexpr LineRules kAnyLayout{LineLayout::AnyLayout};

std::vector<std::string> sources(const ReadRecords& read) {
    std::vector<std::string> out;
    for (const OwnedRecord& r : read.records) out.emplace_back(r.field(&ScenarioLine::srcip));
    return out;
}

// Every field in double quotes, as a spreadsheet saves a line (a quote inside doubled).
std::string quoteAll(const std::string& line) {
    std::string out = "\"";
    for (char c : line) {
        if (c == ',')
            out += "\",\"";
        else if (c == '"')
            out += "\"\"";
        else
            out += c;
    }
    return out + "\"";
}

// A traffic line of a newer firmware, 78 fields, written for these tests: its destination has a NAT
// address (field 10), and two of the appended fields are quoted, one with a comma inside.
const std::string kNewerLine =
    "1,2026/03/14 09:26:53,013201004567,TRAFFIC,end,2816,2026/03/14 09:26:52,10.20.1.15,198.51.100.7,"
    "203.0.113.5,192.0.2.44,web-out,,,ssl,vsys1,trust,untrust,ethernet1/2,ethernet1/1,fwd-log,"
    "2026/03/14 09:26:52,33117,1,51234,443,40121,8443,0x400053,tcp,allow,5433,1432,4001,12,"
    "2026/03/14 09:26:40,11,financial-services,0,7340119,0x8000000000000000,10.0.0.0-10.255.255.255,US,0,7,5,"
    "aged-out,0,0,0,0,,fw-edge-01,from-policy,,,0,,0,,N/A,N/A,N/A,N/A,0:0:0:0:0:0:0:0,\"tls,http2\",0,0,\" \","
    ",,,,,,,,";

TEST(AnyLayout, TheNewerLineHasTheFieldsOfItsPositions) {
    // Its 18 fields at positions 0 to 46, checked by hand: time 6, addresses 7 to 10 (the destination
    // exchanged with its NAT address, and the ports 25 and 27 with them), rule 11, zone 17, interfaces 18
    // and 19, ports 24, protocol 29, action 30.
    for (const std::string& line : {kNewerLine, quoteAll(kNewerLine)}) {
        SCOPED_TRACE(line);
        const ReadRecords read = readRecords(line + "\r\n", std::size_t{1} << 20, kAnyLayout);
        ASSERT_EQ(read.records.size(), 1u);
        const ScenarioLine r = read.records[0].view();
        EXPECT_EQ(r.time, "2026/03/14 09:26:52");
        EXPECT_EQ(r.srcip, "10.20.1.15");
        EXPECT_EQ(r.destip, "192.0.2.44");
        EXPECT_EQ(r.natsrcip, "203.0.113.5");
        EXPECT_EQ(r.natdestip, "198.51.100.7");
        EXPECT_EQ(r.rulename, "web-out");
        EXPECT_EQ(r.destzone, "untrust");
        EXPECT_EQ(r.ininterface, "ethernet1/2");
        EXPECT_EQ(r.outinterface, "ethernet1/1");
        EXPECT_EQ(r.srcport, "51234");
        EXPECT_EQ(r.destport, "8443");
        EXPECT_EQ(r.natdestport, "443");
        EXPECT_EQ(r.protocol, "tcp");
        EXPECT_EQ(r.action, "pass");
        EXPECT_EQ(r.description, " ,");
        EXPECT_EQ(r.quoteOrReturn, line.starts_with('"'));  // the plain line's quotes lie past its values
        EXPECT_EQ(read.counted.recordsWithMoreFields, 1u);
        EXPECT_EQ(read.counted.recordsWithQuotedFields, 1u);
    }
    // Without the switch the line is refused, as it always was.
    EXPECT_EQ(readRecords(kNewerLine + "\n").malformedAt, 0u);
}

TEST(AnyLayout, WhichLinesBecomeRecords) {
    const std::string a = logLine({{7, "A"}}), b = logLine({{7, "B"}}, 78);
    const std::string header = "Receive Time,Serial #,Type,Threat/Content Type,Config Version,Generate Time";
    const struct {
        const char* what;
        std::string content;
        std::vector<std::string> records;  // empty with `bad` set: a malformed line
        bool bad = false;
        bool badWithoutSwitch = true;
        std::uint64_t more = 0, fewer = 0, quoted = 0;
    } cases[] = {
        {"65 fields", a + "\n", {"A"}, false, false},
        {"67 fields", logLine({{7, "B"}}, 67) + "\n", {"B"}, false, true, 1},
        {"75 fields", logLine({{7, "B"}}, 75) + "\n", {"B"}, false, true, 1},
        {"120 fields", logLine({{7, "B"}}, 120) + "\n", {"B"}, false, true, 1},
        {"54 fields, an older firmware", logLine({{7, "C"}}, 54) + "\n", {"C"}, false, true, 0, 1},
        {"47 fields", logLine({{7, "C"}}, 47), {"C"}, false, true, 0, 1},
        {"46 fields, the oldest layout and the fewest", logLine({{7, "C"}}, 46) + "\n", {"C"}, false, true, 0, 1},
        {"45 fields", a + "\n" + logLine({}, 45) + "\n", {}, true},
        {"every field quoted, CRLF (another type without the switch)", quoteAll(logLine({{7, "S"}})) + "\r\n" + a + "\r\n",
         {"S", "A"}, false, false, 0, 0, 1},
        {"a quoted comma before field 47 shifts nothing",
         logLine({{5, "\"x,y\""}, {7, "Q"}}) + "\n", {"Q"}, false, true, 0, 0, 1},
        {"quoted commas after field 64", logLine({{7, "R"}, {70, "\"x,y,z\""}}, 78) + "\n", {"R"}, false, true, 1, 0, 1},
        {"a quote in mid-field is a byte", logLine({{5, "x\"y"}, {7, "M"}}) + "\n", {"M"}, false, false},
        {"an unclosed quote", logLine({{40, "\"open"}}) + "\n" + a + "\n", {}, true},
        {"an unclosed quote in a line of another type", logLine({{3, "SYSTEM"}, {40, "\"open"}}) + "\n", {}, true},
        {"a header row of any length is another type", header + "\n" + quoteAll(header) + "\n" + a, {"A"}, false},
        {"another type of 20 fields", logLine({{3, "SYSTEM"}}, 20) + "\n" + a, {"A"}, false},
        {"65 and 78 fields mixed", a + "\n" + b + "\n" + a + "\n", {"A", "B", "A"}, false, true, 1},
        {"the type in quotes is traffic", logLine({{3, "\"TRAFFIC\""}, {7, "T"}}) + "\n", {"T"}, false, false, 0, 0, 1},
        {"comments as before", "##\n##,\"x\n" + a + "\n", {"A"}, false, false},
        {"a quoted comment of 3 fields", "\"##\",\"export continues\",\"x\"\n" + a, {"A"}, false},
        {"a quoted comment of 65 fields (another type without the switch)", quoteAll(logLine({{0, "##"}})) + "\n" + a,
         {"A"}, false, false},
        {"a comment whose value is ## by the quoting rule", "\"#\"#,\"open\n\"\"##\n" + a, {"A"}, false},
        {"the type TRAFFIC by the quoting rule", logLine({{3, "\"\"TRAFFIC"}, {7, "U"}}) + "\n", {"U"}, false, false, 0,
         0, 1},
        {"an empty line", a + "\n\n" + a + "\n", {}, true},
        {"three fields, no type: a header row or a title", "a,b,c\n\"Time\"\n" + a, {"A"}, false},
        {"fewer than four fields with a quote left open", "a,\"b\n", {}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (std::size_t block : {std::size_t{1}, std::size_t{50}, std::size_t{1} << 20}) {
            SCOPED_TRACE(block);
            const ReadRecords read = readRecords(c.content, block, kAnyLayout);
            EXPECT_EQ(read.malformedAt.has_value(), c.bad);
            if (c.bad) continue;
            EXPECT_EQ(sources(read), c.records);
            EXPECT_EQ(read.counted.recordsWithMoreFields, c.more);
            EXPECT_EQ(read.counted.recordsWithFewerFields, c.fewer);
            EXPECT_EQ(read.counted.recordsWithQuotedFields, c.quoted);
            // The same log without the switch: today's judgement.
            EXPECT_EQ(readRecords(c.content, block).malformedAt.has_value(), c.badWithoutSwitch);
        }
    }
}

// The values of quoted fields: the text between the quotes, a doubled quote standing for one; a field
// without a leading quote as it stands.
TEST(AnyLayout, ValuesOfQuotedFields) {
    const struct {
        std::string field;  // as field 11, the rule name
        std::string_view value;
        bool quoteOrReturn;
    } cases[] = {
        {"\"web-out, eu\"", "web-out, eu", true},
        {"\"say \"\"hi\"\"\"", "say \"hi\"", true},
        {"\"\"\"\"", "\"", true},
        {"\"\"", "", true},
        {"\"ab\"cd", "abcd", true},         // bytes after the closing quote stay, as they are
        {"\"a\"b\"c\"", "ab\"c\"", true},    // and a quote among them is a byte
        {"a\"b", "a\"b", true},
        {"plain", "plain", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.field);
        // A second record after the first, so that a value made for one cannot outlive it unnoticed.
        const std::string content = logLine({{11, c.field}, {7, "1"}}) + "\n" + logLine({{11, "\"x\"\"y\""}}) + "\n";
        const ReadRecords read = readRecords(content, std::size_t{1} << 20, kAnyLayout);
        ASSERT_EQ(read.records.size(), 2u);
        EXPECT_EQ(read.records[0].field(&ScenarioLine::rulename), c.value);
        EXPECT_EQ(read.records[0].quoteOrReturn, c.quoteOrReturn);
        EXPECT_EQ(read.records[1].field(&ScenarioLine::rulename), "x\"y");
        EXPECT_EQ(read.records[0].field(&ScenarioLine::srcip), "1");
    }
}

// The oldest layout (46 fields, no `ser`) and a spreadsheet's copy of a log (every field quoted, CRLF, a
// header row, a comment) give the records of the same lines written as the firewall writes 65 fields.
TEST(AnyLayout, TheOldestLayoutAndASpreadsheetCopyReadAsThePlainLog) {
    const std::vector<std::string> lines = {logLine({{7, "A"}, {24, "0"}, {29, "udp"}}), logLine({{7, "B"}, {10, "10.0.0.1"}}),
                                            logLine({{7, "C"}, {11, "rule \"x\", y"}})};
    auto cut = [](const std::string& line, std::size_t fields) {  // the first fields, as the oldest layout writes
        std::size_t at = 0;
        for (std::size_t i = 0; i < fields; ++i) at = line.find(',', at) + 1;
        return line.substr(0, at - 1);
    };
    std::string plain, oldest, copy = "\"Receive Time\",\"Serial\",\"Type\"\r\n\"##\",\"saved by a spreadsheet\"\r\n";
    for (const std::string& line : lines) {
        const std::string first46 = cut(line, 46);
        plain += first46 + std::string(kLogFieldCount - 46, ',') + "\n";  // `ser` and the rest empty
        oldest += first46 + "\n";
        copy += quoteAll(line) + "\r\n";
    }
    const ReadRecords want = readRecords(plain);
    ASSERT_EQ(want.records.size(), 3u);
    ASSERT_FALSE(want.malformedAt);
    for (const auto& [what, content] : {std::pair{"46 fields", oldest}, std::pair{"a spreadsheet's copy", copy}}) {
        SCOPED_TRACE(what);
        for (std::size_t block : {std::size_t{7}, std::size_t{1} << 20}) {
            const ReadRecords read = readRecords(content, block, kAnyLayout);
            ASSERT_FALSE(read.malformedAt);
            ASSERT_EQ(read.records.size(), want.records.size());
            for (std::size_t i = 0; i < want.records.size(); ++i) EXPECT_EQ(read.records[i].fields, want.records[i].fields);
        }
    }
    // One field fewer is refused, with its count.
    const std::string short45 = cut(lines[0], 45);
    const ReadRecords refused = readRecords(oldest + short45 + "\n", std::size_t{1} << 20, kAnyLayout);
    EXPECT_EQ(refused.malformedAt, oldest.size());
    EXPECT_EQ(lineFault(short45, LineLayout::AnyLayout).fields, 45u);
}

// A block keeps what finds its suspect lines once the log's first traffic line is known: lines of
// another count of fields than that one's, and lines whose ports (24 to 27) are not digits or empty by
// their values. Of a list cut short, only the lines up to its last are told, so that what is told of a
// block is its first suspect lines in order.
TEST(AnyLayout, SuspectLinesOfABlock) {
    const std::string plain = logLine({{24, "51234"}, {25, "\"443\""}, {26, ""}, {27, "0"}});
    std::string text;
    std::vector<std::string> lines = {plain,                                  // 0
                                      logLine({{24, "1"}, {25, "2"}, {26, "3"}, {27, "4"}}, 50),  // 1: 50 fields
                                      logLine({{3, "SYSTEM"}}, 50),           // 2: no traffic line
                                      logLine({{24, "LOG-Default"}, {25, "1"}, {26, "1"}, {27, "1"}}),  // 3
                                      logLine({{24, "1"}, {25, "1"}, {26, "\"8\"\"\""}, {27, "1"}}),  // 4: 8"
                                      logLine({{24, "1"}, {25, "1"}, {26, "1"}, {27, std::string(60, 'x')}})};  // 5
    for (int n = 0; n < 7; ++n) lines.push_back(logLine({{24, "1"}, {25, "1"}, {26, "1"}, {27, "1"}}, 120));  // 6 to 12
    lines.push_back(logLine({{24, "1"}, {25, "1"}, {26, "1"}, {27, "1"}}, 50));  // 13
    lines.push_back(logLine({{24, "123456789"}, {25, "12345678"}, {26, "\"1\""}, {27, ""}}));  // 14: digits, long or quoted
    lines.push_back(logLine({{24, "1"}, {25, "1234567x"}, {26, "1"}, {27, "1"}}, 120));  // 15: beyond the first few
    for (const std::string& line : lines) text += line + "\n";
    for (bool listEvery : {false, true}) {
        SCOPED_TRACE(listEvery);
        LineRules rules{LineLayout::AnyLayout};
        rules.listSuspectLines = listEvery;
        const std::string padded = text + std::string(kLinePadding, '\0');
        const LogBlock block{0, 0, std::string_view(padded).substr(0, text.size()), true};
        std::string scratch;
        const BlockLines judged = judgeBlockLines(block, scratch, {}, rules);
        EXPECT_EQ(judged.suspects.firstFields, 65u);
        auto places = [](const SuspectLines& found) {
            std::vector<std::uint64_t> out;
            for (const SuspectLine& line : found.kept) out.push_back(line.line);
            return out;
        };
        const SuspectLines against65 = suspectLinesOf(judged.suspects, 65);
        EXPECT_EQ(against65.count, 13u);  // 1, 3, 4, 5, 6 to 12, 13, 15
        const std::vector<std::uint64_t> all65 = {1, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 15};
        // Kept: the first five of 120 fields (6 to 10), so nothing after 10 is told unless every one is kept.
        EXPECT_EQ(places(against65), listEvery ? all65 : std::vector<std::uint64_t>(all65.begin(), all65.begin() + 9));
        ASSERT_GE(against65.kept.size(), 4u);
        EXPECT_EQ(against65.kept[0].fields, 50u);
        EXPECT_EQ(against65.kept[0].portField, 0u);
        EXPECT_EQ(against65.kept[1].portField, 24u);
        EXPECT_EQ(against65.kept[1].portValue, "LOG-Default");
        EXPECT_EQ(against65.kept[2].portField, 26u);
        EXPECT_EQ(against65.kept[2].portValue, "8\"");  // its value, not its bytes
        EXPECT_EQ(against65.kept[3].portValue, std::string(kSuspectValueKept, 'x'));
        if (listEvery) {
            EXPECT_EQ(against65.kept.back().portValue, "1234567x");
        }
        // The log's first traffic line, in a block before, had 120 fields: the 65-field lines are the suspect ones.
        const SuspectLines against120 = suspectLinesOf(judged.suspects, 120);
        EXPECT_EQ(against120.count, 8u);  // 0, 1, 3, 4, 5, 13, 14, 15
        EXPECT_EQ(places(against120), (std::vector<std::uint64_t>{0, 1, 3, 4, 5, 13, 14, 15}));
    }
}

}  // namespace
