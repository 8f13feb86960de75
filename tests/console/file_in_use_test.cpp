/*
 * Checks explainFileInUse's text for a file another program holds open: its path, what it is, a
 * shared clause, then advice that depends on whether the file remains.
 */
#include "console/file_in_use.h"

#include <gtest/gtest.h>

#include "test_files.h"

namespace {

TEST(FileInUse, NamesTheFileWhatItIsAndWhetherItIsStillThere) {
    TempDir dir;
    const std::string left = dir.write("CALDERONIX_Scenario_.42.partial", "rows\n");
    const std::string gone = (dir.path / "result_20260101000000.txt").string();
    const std::string heldOpen =
        " of this run, is held open by another program (often a virus scanner, an indexer or a sync client), so it "
        "could not be renamed\n";

    // Only a file that is still there is named again, with a request to delete it.
    EXPECT_EQ(explainFileInUse(FileInUse{left, true}),
              left + ", the scenario file" + heldOpen + left +
                  " is still there: delete it once that program lets go of it, then run again\n");
    EXPECT_EQ(explainFileInUse(FileInUse{gone, false}),
              gone + ", the skip report" + heldOpen + "run again once that program lets go of it\n");
}

}  // namespace
