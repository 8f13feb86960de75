// The interface lookup's table and its hash: every byte of a text counts, so that long texts alike but for
// a few bytes anywhere (IPv6 addresses written out in full) spread over the table instead of piling up.

#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "base/short_bytes.h"
#include "scenario/text_index.h"

namespace {

TEST(ShortBytesHash, EveryByteOfATextCounts) {
    for (std::size_t size : {1u, 3u, 4u, 7u, 8u, 15u, 16u, 17u, 23u, 24u, 25u, 39u, 40u, 64u, 100u}) {
        SCOPED_TRACE(size);
        const std::string text(size, '0');
        std::set<std::uint64_t> hashes{shortbytes::hash(text.data(), size)};
        std::set<std::uint32_t> highHalves{static_cast<std::uint32_t>(hashes.begin().operator*() >> 32)};
        for (std::size_t at = 0; at < size; ++at) {
            for (char byte : {'1', 'f', ':'}) {
                std::string changed = text;
                changed[at] = byte;
                const std::uint64_t hash = shortbytes::hash(changed.data(), size);
                EXPECT_TRUE(hashes.insert(hash).second) << "byte " << at << " as " << byte;
                highHalves.insert(static_cast<std::uint32_t>(hash >> 32));
            }
        }
        EXPECT_EQ(highHalves.size(), hashes.size());  // the table's fingerprint tells them apart too
    }
}

TEST(TextIndex, LongTextsThatDifferInTheMiddleOrAtTheEnd) {
    for (bool middle : {true, false}) {
        std::vector<std::string> texts;
        for (unsigned k = 0; k < 3000; ++k) {
            char group[5];
            std::snprintf(group, sizeof group, "%04x", k);
            texts.push_back(middle ? "2001:0db8:0000:" + std::string(group) + ":0000:0000:0000:0001"
                                   : "2001:0db8:0000:0000:0000:0000:0000:" + std::string(group));
        }
        texts.push_back(texts[5]);  // a text two interfaces carry
        const std::vector<std::string_view> views(texts.begin(), texts.end());
        const TextIndex index(views);
        for (std::uint32_t k = 0; k < 3000; ++k) {
            const auto found = lookupText(index, texts[k]);
            const std::vector<std::uint32_t> want = k == 5 ? std::vector<std::uint32_t>{5, 3000} : std::vector{k};
            ASSERT_EQ(std::vector<std::uint32_t>(found.begin(), found.end()), want) << texts[k];
        }
        EXPECT_TRUE(lookupText(index, "2001:0db8:0000:ffff:0000:0000:0000:0001").empty());
        EXPECT_TRUE(lookupText(index, "2001:0db8:0000:0000:0000:0000:0000:ffff").empty());
        EXPECT_TRUE(lookupText(index, "").empty());
    }
}

}  // namespace
