/*
 * Tests passing over malformed lines. TestBlock and judge run judgeBlockLines on one block and
 * collect the source address of each record it hands to the callback. readRecords does the same
 * over a whole log cut into blocks. When passing over is on, each bad line is listed with its line
 * number, byte offset and fault, and the lines around it still give records. When it is off, the
 * first bad line stops the block, and its offset comes back as malformedAt.
 */
#include <gtest/gtest.h>

#include "trafficlog/log_line.h"
#include "trafficlog/read_records.h"

namespace {

std::vector<std::string> sources(const ReadRecords& read) {
    std::vector<std::string> out;
    for (const OwnedRecord& r : read.records) out.emplace_back(r.field(&ScenarioLine::srcip));
    return out;
}

// One block of the log that begins at `offset`, with the padding the line scan may read.
struct TestBlock {
    std::string bytes;
    LogBlock block;
    // bytes is declared before block, so it is built first and the view is taken from the finished
    // string, ending before the zero padding; the default offset 1000 shows in the passed-over
    // offsets.
    TestBlock(std::string text, bool endsLog, std::uint64_t offset = 1000)
        : bytes(text + std::string(kLinePadding, '\0')),
          block{0, offset, std::string_view(bytes).substr(0, text.size()), endsLog} {}
};

struct Judged {
    BlockLines lines;
    std::vector<std::string> sources;
};

Judged judge(const TestBlock& test, const LineRules& rules) {
    Judged out;
    std::string scratch;
    out.lines = judgeBlockLines(test.block, scratch, [&](const ScenarioLine& r) { out.sources.emplace_back(r.srcip); },
                                rules);
    return out;
}

// Three good lines whose field 7, read back as srcip, holds A, B and C.
const std::string a = logLine({{7, "A"}}), b = logLine({{7, "B"}}), c3 = logLine({{7, "C"}});

TEST(PassOverMalformed, EveryBadLineOfABlockIsListedAndTheRestRead) {
    const std::string wide = logLine({}, 66), narrow = logLine({}, 45), empty;
    const std::string text = a + "\n" + wide + "\n" + b + "\n" + empty + "\n" + narrow + "\r\n" + c3 + "\n";
    for (LineLayout layout : {LineLayout::SixtyFiveFields, LineLayout::AnyLayout}) {
        SCOPED_TRACE(static_cast<int>(layout));
        const Judged judged = judge(TestBlock(text, false), {layout, true});
        const bool any = layout == LineLayout::AnyLayout;  // which reads the line of 66 fields
        const std::vector<std::string> records =
            any ? std::vector<std::string>{"A", "f7", "B", "C"} : std::vector<std::string>{"A", "B", "C"};
        EXPECT_EQ(judged.sources, records);
        EXPECT_EQ(judged.lines.lines, 6u);
        EXPECT_EQ(judged.lines.records, any ? 4u : 3u);
        EXPECT_FALSE(judged.lines.malformedAt);
        std::vector<std::uint64_t> places, offsets;
        for (const PassedOverLine& passed : judged.lines.passedOver) {
            places.push_back(passed.line);
            offsets.push_back(passed.offset);
        }
        // The empty line is zero bytes plus its line feed, so the narrow line begins at emptyAt +
        // 1.
        const std::uint64_t wideAt = 1000 + a.size() + 1, emptyAt = wideAt + wide.size() + 1 + b.size() + 1;
        if (layout == LineLayout::SixtyFiveFields) {
            EXPECT_EQ(places, (std::vector<std::uint64_t>{1, 3, 4}));
            EXPECT_EQ(offsets, (std::vector<std::uint64_t>{wideAt, emptyAt, emptyAt + 1}));
            // Under SixtyFiveFields the wide line is a fault that notes AnyLayout would read it;
            // under AnyLayout it becomes a record with srcip f7.
            EXPECT_EQ(judged.lines.passedOver[0].fault.fields, 66u);
            EXPECT_TRUE(judged.lines.passedOver[0].fault.anyLayoutReads);
        } else {
            EXPECT_EQ(places, (std::vector<std::uint64_t>{3, 4}));
            EXPECT_EQ(offsets, (std::vector<std::uint64_t>{emptyAt, emptyAt + 1}));
        }
        EXPECT_TRUE(judged.lines.passedOver.back().fault.fields == 45u);
        EXPECT_EQ(judged.lines.passedOver.back().fault.fieldsNeeded,
                  layout == LineLayout::AnyLayout ? kAnyLayoutFieldsNeeded : kLogFieldCount);
        EXPECT_TRUE(judged.lines.passedOver[judged.lines.passedOver.size() - 2].fault.empty);
    }
}

TEST(PassOverMalformed, BadLinesAtTheBlocksEnd) {
    const std::string bad = logLine({}, 70);
    const struct {
        const char* what;
        std::string text;
        bool endsLog;
        std::uint64_t lines;
        std::size_t passed;
    } cases[] = {
        {"the last line, with its line feed", a + "\n" + bad + "\n", false, 2, 1},
        {"the log's last line, without line feed", a + "\n" + bad, true, 2, 1},
        {"a short last line without line feed", a + "\nx,y", true, 2, 1},
        {"two in a row at the end", a + "\n" + bad + "\n" + bad, true, 3, 2},
        {"an unfinished line is judged with the next block", a + "\nx,y", false, 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A last line without a line feed is judged only when the block ends the log; otherwise it
        // is left for the next block and counted nowhere.
        const Judged judged = judge(TestBlock(c.text, c.endsLog), {LineLayout::SixtyFiveFields, true});
        EXPECT_EQ(judged.sources, std::vector<std::string>{"A"});
        EXPECT_EQ(judged.lines.lines, c.lines);
        EXPECT_EQ(judged.lines.passedOver.size(), c.passed);
        EXPECT_FALSE(judged.lines.malformedAt);
    }
}

// Without passing over, the first malformed line ends the block as it always did.
TEST(PassOverMalformed, OffByDefault) {
    const std::string text = a + "\n" + logLine({}, 66) + "\n" + b + "\n";
    // Empty rules leave passing over off, so malformedAt is relative to the block, without the
    // 1000.
    const Judged judged = judge(TestBlock(text, true), {});
    EXPECT_EQ(judged.sources, std::vector<std::string>{"A"});
    EXPECT_EQ(judged.lines.lines, 1u);
    EXPECT_EQ(judged.lines.malformedAt, a.size() + 1);
    EXPECT_TRUE(judged.lines.passedOver.empty());
}

// Over a whole log in blocks of any size: the records are those of the log without its bad lines, and each
// bad line is found once, at its place in the file, including a line longer than a block.
TEST(PassOverMalformed, AcrossBlocksTheRecordsOfTheLogWithoutItsBadLines) {
    const std::string longBad = logLine({{11, std::string(3000, 'r')}}, 90);
    const std::string withBad = a + "\n" + logLine({}, 64) + "\n" + b + "\n" + longBad + "\n" + c3 + "\n\n";
    const std::string without = a + "\n" + b + "\n" + c3 + "\n";
    const LineRules rules{.passOverMalformed = true};
    // Blocks of 1, 50 and 1000 bytes are shorter than the long line; readRecords reads long lines
    // whole when passing over, so it is still one 90-field fault.
    for (std::size_t block : {std::size_t{1}, std::size_t{50}, std::size_t{1000}, std::size_t{1} << 20}) {
        SCOPED_TRACE(block);
        const ReadRecords read = readRecords(withBad, block, rules);
        EXPECT_EQ(sources(read), sources(readRecords(without)));
        EXPECT_FALSE(read.malformedAt);
        std::vector<std::uint64_t> places;
        for (const PassedOverLine& passed : read.passedOver) places.push_back(passed.line);
        // Numbers run across blocks: the empty line after c3's line feed is 5.
        EXPECT_EQ(places, (std::vector<std::uint64_t>{1, 3, 5}));
        ASSERT_EQ(read.passedOver.size(), 3u);
        EXPECT_EQ(read.passedOver[1].offset, a.size() + 1 + logLine({}, 64).size() + 1 + b.size() + 1);
        EXPECT_EQ(read.passedOver[1].fault.fields, 90u);
        EXPECT_EQ(read.counted.lines, 6u);
    }
}

}  // namespace

// Passed over without a listing of each (--skip-bad-lines), a block keeps the first few and counts the
// rest; for --check it lists every one.
TEST(PassOverMalformed, OnlyTheFirstFewAreKeptUnlessEveryOneIsListed) {
    std::string text = a + "\n";
    for (int n = 0; n < 12; ++n) text += "\n";  // empty lines: one field each
    text += b + "\n";
    for (const bool every : {false, true}) {
        SCOPED_TRACE(every);
        // The third LineRules member asks for every line to be listed; without it only
        // kPassedOverListed are kept, while linesPassedOver still counts all twelve.
        const Judged judged = judge(TestBlock(text, false), {LineLayout::SixtyFiveFields, true, every});
        EXPECT_EQ(judged.lines.linesPassedOver, 12u);
        EXPECT_EQ(judged.lines.passedOver.size(), every ? 12u : kPassedOverListed);
        EXPECT_EQ(judged.lines.passedOver.back().line, every ? 12u : kPassedOverListed);
        EXPECT_EQ(judged.lines.records, 2u);
    }
}
