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

}  // namespace
