// The progress line's frames as a terminal shows them: after every frame the row holds exactly the new
// line, whether it grew, shrank, holds wide characters or marks, or the window was made narrower.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/utf8.h"
#include "console/excerpt.h"
#include "console/progress_display.h"
#include "platform/platform.h"

namespace {

// One row of a terminal: carriage return, backspace, erasing to the row's end, and characters placed by
// the columns they take (a mark joins the character before it).
struct Row {
    static constexpr const char* kWideRest = "";  // the second column of a wide character
    std::vector<std::string> cells;
    std::size_t cursor = 0;

    explicit Row(std::size_t width) : cells(width, " ") {}

    void narrow(std::size_t width) {
        cells.resize(width);
        cursor = std::min(cursor, width - 1);
    }

    void feed(std::string_view bytes) {
        const std::string_view erase = platform::eraseToRowEnd();
        for (std::size_t pos = 0; pos < bytes.size();) {
            if (!erase.empty() && bytes.substr(pos).starts_with(erase)) {
                // assign, not = " ", of which GCC 12 at -O3 warns falsely (-Wrestrict)
                for (std::size_t i = cursor; i < cells.size(); ++i) cells[i].assign(1, ' ');
                pos += erase.size();
            } else if (bytes[pos] == '\r') {
                cursor = 0, ++pos;
            } else if (bytes[pos] == '\b') {
                cursor -= cursor > 0 ? 1 : 0, ++pos;
            } else {
                const Utf8Char ch = decodeUtf8(bytes, pos);
                const std::string text(bytes.substr(pos, ch.width));
                pos += ch.width;
                const std::size_t columns = columnsOfCharacter(ch.code);
                if (columns == 0) {
                    if (cursor > 0) cells[cursor - 1] += text;
                    continue;
                }
                ASSERT_LE(cursor + columns, cells.size()) << "the line reaches past the row: " << bytes;
                cells[cursor] = text;
                if (columns == 2) cells[cursor + 1] = kWideRest;
                cursor += columns;
            }
        }
    }

    // What the row shows, without the blanks at its end.
    std::string text() const {
        std::string out;
        for (const std::string& cell : cells) out += cell;
        return out.substr(0, out.find_last_not_of(' ') + 1);
    }
};

TEST(ProgressFrame, TheRowHoldsExactlyTheNewLineAfterEveryFrame) {
    const std::size_t width = 40;
    const std::string lines[] = {
        "Converting t.log: 1.00 MB/s, 2 s left",
        "Converting t.log: 838 kB/s, 2 s left",  // one column shorter
        "Converting t.log: 838 kB/s, 2 s left",  // the same again
        "Converting t.log: 9 rows",              // much shorter
        "Converting \xE6\x97\xA5\xE5\xBF\x97.log: 1 s left",  // wide characters over narrow ones
        "Converting t.log: 1 s",                 // narrow ones over the wide
        "Converting \xE6\x97\xA5\xE5\xBF\x97\xE6\x97\xA5.log: 100 %",
        "Converting e\xCC\x81.log: 100 %",        // a mark takes no column
        "",                                      // nothing at all
        "Converting t.log: 1.00 MB of 2.00 MB",
    };
    Row row(width);
    std::size_t shown = 0, shownAtWidth = 0;
    for (const std::string& line : lines) {
        SCOPED_TRACE(line);
        row.feed(progressFrame(line, shown, shownAtWidth, width));
        EXPECT_EQ(row.text(), line);
        EXPECT_EQ(row.cursor, columnsOf(line));
        shown = columnsOf(line), shownAtWidth = width;
    }
}

// A window made narrower keeps what its columns held; the next frame clears the row up to its new end.
TEST(ProgressFrame, AfterTheWindowWasMadeNarrower) {
    if (platform::eraseToRowEnd().empty()) GTEST_SKIP() << "this console has no sequence that erases a row's end";
    const std::string wide = "Converting a-rather-long-name.log: 412 MB of 1.07 GB, 1 s left";
    const std::string narrow = "Converting a-r...ame.log: 1 s";
    for (std::size_t to = narrow.size() + 1; to < wide.size() + 3; ++to) {
        SCOPED_TRACE(to);
        Row row(80);
        row.feed(progressFrame(wide, 0, 0, 80));
        row.narrow(to);
        row.feed(progressFrame(narrow, wide.size(), 80, to));
        EXPECT_EQ(row.text(), narrow);
        EXPECT_EQ(row.cursor, narrow.size());
    }
}

}  // namespace
