#include "scenario/output_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "test_files.h"

namespace {

namespace fs = std::filesystem;

// The names in `dir`, sorted, so that a leftover temporary file shows in a failure.
std::vector<std::string> namesIn(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::expected<OutputFile, Error> writtenOutput(const std::string& name, std::string_view content) {
    auto out = createOutputFile(name);
    if (!out) return out;
    out->buffer.append(content);
    if (auto flushed = flushOutput(*out); !flushed) return std::unexpected(flushed.error());
    return out;
}

TEST(OutputFile, TakesItsFinalNameOnlyWhenCommitted) {
    TempDir dir;
    const std::string name = (dir.path / "out.csv").string();
    auto out = writtenOutput(name, "a,b\n");
    ASSERT_TRUE(out.has_value()) << out.error().text;
    EXPECT_EQ(namesIn(dir.path), std::vector<std::string>{fs::path(partialNameFor(name)).filename().string()});

    ASSERT_TRUE(commitOutput(*out).has_value());
    EXPECT_EQ(namesIn(dir.path), std::vector<std::string>{"out.csv"});
    EXPECT_EQ(readFile(name), "a,b\n");
}

TEST(OutputFile, AnOutputGivenUpTakesItsTemporaryFileWithIt) {
    TempDir dir;
    const std::string name = dir.write("out.csv", "an earlier run's complete file\n");
    {
        auto out = writtenOutput(name, "part of a row");
        ASSERT_TRUE(out.has_value()) << out.error().text;
    }
    EXPECT_EQ(namesIn(dir.path), std::vector<std::string>{"out.csv"});
    EXPECT_EQ(readFile(name), "an earlier run's complete file\n");
}

TEST(OutputFile, CommitReplacesAnEarlierFile) {
    TempDir dir;
    const std::string name = dir.write("out.csv", "an earlier run's complete file\n");
    auto out = writtenOutput(name, "new\n");
    ASSERT_TRUE(out.has_value()) << out.error().text;
    ASSERT_TRUE(commitOutput(*out).has_value());
    EXPECT_EQ(readFile(name), "new\n");
    EXPECT_EQ(namesIn(dir.path), std::vector<std::string>{"out.csv"});
}

TEST(OutputFile, AFailedMoveNamesTheFinalNameAndLeavesNothing) {
    TempDir dir;
    const std::string name = (dir.path / "out.csv").string();
    fs::create_directory(name);
    {
        auto out = writtenOutput(name, "a\n");
        ASSERT_TRUE(out.has_value()) << out.error().text;
        auto committed = commitOutput(*out);
        ASSERT_FALSE(committed.has_value());
        EXPECT_TRUE(committed.error().text.starts_with("rename " + name + ": ")) << committed.error().text;
    }
    EXPECT_EQ(namesIn(dir.path), std::vector<std::string>{"out.csv"});
    EXPECT_TRUE(fs::is_directory(name));
}

}  // namespace
