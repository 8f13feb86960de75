#include "console/progress_line.h"

#include <gtest/gtest.h>

namespace {

using Phase = RunProgress::Phase;

TEST(ProgressText, Table) {
    const struct {
        ProgressSnapshot snapshot;
        std::size_t width;
        std::string_view text;
    } cases[] = {
        {{Phase::Reading, 412'000'000, 1'070'000'000, 0.58},
         100,
         "Reading t.log: 412 MB of 1.07 GB (38 %), 710 MB/s, 1 s left"},
        {{Phase::Reading, 999, 10'000'000, 10},
         100,
         "Reading t.log: 999 bytes of 10.0 MB (0 %), 100 bytes/s, 27 h 48 min left"},
        {{Phase::Reading, 1'000'000, 66'000'000, 1},
         100,
         "Reading t.log: 1.00 MB of 66.0 MB (1 %), 1.00 MB/s, 1 min 5 s left"},
        {{Phase::Reading, 1'500'000, std::nullopt, 2}, 100, "Reading t.log: 1.50 MB read, 750 kB/s"},  // a pipe
        {{Phase::Reading, 0, 100, 0}, 100, "Reading t.log: 0 bytes of 100 bytes (0 %)"},
        {{Phase::Writing, 1'234'567, 2'000'000, 2},
         100,
         "Writing the scenario: 1,234,567 of 2,000,000 records (61 %), 617,283/s, 2 s left"},
        {{Phase::Writing, 20, 20, 1}, 100, "Writing the scenario: 20 of 20 records (100 %), 20/s"},
        {{Phase::Writing, 1'500, 3'000, 1, 1'000},
         100,  // 1,000 were written before the display watched
         "Writing the scenario: 1,500 of 3,000 records (50 %), 500/s, 3 s left"},
        {{Phase::Reading, 1, 10, 1}, 20, "Reading t.log: 1 byt"},  // cut to the width
    };
    for (const auto& c : cases) EXPECT_EQ(progressText(c.snapshot, "t.log", c.width), c.text);
}

TEST(ProgressText, CutsBeforeACharacterNotInsideIt) {
    // "Reading ü" is 10 bytes; cut at 9 would split the two bytes of the ü.
    EXPECT_EQ(progressText({Phase::Reading, 1, 10, 1}, "\xC3\xBC", 9), "Reading ");
}

}  // namespace
