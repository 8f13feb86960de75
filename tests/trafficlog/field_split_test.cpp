#include <gtest/gtest.h>

#include <random>

#include "trafficlog/field_split.h"

namespace {

// Every variant must find the same commas, including lines with too many of them.
TEST(FindCommas, VariantsAgree) {
    std::mt19937 random(7);
    using Variant = std::size_t (*)(std::string_view, std::size_t*, std::size_t);
    std::vector<Variant> variants = {findCommasScalar};
#if defined(__x86_64__) || defined(_M_X64)
    variants.push_back(findCommasSse2);
    if (cpuHasAvx2()) variants.push_back(findCommasAvx2);
#endif
    for (int round = 0; round < 3000; ++round) {
        std::string line(random() % 300, 'x');
        const unsigned density = 1 + random() % 8;
        for (char& c : line)
            if (random() % density == 0) c = ',';
        const std::size_t capacity = random() % 2 ? 64 : random() % 80;
        std::vector<std::size_t> expected(capacity + kCommaSlack);
        const std::size_t want = findCommasScalar(line, expected.data(), capacity);
        std::size_t commas = 0;
        for (char c : line) commas += c == ',';
        ASSERT_EQ(want, commas > capacity ? capacity + 1 : commas);
        for (Variant variant : variants) {
            std::vector<std::size_t> got(capacity + kCommaSlack);
            ASSERT_EQ(variant(line, got.data(), capacity), want);
            if (want > capacity) continue;
            for (std::size_t k = 0; k < want; ++k) ASSERT_EQ(got[k], expected[k]);
        }
    }
}

}  // namespace
