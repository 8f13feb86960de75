/*
 * Exercises readRecords on text held in memory: which lines become records, which input sets
 * malformedAt, which positions fill which ScenarioLine members, and that long lines and large logs
 * keep every record in order. The table cases run three times, with blocks of 1 byte, 50 bytes and
 * 1 MiB. The same answer must come whether line ends fall inside a block or across its edge. Lines
 * are built by logLine: 65 comma-separated fields, with field 3 set to TRAFFIC.
 */
#include <gtest/gtest.h>

#include "trafficlog/log_line.h"
#include "trafficlog/read_records.h"

namespace {

// The source address of every record, in order: enough to see which lines became records.
std::vector<std::string> sources(const ReadRecords& read) {
    std::vector<std::string> out;
    // Field 7 of a logLine is the one read back as srcip, so this list names each record by the
    // value the test put there.
    for (const OwnedRecord& r : read.records) out.emplace_back(r.field(&ScenarioLine::srcip));
    return out;
}

// A valid 65-field TRAFFIC line whose only chosen value is field 7, the source address.
std::string entry(const std::string& src) { return logLine({{7, src}}); }

TEST(ReadLine, WhichLinesBecomeRecords) {
    const std::string a = entry("A"), b = entry("B");
    const struct {
        const char* what;
        std::string content;
        std::vector<std::string> records;  // empty with `bad` set: the format error
        // Defaults to false, so a case that expects records leaves it out.
        bool bad = false;
    } cases[] = {
        {"empty file", "", {}},
        {"last line with and without line feed", a + "\n" + b, {"A", "B"}},
        {"same with a final line feed", a + "\n" + b + "\n", {"A", "B"}},
        {"CRLF line ends", a + "\r\n" + b + "\r\n", {"A", "B"}},
        {"comments of any field count", "##\n##,x\n" + a + "\n##," + std::string(70, ',') + "\n", {"A"}},
        {"other log types and lower-case traffic are passed over",
         logLine({{3, "SYSTEM"}}) + "\n" + logLine({{3, "traffic"}}) + "\n" + b + "\n",
         {"B"}},
        {"a single line feed is an empty line", "\n", {}, true},
        {"an empty line between entries", a + "\n\n" + b + "\n", {}, true},
        {"a comment without comma and with a blank is one field", "## note\n", {}, true},
        {"64 fields", a + "\n" + logLine({}, 64) + "\n", {}, true},
        {"66 fields even after good lines", a + "\n" + logLine({}, 66) + "\n", {}, true},
        {"a byte-order mark makes a comment a plain line", "\xEF\xBB\xBF##,a,b\n", {}, true},
        {"a byte-order mark before a comment with 65 fields", "\xEF\xBB\xBF" + logLine({{0, "##"}, {3, "X"}}), {}},
        {"two line ends at the very end", a + "\n\n", {}, true},
        {"a lone carriage return stays inside the line", logLine({{7, "A\rB"}}) + "\n", {"A\rB"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A 1-byte block puts every line across block edges. 1 << 20 is 1,048,576 bytes, more than
        // any case here, so the whole content fits in one block.
        for (std::size_t block : {std::size_t{1}, std::size_t{50}, std::size_t{1} << 20}) {
            const ReadRecords read = readRecords(c.content, block);
            // The records are compared only when no format error is expected, because a bad case's
            // empty list is not a claim about what was read before the error.
            EXPECT_EQ(read.malformedAt.has_value(), c.bad) << "blocks of " << block;
            if (!c.bad) {
                EXPECT_EQ(sources(read), c.records) << "blocks of " << block;
            }
        }
    }
}

TEST(ReadLine, CarriageReturnOfALastLineWithoutLineFeedStays) {
    // Field 64 is not kept, so look at the field count instead: the CR did not add a field, and a CR
    // inside the last line's last field makes it no line end.
    const ReadRecords read = readRecords(logLine({{64, "end\r"}, {7, "s"}}));
    EXPECT_EQ(sources(read), std::vector<std::string>{"s"});
    // The last line has no line feed, and the CR sits in field 64, the last of 65. It stays in
    // that field, so the count stays 65 and no error is set.
    EXPECT_FALSE(read.malformedAt);
}

TEST(ReadLine, FieldsComeFromTheirPositions) {
    std::map<int, std::string> values;
    // Every field i holds "v<i>", so a wrong position shows up as a wrong number in the value read
    // back.
    for (int i = 0; i < 65; ++i) values[i] = "v" + std::to_string(i);
    values[3] = "TRAFFIC";
    values[10] = "";  // no destination NAT: destip and destport stay
    values[29] = "udp";
    values[30] = "deny";
    const ReadRecords read = readRecords(logLine(values) + "\n");
    ASSERT_EQ(read.records.size(), 1u);
    const ScenarioLine r = read.records[0].view();
    EXPECT_EQ(r.time, "v6");
    EXPECT_EQ(r.srcip, "v7");
    EXPECT_EQ(r.destip, "v8");
    EXPECT_EQ(r.natsrcip, "v9");
    EXPECT_EQ(r.natdestip, "");
    EXPECT_EQ(r.rulename, "v11");
    EXPECT_EQ(r.destzone, "v17");
    EXPECT_EQ(r.ininterface, "v18");
    EXPECT_EQ(r.outinterface, "v19");
    EXPECT_EQ(r.srcport, "v24");
    EXPECT_EQ(r.destport, "v25");
    EXPECT_EQ(r.natdestport, "v27");
    EXPECT_EQ(r.protocol, "udp");
    // Field 30 holds "deny" but action reads "drop", so this member is not a plain copy of its
    // field.
    EXPECT_EQ(r.action, "drop");
    // The expected " ," is none of the v<i> values set above.
    EXPECT_EQ(r.description, " ,");
}

// A line is everything up to its line feed, whatever its length.
TEST(ReadLine, LongLinesAreWhole) {
    const std::string longTraffic = logLine({{7, "L"}, {11, std::string(6000, 'r')}});
    const std::string longComment = "##," + std::string(9000, 'c') + ",x";
    for (std::size_t block : {std::size_t{100}, std::size_t{1} << 20}) {
        const ReadRecords read =
            readRecords(entry("A") + "\n" + longComment + "\n" + longTraffic + "\n" + entry("B"), block);
        EXPECT_FALSE(read.malformedAt);
        EXPECT_EQ(sources(read), (std::vector<std::string>{"A", "L", "B"}));
        ASSERT_EQ(read.records.size(), 3u);
        EXPECT_EQ(read.records[1].field(&ScenarioLine::rulename), std::string(6000, 'r'));
    }
}

// Lines across the reader's block boundaries, and a line longer than a block.
TEST(ReadLine, LargeLogKeepsEveryRecordInOrder) {
    std::string content;
    const int count = 20000;
    for (int i = 0; i < count; ++i) {
        content += logLine({{7, std::to_string(i)}, {11, std::string(static_cast<std::size_t>(i % 700), 'x')}});
        // i = 0, 3, 6… end with CRLF and the rest with LF, so both kinds of line end meet block
        // edges throughout the log.
        content += i % 3 ? "\n" : "\r\n";
    }
    // 9u << 20 is 9,437,184 bytes, with no line end after it, and the call below uses readRecords'
    // default block.
    content += logLine({{7, "huge"}, {11, std::string(9u << 20, 's')}});
    const ReadRecords read = readRecords(content);
    ASSERT_EQ(read.records.size(), static_cast<std::size_t>(count) + 1);
    for (int i = 0; i < count; ++i) {
        const OwnedRecord& r = read.records[static_cast<std::size_t>(i)];
        // ASSERT stops at the first wrong record, so one shift in order does not flood the output
        // with 20,000 failures.
        ASSERT_EQ(r.field(&ScenarioLine::srcip), std::to_string(i));
        ASSERT_EQ(r.field(&ScenarioLine::rulename).size(), static_cast<std::size_t>(i % 700));
    }
    EXPECT_EQ(read.records[count].field(&ScenarioLine::rulename).size(), 9u << 20);
    // The count is 20,001 and includes the final line, which has no line feed.
    EXPECT_EQ(read.counted.lines, static_cast<std::uint64_t>(count) + 1);
}

}  // namespace
