// The folder the outputs go to: the paths made in it, and a folder that is not there.

#include <gtest/gtest.h>

#include <string_view>

#include "platform/platform.h"
#include "test_files.h"

namespace {

TEST(OutputFolder, APathJoinsTheFolderAndTheNameOnce) {
    const struct {
        std::string_view folder, joined;
    } cases[] = {
        {"", "a.csv"},  // the current folder: the name alone
#if defined(_WIN32)
        {"out", "out\\a.csv"},
        {"out\\", "out\\a.csv"},
        {"out/", "out/a.csv"},
        {"C:\\", "C:\\a.csv"},
        {"D:", "D:a.csv"},  // the drive's current folder, not its root
        {"\\\\server\\share", "\\\\server\\share\\a.csv"},
#else
        {"out", "out/a.csv"},
        {"out/", "out/a.csv"},
        {"/", "/a.csv"},
        {"a\\b", "a\\b/a.csv"},  // a backslash is part of a name here
#endif
    };
    for (const auto& c : cases) EXPECT_EQ(platform::joinPath(c.folder, "a.csv"), c.joined) << c.folder;
}

TEST(OutputFolder, OnlyAFolderThatIsThereIsOne) {
    TempDir dir;
    EXPECT_TRUE(platform::checkFolder(dir.path.string()).has_value());
    const std::string missing = (dir.path / "missing").string();
    auto notThere = platform::checkFolder(missing);
    ASSERT_FALSE(notThere.has_value());
    EXPECT_EQ(notThere.error().text, "open " + missing + ": " + platform::describeError(platform::fileNotFoundCode()));
    const std::string file = dir.write("file", "");
    auto aFile = platform::checkFolder(file);
    ASSERT_FALSE(aFile.has_value());
    EXPECT_TRUE(aFile.error().text.starts_with("open " + file + ": ")) << aFile.error().text;
}

}  // namespace
