// A log read at offsets, each block on its own: the blocks cover the log exactly, in whole lines, wherever
// their nominal ranges meet, and a read that fails is a fault of the block whose bytes it held.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "trafficlog/log_blocks.h"

namespace {

// Reads `text` at offsets; reads at `failsFrom` or beyond fail, and reads before it stop short of it.
ReadAt readerOf(const std::string& text, std::uint64_t failsFrom = UINT64_MAX) {
    return [&text, failsFrom](std::uint64_t offset, char* buffer, std::size_t capacity) -> std::expected<std::size_t, Error> {
        if (offset >= failsFrom) return std::unexpected(Error{"read failed"});
        if (offset >= text.size()) return 0;
        // Short reads now and then, as pipes and signals make them.
        std::size_t count = std::min<std::size_t>(capacity, text.size() - offset);
        count = std::min<std::uint64_t>(count, failsFrom - offset);
        if (count > 3 && offset % 3 == 0) count = count / 2;
        std::memcpy(buffer, text.data() + offset, count);
        return count;
    };
}

struct Cut {
    std::vector<std::string> blocks;  // the texts of the blocks, in order, empty ones included
    bool endsLog = false;             // the last block says so
    bool readError = false;
};

Cut cutInto(const std::string& text, std::size_t blockBytes, std::uint64_t failsFrom = UINT64_MAX) {
    const ReadAt read = readerOf(text, failsFrom);
    PaddedBuffer buffer;
    Cut cut;
    for (std::size_t number = 0; number < 10 * text.size() + 10; ++number) {
        const RangedBlock block = readRangedBlock(read, number, blockBytes, buffer);
        EXPECT_EQ(block.block.number, number);
        if (!block.block.text.empty()) {
            EXPECT_EQ(std::string_view(text).substr(block.block.offset, block.block.text.size()), block.block.text)
                << "block " << number;
            // The padding after the text, which the line scan may read.
            EXPECT_EQ(block.block.text.data()[block.block.text.size()], '\0');
        }
        cut.blocks.emplace_back(block.block.text);
        if (block.readError) {
            cut.readError = true;
            return cut;
        }
        if (block.block.endsLog) {
            cut.endsLog = true;
            return cut;
        }
    }
    ADD_FAILURE() << "the log never ended";
    return cut;
}

std::string joined(const std::vector<std::string>& blocks) {
    std::string all;
    for (const std::string& block : blocks) all += block;
    return all;
}

TEST(RangedBlocks, CoverTheLogInWholeLinesWhereverRangesMeet) {
    const std::string longLine = std::string(40, 'x');
    const struct {
        const char* what;
        std::string text;
    } cases[] = {
        {"an empty log", ""},
        {"one line without a line feed", "abc"},
        {"one line feed", "\n"},
        {"short lines with LF", "a\nbb\nccc\ndddd\n"},
        {"CRLF ends", "ab\r\ncd\r\nef\r\n"},
        {"a last line without a line feed", "ab\ncd\nef"},
        {"a last line ##\\r without a line feed", "ab\n##\r"},
        {"a line longer than several blocks", "a\n" + longLine + "\nb\n" + longLine},
        {"empty lines", "\n\n\na\n\n"},
    };
    for (const auto& c : cases) {
        for (std::size_t blockBytes : {1u, 2u, 3u, 4u, 5u, 7u, 8u, 16u, 100u}) {
            SCOPED_TRACE(std::string(c.what) + ", blocks of " + std::to_string(blockBytes));
            const Cut cut = cutInto(c.text, blockBytes);
            EXPECT_TRUE(cut.endsLog);
            EXPECT_FALSE(cut.readError);
            EXPECT_EQ(joined(cut.blocks), c.text);
            for (std::size_t n = 0; n + 1 < cut.blocks.size(); ++n) {
                const std::string& block = cut.blocks[n];
                if (block.empty()) continue;
                EXPECT_EQ(block.back(), '\n') << "block " << n << " ends inside a line";
                // It ends at the first line feed at or after the byte before its nominal end.
                const std::size_t end = joined({cut.blocks.begin(), cut.blocks.begin() + static_cast<long>(n) + 1}).size();
                const std::size_t nominalEnd = (n + 1) * blockBytes;
                EXPECT_EQ(end, c.text.find('\n', nominalEnd - 1) + 1) << "block " << n;
            }
        }
    }
}

TEST(RangedBlocks, AReadThatFailsIsTheFaultOfTheBlockWhoseBytesItHeld) {
    const std::string text = "aaaa\nbbbb\ncccc\ndddd\n";
    // Unreadable from byte 12 (in "cccc"), blocks of 5: block 2 holds that line and fails, with the bytes
    // before the failure; the blocks before it are whole, though their reads ahead reached the failure.
    const Cut cut = cutInto(text, 5, 12);
    EXPECT_TRUE(cut.readError);
    ASSERT_EQ(cut.blocks.size(), 3u);
    EXPECT_EQ(cut.blocks[0], "aaaa\n");
    EXPECT_EQ(cut.blocks[1], "bbbb\n");
    EXPECT_EQ(cut.blocks[2], "cc");

    // Unreadable from the log's very end: its end cannot be known.
    EXPECT_TRUE(cutInto(text, 100, text.size()).readError);
    // Unreadable past the end of every block's reading: nothing fails.
    EXPECT_FALSE(cutInto(text, 100, text.size() + 1).readError);
}

}  // namespace
