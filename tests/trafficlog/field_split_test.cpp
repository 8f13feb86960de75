#include <gtest/gtest.h>

#include <random>

#include "trafficlog/field_split.h"
#include "trafficlog/scan_variants.h"

namespace {

// The agreement tests below are only as good as the list of variants they run: on x86-64 it must hold the
// wide variants the processor can run, fastest first, and the plain one last.
TEST(ScanVariants, ListEveryVariantTheProcessorCanRun) {
    std::vector<std::string_view> names;
    for (const ScanVariant& variant : runnableScanVariants()) names.push_back(variant.name);
    std::vector<std::string_view> expected;
#if LOG2SCENARIO_X86_SCANS
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt") && __builtin_cpu_supports("bmi"))
        expected.push_back("avx2");
    expected.push_back("sse2");
#endif
    expected.push_back("plain");
    EXPECT_EQ(names, expected);
}

// Every variant must count the same commas, store the same first offsets and nothing past its room, and
// see the same quotes and carriage returns, including on lines with too many commas.
TEST(FindCommas, VariantsAgreeWithAPlainCount) {
    std::mt19937 random(7);
    const std::vector<ScanVariant> variants = runnableScanVariants();
    constexpr std::size_t kUntouched = 0xDEAD;
    for (int round = 0; round < 5000; ++round) {
        std::string line(random() % 300, 'x');
        const unsigned density = 1 + random() % 8;
        for (char& c : line)
            if (random() % density == 0) c = ',';
        if (random() % 3 == 0 && !line.empty()) line[random() % line.size()] = '"';
        if (random() % 3 == 0 && !line.empty()) line[random() % line.size()] = '\r';
        const std::size_t capacity = random() % 2 ? 64 : random() % 80;
        const std::size_t stored = random() % 2 ? std::min<std::size_t>(47, capacity) : random() % (capacity + 1);

        std::vector<std::size_t> offsets;
        bool quoteOrReturn = false;
        for (std::size_t i = 0; i < line.size(); ++i) {
            if (line[i] == ',') offsets.push_back(i);
            if (line[i] == '"' || line[i] == '\r') quoteOrReturn = true;
        }
        const bool tooMany = offsets.size() > capacity;

        for (const ScanVariant& variant : variants) {
            SCOPED_TRACE(variant.name);
            std::vector<std::size_t> got(stored + kCommaSlack + 8, kUntouched);
            const LineCommas found = variant.findCommas(line, got.data(), stored, capacity);
            ASSERT_EQ(found.count, tooMany ? capacity + 1 : offsets.size()) << line;
            for (std::size_t k = stored + kCommaSlack; k < got.size(); ++k) ASSERT_EQ(got[k], kUntouched);
            if (tooMany) continue;
            ASSERT_EQ(found.quoteOrReturn, quoteOrReturn) << line;
            for (std::size_t k = 0; k < std::min(stored, offsets.size()); ++k) ASSERT_EQ(got[k], offsets[k]);
        }
    }
}

// Every line scan must give what the plain one gives, whatever the padding behind the text holds.
TEST(ScanLine, VariantsAgreeWithThePlainScan) {
    const std::vector<ScanVariant> variants = runnableScanVariants();
    const ScanVariant plain = plainScanVariant();
    std::mt19937 random(11);
    const char bytes[] = {'x', 'x', 'x', ',', ',', '"', '\r', '\n'};
    for (int round = 0; round < 20000; ++round) {
        std::string text(random() % 200, 'x');
        const auto feedEvery = 1 + random() % 300;
        for (char& c : text) {
            c = bytes[random() % 7];
            if (random() % feedEvery == 0) c = '\n';
        }
        std::string padded = text;
        for (std::size_t k = 0; k < kLinePadding; ++k) padded.push_back(bytes[random() % std::size(bytes)]);
        const std::string_view view(padded.data(), text.size());
        const std::size_t capacity = random() % 2 ? 64 : random() % 80;
        const std::size_t stored = random() % (capacity + 1);

        std::vector<std::size_t> want(stored + kCommaSlack);
        const LineScan expected = plain.scanLine(view, want.data(), stored, capacity);
        const bool tooMany = expected.commas.count > capacity;
        for (const ScanVariant& variant : variants) {
            SCOPED_TRACE(variant.name);
            std::vector<std::size_t> got(stored + kCommaSlack);
            const LineScan found = variant.scanLine(view, got.data(), stored, capacity);
            ASSERT_EQ(found.commas.count > capacity, tooMany) << testing::PrintToString(text);
            if (tooMany) continue;
            ASSERT_EQ(found.next, expected.next) << testing::PrintToString(text);
            ASSERT_EQ(found.commas.count, expected.commas.count) << testing::PrintToString(text);
            if (expected.next == std::string_view::npos) continue;
            ASSERT_EQ(found.length, expected.length) << testing::PrintToString(text);
            ASSERT_EQ(found.commas.quoteOrReturn, expected.commas.quoteOrReturn) << testing::PrintToString(text);
            for (std::size_t k = 0; k < std::min(stored, expected.commas.count); ++k) ASSERT_EQ(got[k], want[k]);
        }
    }
}

// The split with quoted fields, by hand: which commas separate, how many fields begin with a quote, and
// where an unclosed quote opens.
TEST(FindFieldCommas, SplitsAtTheCommasOutsideQuotes) {
    constexpr std::size_t npos = std::string_view::npos;
    const struct {
        std::string_view line;
        std::vector<std::size_t> commas;
        std::size_t quoted;
        std::size_t unclosed = npos;
    } cases[] = {
        {"a,b,c", {1, 3}, 0},
        {"\"a,b\",c", {5}, 1},                // a comma inside quotes is part of the field
        {"\"a\"\"b\",c", {6}, 1},              // a doubled quote does not close
        {"\"\",\"\"\"\",x", {2, 7}, 2},          // an empty quoted field, and one that holds a quote
        {"a\"b,c\",d", {3, 6}, 0},             // a quote in mid-field is an ordinary byte
        {"\"a\"b,c", {4}, 1},                  // bytes after the closing quote stay in the field
        {"\"a\"b\"c,d", {6}, 1},               // and a quote among them is ordinary
        {"x,\"a,b", {1}, 1, 2},                // not closed by the line's end
        {"\"\"\"", {}, 1, 0},                   // an escaped quote, then no closing one
        {"\"a\r\",\r", {4}, 1},                // carriage returns are ordinary bytes
        {"", {}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.line));
        for (const ScanVariant& variant : runnableScanVariants()) {
            SCOPED_TRACE(variant.name);
            std::vector<std::size_t> got(8 + kCommaSlack);
            const FieldCommas found = variant.findFieldCommas(c.line, got.data(), 8);
            EXPECT_EQ(found.count, c.commas.size());
            got.resize(std::min<std::size_t>(8, found.count));
            EXPECT_EQ(got, c.commas);
            EXPECT_EQ(found.quotedFields, c.quoted);
            EXPECT_EQ(found.unclosed, c.unclosed);
            EXPECT_EQ(found.quoteOrReturn, c.line.find_first_of("\"\r") != npos);
        }
    }
}

