#include "driver/quote_trap.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace {

// The value as Windows splits it, and the two ways to write what was meant.
TEST(QuoteTrap, TellsHowToWriteWhatWasMeant) {
    constexpr std::string_view kWhy =
        " holds a double quote: a backslash before a closing quote makes the quote part of the value; write ";
    const struct {
        std::string_view value, ways;
    } cases[] = {
        // -o "runs\a\" -f ...: the rest of the line swallowed
        {R"(runs\a" -f traffic.log -c config.tml)", R"("runs\a" or "runs\a\\")"},
        // PowerShell 5.1's completion of a folder with blanks
        {R"(C:\my runs\")", R"("C:\my runs" or "C:\my runs\\")"},
        // a quote inside, no backslash before it
        {R"(a"b)", R"("a" or "a\\")"},
    };
    for (const auto& c : cases) {
        std::string expected = "'";
        expected.append(c.value).append("'").append(kWhy).append(c.ways);
        EXPECT_EQ(quoteTrapNoteFor(c.value), expected) << c.value;
    }
}

TEST(QuoteTrap, SaidOnlyWhereNamesNeverHoldQuotes) {
    const std::vector<std::string> misquoted = {"log2scenario", "-o", "runs\\a\" -f x.log"};
    const std::vector<std::string> plain = {"log2scenario\"", "-f", "traffic.log"};  // argument zero is no value
    EXPECT_EQ(quoteTrapNote(plain), std::nullopt);
    if (platform::kNamesNeverHoldQuotes)
        EXPECT_EQ(quoteTrapNote(misquoted), quoteTrapNoteFor(misquoted[2]));
    else
        EXPECT_EQ(quoteTrapNote(misquoted), std::nullopt);  // a POSIX name may hold a quote
}

}  // namespace
