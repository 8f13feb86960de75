#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/platform.h"
#include "test_files.h"

namespace {

// The UTF-8 text of a path, the form the program passes to the platform layer.
std::string utf8(const std::filesystem::path& path) {
    auto text = path.u8string();
    return {text.begin(), text.end()};
}

bool endsWithLineBreak(const std::string& text) {
    return !text.empty() && (text.back() == '\n' || text.back() == '\r');
}

std::string written(const std::string& path, std::string_view bytes) {
    auto file = platform::createNewFile(path, path);
    if (!file) return "create failed: " + file.error().text;
    if (!*file) return "the name is taken";
    auto wrote = platform::writeAll(**file, bytes);
    auto closed = platform::closeFile(**file);
    if (!wrote) return "write failed: " + wrote.error().text;
    if (!closed) return "close failed: " + closed.error().text;
    return "";
}

TEST(FileAccess, NonAsciiNamesReachTheFileSystem) {
    TempDir dir;
    // Outside the basic plane too: UTF-16 needs a surrogate pair for the last one.
    auto folder = dir.path / u8"geräte-ß-🚦";
    std::filesystem::create_directory(folder);
    auto file = folder / u8"prüfung.log";

    EXPECT_EQ(written(utf8(file), "a,b\nc\n"), "");
    EXPECT_TRUE(std::filesystem::exists(file));
    EXPECT_EQ(readFile(file), "a,b\nc\n");
    auto back = platform::readWholeFile(utf8(file));
    ASSERT_TRUE(back.has_value()) << back.error().text;
    EXPECT_EQ(*back, "a,b\nc\n");
}

TEST(FileAccess, MissingNonAsciiFileIsNamedAsPassed) {
    TempDir dir;
    auto missing = utf8(dir.path / u8"fehlt-äöü.log");
    auto opened = platform::openForReading(missing);
    ASSERT_FALSE(opened.has_value());
    EXPECT_EQ(opened.error().text, "open " + missing + ": " + platform::describeError(platform::fileNotFoundCode()));
}

// Every file operation on paths far beyond the classic Windows limit, with a slash among the backslashes
// there, and errors that name the path as it was given.
TEST(FileAccess, PathsBeyondTheClassicLimit) {
    TempDir dir;
    auto folder = dir.path / std::string(90, 'a') / std::string(90, 'b') / std::string(90, 'c');
    std::filesystem::create_directories(folder);
    const std::string partial = utf8(folder) + "/out.csv.partial", final = utf8(folder) + "/out.csv";
    ASSERT_GT(final.size(), 300u);

    EXPECT_EQ(written(partial, "a,b\n"), "");
    EXPECT_EQ(platform::regularFileSize(partial), 4u);
    auto renamed = platform::moveToFreeName(partial, final, final);
    ASSERT_TRUE(renamed.has_value()) << renamed.error().text;
    EXPECT_EQ(*renamed, platform::Claim::Done);
    auto back = platform::readWholeFile(final);
    ASSERT_TRUE(back.has_value()) << back.error().text;
    EXPECT_EQ(*back, "a,b\n");
    platform::removeFile(platform::fileNameFor(final));
    EXPECT_FALSE(std::filesystem::exists(folder / "out.csv"));
    EXPECT_FALSE(std::filesystem::exists(folder / "out.csv.partial"));

    auto missing = platform::openForReading(final);
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().text, "open " + final + ": " + platform::describeError(platform::fileNotFoundCode()));
}

TEST(FileAccess, DirectoryOpensAndFailsAtTheFirstRead) {
    TempDir dir;
    auto path = utf8(dir.path);
    auto file = platform::openForReading(path);
    ASSERT_TRUE(file.has_value()) << file.error().text;
    char buffer[16];
    auto got = platform::readSome(*file, buffer, sizeof buffer);
    (void)platform::closeFile(*file);
    ASSERT_FALSE(got.has_value());
    std::string prefix = "read " + path + ": ";
    ASSERT_TRUE(got.error().text.starts_with(prefix)) << got.error().text;
    std::string description = got.error().text.substr(prefix.size());
    EXPECT_FALSE(description.empty());
    EXPECT_FALSE(endsWithLineBreak(description)) << description;
}

TEST(DescribeError, TextsEndWithoutLineBreak) {
    std::string known = platform::describeError(platform::fileNotFoundCode());
    EXPECT_FALSE(known.empty());
    EXPECT_FALSE(endsWithLineBreak(known)) << known;

    // No system has a text of its own for this code; the fallback names the number.
    std::string unknown = platform::describeError(54321);
    EXPECT_NE(unknown.find("54321"), std::string::npos) << unknown;
    EXPECT_FALSE(endsWithLineBreak(unknown)) << unknown;
}

}  // namespace

// A name is free only where nothing at all holds it: a link that leads nowhere holds its name too.
TEST(FileAccess, ANameIsFreeOnlyWhereNothingHoldsIt) {
    TempDir dir;
    dir.write("file", "x");
    std::filesystem::create_directory(dir.path / "folder");
    std::error_code linked;
    std::filesystem::create_symlink(dir.path / "nowhere", dir.path / "link", linked);  // Windows may refuse
    const struct {
        const char* name;
        bool free;
    } cases[] = {{"file", false}, {"folder", false}, {"missing", true}, {"link", !!linked}};
    for (const auto& c : cases) EXPECT_EQ(platform::nameIsFree((dir.path / c.name).string()), c.free) << c.name;
}
