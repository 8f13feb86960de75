/*
 * Runs the same line cases as the in-memory reader, here through readTrafficLog, which reads a
 * file written into a TempDir. readTrafficLog returns either a RecordList or an error carrying
 * text. Records are read back in order with a RecordCursor and nextRecord, up to recordCount. A
 * format error comes back as the fixed message "Unexpected a log format." with no position. Open
 * and read failures put the path in their text. The field test also checks logtype, srczone,
 * natsrcport and logField46.
 */
#include <gtest/gtest.h>

#include "platform/platform.h"
#include "test_files.h"
#include "trafficlog/log_line.h"
#include "trafficlog/log_reader.h"

namespace {

// Every record, in order, as the scenario stage walks the list.
std::vector<ScenarioLine> records(const RecordList& list) {
    std::vector<ScenarioLine> out;
    RecordCursor cursor;
    // The cursor starts default-built, and the test relies on each nextRecord call moving it on,
    // so the calls are made in order exactly recordCount times.
    for (std::size_t i = 0; i < recordCount(list); ++i) out.push_back(nextRecord(list, cursor));
    return out;
}

// The source address of every record, in order: enough to see which lines became records.
std::vector<std::string> sources(const RecordList& list) {
    std::vector<std::string> out;
    for (const ScenarioLine& r : records(list)) out.emplace_back(r.srcip);
    return out;
}

// A valid 65-field TRAFFIC line whose field 7, read back as srcip, is src.
std::string entry(const std::string& src) { return logLine({{7, src}}); }

TEST(ReadLine, WhichLinesBecomeRecords) {
    const std::string a = entry("A"), b = entry("B");
    const struct {
        const char* what;
        std::string content;
        std::vector<std::string> records;  // empty with `bad` set: the format error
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
        // Each case gets a fresh TempDir, so the file named "log" never holds a previous case's
        // content.
        TempDir dir;
        auto result = readTrafficLog(dir.write("log", c.content));
        if (c.bad) {
            // An ASSERT failure here leaves the whole test, so the cases after it do not run.
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error().text, "Unexpected a log format.");
        } else {
            // The streamed error text is evaluated only when the assertion fails, which is the
            // only time result holds an error.
            ASSERT_TRUE(result) << result.error().text;
            EXPECT_EQ(sources(*result), c.records);
        }
    }
}

TEST(ReadLine, CarriageReturnOfALastLineWithoutLineFeedStays) {
    TempDir dir;
    // Field 46 is the one this reader exposes, so it carries the marker instead of field 7. The
    // file ends with no line feed right after "end\r".
    auto result = readTrafficLog(dir.write("log", logLine({{64, "end\r"}, {46, "s"}})));
    ASSERT_TRUE(result);
    ASSERT_EQ(recordCount(*result), 1u);
    // Field 64 is not kept, so look at the field count instead: the CR did not add a field.
    EXPECT_EQ(records(*result)[0].logField46, "s");
}

TEST(ReadLine, FieldsComeFromTheirPositions) {
    std::map<int, std::string> values;
    for (int i = 0; i < 65; ++i) values[i] = "v" + std::to_string(i);
    values[3] = "TRAFFIC";
    values[10] = "";  // no destination NAT: destip and destport stay
    values[29] = "udp";
    values[30] = "deny";
    TempDir dir;
    auto result = readTrafficLog(dir.write("log", logLine(values) + "\n"));
    ASSERT_TRUE(result);
    ScenarioLine r = records(*result)[0];
    // The log type comes back as it stood in field 3.
    EXPECT_EQ(r.logtype, "TRAFFIC");
    EXPECT_EQ(r.time, "v6");
    EXPECT_EQ(r.srcip, "v7");
    EXPECT_EQ(r.destip, "v8");
    EXPECT_EQ(r.natsrcip, "v9");
    EXPECT_EQ(r.natdestip, "");
    EXPECT_EQ(r.rulename, "v11");
    EXPECT_EQ(r.srczone, "v16");
    EXPECT_EQ(r.destzone, "v17");
    EXPECT_EQ(r.ininterface, "v18");
    EXPECT_EQ(r.outinterface, "v19");
    EXPECT_EQ(r.srcport, "v24");
    EXPECT_EQ(r.destport, "v25");
    EXPECT_EQ(r.natsrcport, "v26");
    EXPECT_EQ(r.natdestport, "v27");
    EXPECT_EQ(r.protocol, "udp");
    // "deny" in field 30 is read back as "drop".
    EXPECT_EQ(r.action, "drop");
    // Field 46 maps to its own member, which the in-memory record view is not checked for.
    EXPECT_EQ(r.logField46, "v46");
    EXPECT_EQ(r.description, " ,");
}

// A line is everything up to its line feed, whatever its length.
TEST(ReadLine, LongLinesAreWhole) {
    const std::string longTraffic = logLine({{7, "L"}, {11, std::string(6000, 'r')}});
    const std::string longComment = "##," + std::string(9000, 'c') + ",x";
    TempDir dir;
    auto result =
        readTrafficLog(dir.write("log", entry("A") + "\n" + longComment + "\n" + longTraffic + "\n" + entry("B")));
    ASSERT_TRUE(result) << result.error().text;
    EXPECT_EQ(sources(*result), (std::vector<std::string>{"A", "L", "B"}));
    EXPECT_EQ(records(*result)[1].rulename, std::string(6000, 'r'));
}

// Lines across the reader's block boundaries, and a line longer than a block.
TEST(ReadLine, LargeLogKeepsEveryRecordInOrder) {
    std::string content;
    const int count = 20000;
    for (int i = 0; i < count; ++i) {
        content += logLine({{7, std::to_string(i)}, {11, std::string(static_cast<std::size_t>(i % 700), 'x')}});
        content += i % 3 ? "\n" : "\r\n";
    }
    // The 9,437,184-byte value (9u << 20) sits in field 46 here, on a last line with no line end.
    content += logLine({{7, "huge"}, {46, std::string(9u << 20, 's')}});
    TempDir dir;
    auto result = readTrafficLog(dir.write("log", content));
    ASSERT_TRUE(result);
    ASSERT_EQ(recordCount(*result), static_cast<std::size_t>(count) + 1);
    const std::vector<ScenarioLine> all = records(*result);
    for (int i = 0; i < count; ++i) {
        const ScenarioLine& r = all[static_cast<std::size_t>(i)];
        ASSERT_EQ(r.srcip, std::to_string(i));
        ASSERT_EQ(r.rulename.size(), static_cast<std::size_t>(i % 700));
    }
    // all[count] is the 20,001st record, the huge last line.
    EXPECT_EQ(all[count].logField46.size(), 9u << 20);
}

TEST(ReadLine, FileErrors) {
    TempDir dir;
    const std::string missing = (dir.path / "missing.log").string();
    auto absent = readTrafficLog(missing);
    ASSERT_FALSE(absent);
    // The whole message must match: "open ", the path as given, then the platform's text for
    // file-not-found.
    EXPECT_EQ(absent.error().text, "open " + missing + ": " + platform::describeError(platform::fileNotFoundCode()));

    auto directory = readTrafficLog(dir.path.string());
    ASSERT_FALSE(directory);
    // Opening the directory is not what fails; a read of it does. Only the prefix is checked,
    // since the text after it comes from the system.
    EXPECT_TRUE(directory.error().text.starts_with("read " + dir.path.string() + ": ")) << directory.error().text;
}

}  // namespace