// Random lines of commas, quotes (often doubled, often at a field's start) and carriage returns, in
// lengths that cross the wide blocks' edges: every variant must split as the plain one does and store
// nothing past its room.
std::string quotedNoise(std::mt19937& random, std::size_t size) {
    const char bytes[] = {'x', 'x', ',', ',', '"', '"', '\r', 'y'};
    std::string line;
    const auto quoteEvery = 1 + random() % 40;
    while (line.size() < size) {
        const auto pick = random() % 8;
        if (bytes[pick] == '"' && random() % quoteEvery != 0) continue;
        line.push_back(bytes[pick]);
        if (bytes[pick] == ',' && random() % 4 == 0) line.push_back('"');  // a quoted field
        if (bytes[pick] == '"' && random() % 3 == 0) line.push_back('"');  // a doubled quote
    }
    return line;
}

TEST(FindFieldCommas, VariantsAgreeWithThePlainSplit) {
    std::mt19937 random(13);
    const ScanVariant plain = plainScanVariant();
    constexpr std::size_t kUntouched = 0xDEAD;
    for (int round = 0; round < 20000; ++round) {
        const std::string line = quotedNoise(random, random() % 300);
        const std::size_t stored = random() % 2 ? 31 : random() % 70;
        std::vector<std::size_t> want(stored + kCommaSlack);
        const FieldCommas expected = plain.findFieldCommas(line, want.data(), stored);
        for (const ScanVariant& variant : runnableScanVariants()) {
            SCOPED_TRACE(variant.name);
            std::vector<std::size_t> got(stored + kCommaSlack + 8, kUntouched);
            const FieldCommas found = variant.findFieldCommas(line, got.data(), stored);
            ASSERT_EQ(found.count, expected.count) << testing::PrintToString(line);
            ASSERT_EQ(found.quotedFields, expected.quotedFields) << testing::PrintToString(line);
            ASSERT_EQ(found.unclosed, expected.unclosed) << testing::PrintToString(line);
            ASSERT_EQ(found.quoteOrReturn, expected.quoteOrReturn) << testing::PrintToString(line);
            for (std::size_t k = 0; k < std::min(stored, expected.count); ++k) ASSERT_EQ(got[k], want[k]);
            for (std::size_t k = stored + kCommaSlack; k < got.size(); ++k) ASSERT_EQ(got[k], kUntouched);
        }
    }
}

TEST(ScanFieldLine, VariantsAgreeWithThePlainScan) {
    std::mt19937 random(17);
    const ScanVariant plain = plainScanVariant();
    for (int round = 0; round < 20000; ++round) {
        std::string text = quotedNoise(random, random() % 250);
        const auto feedEvery = 1 + random() % 300;
        for (char& c : text)
            if (random() % feedEvery == 0) c = '\n';
        std::string padded = text + quotedNoise(random, kLinePadding).substr(0, kLinePadding);
        if (random() % 2) padded[text.size() + random() % kLinePadding] = '\n';
        const std::string_view view(padded.data(), text.size());
        const std::size_t stored = random() % 2 ? 31 : random() % 70;
        std::vector<std::size_t> want(stored + kCommaSlack);
        const FieldScan expected = plain.scanFieldLine(view, want.data(), stored);
        for (const ScanVariant& variant : runnableScanVariants()) {
            SCOPED_TRACE(variant.name);
            std::vector<std::size_t> got(stored + kCommaSlack);
            const FieldScan found = variant.scanFieldLine(view, got.data(), stored);
            ASSERT_EQ(found.next, expected.next) << testing::PrintToString(text);
            ASSERT_EQ(found.length, expected.length) << testing::PrintToString(text);
            ASSERT_EQ(found.commas.count, expected.commas.count) << testing::PrintToString(text);
            ASSERT_EQ(found.commas.quotedFields, expected.commas.quotedFields) << testing::PrintToString(text);
            ASSERT_EQ(found.commas.unclosed, expected.commas.unclosed) << testing::PrintToString(text);
            ASSERT_EQ(found.commas.quoteOrReturn, expected.commas.quoteOrReturn) << testing::PrintToString(text);
            for (std::size_t k = 0; k < std::min(stored, expected.commas.count); ++k) ASSERT_EQ(got[k], want[k]);
        }
    }
}

}  // namespace
