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
    for (std::size_t n = 0; n < expected.size(); ++n) {
        ScenarioLine line = recordAt(list, n);
        ASSERT_EQ(line.quoteOrReturn, quoteOrReturn[n]) << "record " << n;
        for (std::size_t f = 0; f < kScenarioLineFieldCount; ++f)
            ASSERT_EQ(line.*kScenarioLineFields[f], expected[n][f]) << "record " << n << " field " << f;
    }
}

}  // namespace
