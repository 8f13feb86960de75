// A new file and a move claim a name only where nothing holds it yet, and leave whatever holds it as it was.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/platform.h"
#include "test_files.h"

namespace {

namespace fs = std::filesystem;

// What may already hold the name before the call under test.
enum class Holder { Nothing, File, Folder, LinkToFile, DanglingLink };

struct NameCase {
    const char* what;
    Holder holder;
};

constexpr NameCase kNames[] = {
    {"a free name", Holder::Nothing},         {"a file's name", Holder::File},
    {"a folder's name", Holder::Folder},
#ifndef _WIN32  // links need a privilege on Windows
    {"a link to a file", Holder::LinkToFile}, {"a link to nothing", Holder::DanglingLink},
#endif
};

// Makes `name` in `dir` held as the case says; "target" is what a link points at.
void hold(const TempDir& dir, const std::string& name, Holder holder) {
    // `LinkToFile` writes its target first; `DanglingLink` points at the same "target" but never
    // creates it.
    switch (holder) {
        case Holder::Nothing:
            break;
        case Holder::File:
            dir.write(name, "an earlier file\n");
            break;
        case Holder::Folder:
            fs::create_directory(dir.path / name);
            break;
        case Holder::LinkToFile:
            dir.write("target", "the link's file\n");
            fs::create_symlink(dir.path / "target", dir.path / name);
            break;
        case Holder::DanglingLink:
            fs::create_symlink(dir.path / "target", dir.path / name);
            break;
    }
}

// Whatever held the name is there as it was, and nothing was made through a link.
void expectHeldAsBefore(const TempDir& dir, const std::string& name, Holder holder) {
    // For the link cases, checking the link and its target shows whether a call followed the link:
    // a written target or a target that now exists fails the test.
    const fs::path path = dir.path / name;
    switch (holder) {
        case Holder::Nothing:
            break;
        case Holder::File:
            EXPECT_EQ(readFile(path), "an earlier file\n");
            break;
        case Holder::Folder:
            EXPECT_TRUE(fs::is_directory(path));
            EXPECT_TRUE(fs::is_empty(path));
            break;
        case Holder::LinkToFile:
            EXPECT_TRUE(fs::is_symlink(path));
            EXPECT_EQ(readFile(dir.path / "target"), "the link's file\n");
            break;
        case Holder::DanglingLink:
            EXPECT_TRUE(fs::is_symlink(path));
            EXPECT_FALSE(fs::exists(dir.path / "target"));
            break;
    }
}

// `createNewFile` reports in two layers: an error when it fails, else an optional that is empty
// when the name was already held and holds the open file otherwise.
TEST(ClaimedNames, ANewFileIsMadeOnlyWhereTheNameIsFree) {
    for (const NameCase& c : kNames) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string path = (dir.path / "out.partial").string();
        hold(dir, "out.partial", c.holder);
        // "shown" is the name used in error texts instead of the real path, as the last test
        // checks.
        auto created = platform::createNewFile(path, "shown");
        ASSERT_TRUE(created.has_value()) << created.error().text;
        if (c.holder != Holder::Nothing) {
            EXPECT_FALSE(created->has_value());
            expectHeldAsBefore(dir, "out.partial", c.holder);
            continue;
        }
        ASSERT_TRUE(created->has_value());
        // The file is written and closed before reading it back, so the content is checked as it
        // is on disk.
        ASSERT_TRUE(platform::writeAll(**created, "a,b\n").has_value());
        ASSERT_TRUE(platform::closeFile(**created).has_value());
        EXPECT_EQ(readFile(path), "a,b\n");
    }
}

// A move onto a held name returns `NameTaken` without an error, and the source must still be there
// with its content.
TEST(ClaimedNames, AMoveNeverReplaces) {
    for (const NameCase& c : kNames) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string from = dir.write("out.partial", "complete\n");
        const std::string to = (dir.path / "out.csv").string();
        hold(dir, "out.csv", c.holder);
        auto moved = platform::moveToFreeName(from, to, "shown");
        ASSERT_TRUE(moved.has_value()) << moved.error().text;
        if (c.holder != Holder::Nothing) {
            EXPECT_EQ(*moved, platform::Claim::NameTaken);
            EXPECT_EQ(readFile(from), "complete\n");
            expectHeldAsBefore(dir, "out.csv", c.holder);
            continue;
        }
        // On success the source name is gone and the destination holds the moved content.
        EXPECT_EQ(*moved, platform::Claim::Done);
        EXPECT_FALSE(fs::exists(from));
        EXPECT_EQ(readFile(to), "complete\n");
    }
}

TEST(ClaimedNames, FailuresNameTheFileAsShown) {
    TempDir dir;
    // The parent folder does not exist, so opening fails with an error rather than reporting the
    // name as taken.
    const std::string nowhere = (dir.path / "missing" / "out.partial").string();
    auto created = platform::createNewFile(nowhere, "shown");
    ASSERT_FALSE(created.has_value());
    EXPECT_TRUE(created.error().text.starts_with("open shown: ")) << created.error().text;

    // Moving a source that was never written fails with the "not found" text for the platform, and
    // the destination must not be made.
    auto moved =
        platform::moveToFreeName((dir.path / "gone.partial").string(), (dir.path / "out.csv").string(), "shown");
    ASSERT_FALSE(moved.has_value());
    EXPECT_EQ(moved.error().text, "rename shown: " + platform::describeError(platform::fileNotFoundCode()));
    EXPECT_FALSE(fs::exists(dir.path / "out.csv"));
}

}  // namespace
