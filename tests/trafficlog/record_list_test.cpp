#include <gtest/gtest.h>

#include <random>

#include "trafficlog/fixed_texts.h"
#include "trafficlog/record_list.h"

namespace {

// Every text read back must equal what was appended, whether it was copied, shared or fixed.
TEST(RecordList, GivesBackEveryTextExactly) {
    std::mt19937 random(99);
    const std::string_view fixedTexts[] = {fixed::pass, fixed::drop, fixed::tcp, fixed::bareDescription};
    std::vector<std::vector<std::string>> expected;
    std::vector<bool> quoteOrReturn;
    RecordList list;
    for (int n = 0; n < 30000; ++n) {
        std::vector<std::string> texts(kScenarioLineFieldCount);
        ScenarioLine line;
        for (std::size_t f = 0; f < kScenarioLineFieldCount; ++f) {
            switch (random() % 5) {
                case 0:
                    texts[f] = "";
                    break;
                case 1:
                    texts[f] = std::string(1, 'v').append(std::to_string(random() % 40));
                    break;  // often repeated
                case 2:
                    texts[f] = std::to_string(random());
                    break;  // rarely repeated
                case 3:
                    texts[f] = std::string(random() % 600, 'a' + static_cast<char>(random() % 3));
                    break;
                default:
                    texts[f] = std::string(fixedTexts[random() % 4]);
            }
        }
        expected.push_back(texts);
        for (std::size_t f = 0; f < kScenarioLineFieldCount; ++f) {
            const std::string& text = expected.back()[f];
            // Fixed values come as the very objects the normalisation uses.
            std::string_view view = text;
            for (auto fixedText : fixedTexts)
                if (text == fixedText) view = fixedText;
            line.*kScenarioLineFields[f] = view;
        }
        line.quoteOrReturn = random() % 2 == 0;
        quoteOrReturn.push_back(line.quoteOrReturn);
        appendRecord(list, line);
    }
    ASSERT_EQ(recordCount(list), expected.size());
    RecordCursor cursor;
    for (std::size_t n = 0; n < expected.size(); ++n) {
        ScenarioLine line = nextRecord(list, cursor);
        ASSERT_EQ(line.quoteOrReturn, quoteOrReturn[n]) << "record " << n;
        for (std::size_t f = 0; f < kScenarioLineFieldCount; ++f)
            ASSERT_EQ(line.*kScenarioLineFields[f], expected[n][f]) << "record " << n << " field " << f;
    }
}

// Lists built side by side and joined give their runs in the order asked for; the pieces of a list cover
// it in order, each read from its own cursor.
TEST(RecordList, JoinedRunsAndPiecesKeepTheOrder) {
    std::vector<std::string> texts;
    texts.reserve(20000);  // the lines keep views into it
    auto line = [&](std::size_t n) {
        texts.push_back(std::to_string(n));
        ScenarioLine r;
        r.srcip = texts.back();
        r.time = n % 3 ? "same time" : "other time";  // shared within a part
        return r;
    };
    // Record n of the joined list goes to list n % 3 in runs of varying length, one run per "block".
    std::vector<RecordList> lists(3);
    std::vector<RecordList::Runs> order;
    std::size_t n = 0;
    for (std::size_t block = 0; n < 12000; ++block) {
        RecordList& list = lists[block % 3];
        const std::size_t first = beginRun(list);
        const std::size_t size = block % 7 == 0 ? 0 : block % 5 == 0 ? 5000 : block % 4;
        for (std::size_t k = 0; k < size; ++k) appendRecord(list, line(n++));
        order.push_back({block % 3, first, runCount(list)});
    }
    const RecordList joined = joinRecordLists(std::move(lists), order);
    ASSERT_EQ(recordCount(joined), n);
    RecordCursor cursor;
    for (std::size_t k = 0; k < n; ++k) {
        ScenarioLine r = nextRecord(joined, cursor);
        ASSERT_EQ(r.srcip, std::to_string(k));
        ASSERT_EQ(r.time, k % 3 ? "same time" : "other time");
    }
    for (std::size_t size : {1u, 7u, 4096u, 100000u}) {
        std::size_t next = 0;
        for (const RecordList::Piece& piece : cutIntoPieces(joined, size)) {
            ASSERT_EQ(piece.first, next);
            ASSERT_TRUE(piece.count >= size || piece.first + piece.count == n);
            RecordCursor at = piece.start;
            for (std::size_t k = 0; k < piece.count; ++k)
                ASSERT_EQ(nextRecord(joined, at).srcip, std::to_string(next++));
        }
        ASSERT_EQ(next, n) << "pieces of " << size;
    }
    EXPECT_TRUE(cutIntoPieces(RecordList{}, 10).empty());
}

}  // namespace
