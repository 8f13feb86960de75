#include "console/progress_line.h"

#include <gtest/gtest.h>

#include "console/excerpt.h"

namespace {

using Held = RunProgress::Deferred;

TEST(ProgressText, Table) {
    const ProgressSnapshot running{412'000'000, 1'070'000'000, 1'234'567, 0.58, 0, Held::Nothing};
    const struct {
        ProgressSnapshot snapshot;
        std::string_view name;
        std::size_t width;
        std::string_view text;
    } cases[] = {
        {running, "t.log", 100, "Converting t.log: 412 MB of 1.07 GB (38 %), 1,234,567 rows, 710 MB/s, 1 s left"},
        {{999, 10'000'000, 1, 10}, "t.log", 100,
         "Converting t.log: 999 bytes of 10.0 MB (0 %), 1 row, 100 bytes/s, 27 h 48 min left"},
        {{1'500'000, std::nullopt, 20, 2}, "t.log", 100, "Converting t.log: 1.50 MB read, 20 rows, 750 kB/s"},  // a pipe
        {{0, 100, 0, 0}, "t.log", 100, "Converting t.log: 0 bytes of 100 bytes (0 %), 0 rows"},
        {{100, 100, 9, 1}, "t.log", 100, "Converting t.log: 100 bytes of 100 bytes (100 %), 9 rows, 100 bytes/s"},
        {{1'500, 3'000, 0, 1, 1'000}, "t.log", 100,  // 1,000 bytes were done before the display watched
         "Converting t.log: 1.50 kB of 3.00 kB (50 %), 0 rows, 500 bytes/s, 3 s left"},
        {{412'000'000, 1'070'000'000, 0, 0.58, 0, Held::Configuration}, "t.log", 120,
         "Checking t.log (configuration unusable; Ctrl+C ends it): 412 MB of 1.07 GB (38 %), 710 MB/s, 1 s left"},
        {{412'000'000, 1'070'000'000, 0, 0.58, 0, Held::ScenarioFile}, "traffic.log", 79,
         "Checking traffic.log (scenario file unwritable; Ctrl+C ends it): 38 %, 1 s left"},
        {{412'000'000, 1'070'000'000, 0, 0.58, 0, Held::Nothing, false, true}, "t.log", 100,  // --check
         "Checking t.log: 412 MB of 1.07 GB (38 %), 710 MB/s, 1 s left"},
        {{412'000'000, 1'070'000'000, 0, 0.58, 0, Held::Configuration, false, true}, "t.log", 120,
         "Checking t.log (configuration unusable; Ctrl+C ends it): 412 MB of 1.07 GB (38 %), 710 MB/s, 1 s left"},
        {{412'000'000, 1'070'000'000, 5, 0.58, 0, Held::SkipReport}, "t.log", 120,
         "Converting t.log (skip report unwritable): 412 MB of 1.07 GB (38 %), 5 rows, 710 MB/s, 1 s left"},
        // Narrow: the name is shortened in the middle first, then parts are left out; the share and the time
        // left stay.
        {running, "a-rather-long-folder/and-a-long-name.log", 100,
         "Converting a-r...r/and-a-long-name.log: 412 MB of 1.07 GB (38 %), 1,234,567 rows, 710 MB/s, 1 s left"},
        {running, "t.log", 60, "Converting t.log: 412 MB of 1.07 GB (38 %), 1 s left"},
        {running, "traffic-export.log", 40, "Converting traff...t.log: 38 %, 1 s left"},
        {running, "traffic-export.log", 20, "38 %, 1 s left"},
        {running, "t.log", 8, "38 %,..."},
    };
    for (const auto& c : cases) {
        const std::string text = progressText(c.snapshot, c.name, c.width);
        EXPECT_EQ(text, c.text) << c.width;
        EXPECT_LE(text.size(), c.width);
    }
}

// A reason stays at every width from a 40-column terminal up (37 columns of room), before the log's
// name: beside it while the room allows, in its place when it does not.
TEST(ProgressText, KeepsItsReasonAtAnyWidth) {
    const std::string_view name = "/srv/exports/firewall-42/2026/december/traffic-export-of-the-whole-month.log";
    const ProgressSnapshot unwritable{412'000'000, 1'070'000'000, 0, 0.58, 0, Held::ScenarioFile};
    const ProgressSnapshot waiting{1'070'000'000, 1'070'000'000, 9, 2.0, 0, Held::Nothing, true};
    const ProgressSnapshot piped{412'000'000, std::nullopt, 0, 0.58, 0, Held::Configuration};
    const struct {
        ProgressSnapshot snapshot;
        std::size_t width;
        std::string_view text;
    } cases[] = {
        {unwritable, 37, "Scenario file unwritable: 38 %"},
        {unwritable, 57, "Scenario file unwritable: 38 %, 1 s left"},
        {unwritable, 77, "Checking traffic-exp...e-month.log (scenario file unwritable): 38 %, 1 s left"},
        {unwritable, 120,
         "Checking traffic-ex...month.log (scenario file unwritable; Ctrl+C ends it): 412 MB of 1.07 GB (38 %), "
         "710 MB/s, 1 s left"},
        {waiting, 37, "Waiting for a free second: 100 %"},
        {waiting, 57, "Waiting for a free second: 100 %"},
        {waiting, 77, "Converting traffic-...nth.log (names taken; waiting for a free second): 100 %"},
        {piped, 37, "Configuration unusable: 412 MB read"},
        {piped, 30, "Configuration unusable"},
    };
    for (const auto& c : cases) {
        const std::string text = progressText(c.snapshot, name, c.width);
        EXPECT_EQ(text, c.text) << c.width;
        EXPECT_LE(columnsOf(text), c.width);
    }
    for (const ProgressSnapshot& snapshot : {unwritable, waiting, piped}) {
        for (std::size_t width = 37; width < 130; ++width) {
            const std::string text = progressText(snapshot, name, width);
            EXPECT_LE(columnsOf(text), width);
            EXPECT_TRUE(text.find("unwritable") != std::string::npos || text.find("unusable") != std::string::npos ||
                        text.find("free second") != std::string::npos)
                << width << ": " << text;
        }
    }
}

// A shortened name fills exactly the room there is, whatever the width: the line then ends at the width.
TEST(ProgressText, AShortenedNameTakesExactlyTheRoom) {
    const ProgressSnapshot running{412'000'000, 1'070'000'000, 1'234'567, 0.58, 0, Held::Nothing};
    const std::string names[] = {
        "/srv/exports/firewall-42/2026/december/traffic-export.log",
        "C:\\Users\\tester\\Documents\\exports\\traffic-export.log",
        "/tmp/\xE6\x97\xA5\xE5\xBF\x97/\xE6\xB5\x81\xE9\x87\x8F\xE8\xAE\xB0\xE5\xBD\x95\xE6\x96\x87\xE4\xBB\xB6.log",
    };
    for (const std::string& name : names) {
        for (std::size_t width = 36; width < 100; ++width) {
            const std::string text = progressText(running, name, width);
            const bool shortened = text.starts_with("Converting ") && text.find(name) == std::string::npos;
            EXPECT_EQ(columnsOf(text), shortened ? width : std::min(columnsOf(text), width)) << text;
        }
    }
}

// A name is measured in columns: one of wide characters gives a line as wide as a name of plain letters
// that takes as many columns, at every width, and the same line where the name is whole.
TEST(ProgressText, ANameOfWideCharactersTakesItsColumns) {
    const ProgressSnapshot running{412'000'000, 1'070'000'000, 1'234'567, 0.58, 0, Held::Nothing};
    const struct {
        std::string wide, plain;  // the same columns
    } names[] = {
        {"\xE6\x97\xA5\xE5\xBF\x97.log", "abcd.log"},  // 8 columns, 10 bytes
        {"\xE6\x97\xA5\xE5\xBF\x97\xE6\xB5\x81\xE9\x87\x8F\xE8\xAE\xB0.log", "abcdefghij.log"},
        {"e\xCC\x81" "e\xCC\x81" "e\xCC\x81.log", "eee.log"},  // marks: more bytes, no column
    };
    for (const auto& n : names) {
        for (std::size_t width = 8; width < 100; ++width) {
            std::string want = progressText(running, n.plain, width);
            const std::string got = progressText(running, n.wide, width);
            EXPECT_EQ(columnsOf(got), columnsOf(want)) << got;
            const auto at = want.find(n.plain);
            if (at == std::string::npos) continue;  // shortened: its cut falls elsewhere
            EXPECT_EQ(got, want.replace(at, n.plain.size(), n.wide)) << width;
        }
    }
    // Wide characters at the edge of the room: a shortened name leaves no column unfilled, never one more.
    const std::string wideName = "\xE6\xB5\x81\xE9\x87\x8F\xE8\xAE\xB0\xE5\xBD\x95\xE6\x96\x87\xE4\xBB\xB6"
                                 "\xE6\xB5\x81\xE9\x87\x8F\xE8\xAE\xB0\xE5\xBD\x95\xE6\x96\x87\xE4\xBB\xB6.log";
    for (std::size_t width = 30; width < 90; ++width) {
        const std::string text = progressText(running, wideName, width);
        EXPECT_LE(columnsOf(text), width) << text;
        if (text.find("...") < text.find(':')) {
            EXPECT_EQ(columnsOf(text), width) << text;
        }
    }
}

TEST(ProgressText, ShortensANameKeepingTheFileName) {
    const struct {
        std::string_view name;
        std::size_t width;
        std::string_view text;
    } cases[] = {
        {"short.log", 20, "short.log"},
        {"abcdefghijklmnop", 9, "abc...nop"},
        {"abcdefghijklmnop", 10, "abcd...nop"},
        {"\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC", 4, "\xC3\xBC..."},  // five two-byte characters
        {"abcdef", 3, "..."},
        {"/tmp/nested/deep/traffic.log", 20, "/tm...ep/traffic.log"},  // the folders' middle goes first
        {"C:\\logs\\december\\traffic.log", 20, "C:\\...er\\traffic.log"},
        {"/tmp/nested/deep/traffic.log", 14, "...traffic.log"},
        {"/tmp/nested/deep/traffic.log", 13, "..traffic.log"},  // dots where no folder fits
        {"/tmp/nested/deep/traffic.log", 10, "traf...log"},   // no room for the name: its middle goes
        {"\xE6\x97\xA5\xE5\xBF\x97\xE6\x97\xA5\xE5\xBF\x97/t.log", 10, "..../t.log"},  // a dot fills a wide gap
        {"abcdefghe\xCC\x81xyz", 9, "abc...xyz"},  // the kept end never begins with a mark of the letter cut off
        {"abcdefghijklmnopqrstuvwxyz\xCC\x81", 9, "abc...xyz\xCC\x81"},  // a mark at the end stays with its letter
    };
    for (const auto& c : cases) EXPECT_EQ(shortenLogName(c.name, c.width), c.text) << c.name << " " << c.width;
}

}  // namespace
