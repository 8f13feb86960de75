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

std::string fileName(const std::string& path) { return fs::path(path).filename().string(); }

using platform::TemporaryForm;
constexpr TemporaryForm kForms[] = {TemporaryForm::UnnamedWherePossible, TemporaryForm::Named};

// A complete output whose temporary name begins with `prefix`.
std::expected<OutputFile, Error> finishedOutput(const std::string& prefix, std::string_view content,
                                                TemporaryForm form = TemporaryForm::Named) {
    auto out = createOutputFile(prefix, form);
    if (!out) return out;
    out->buffer.append(content);
    if (auto finished = finishOutput(*out); !finished) return std::unexpected(finished.error());
    return out;
}

// The names that the temporary file of `out` shows in its folder: none for an unnamed one.
std::vector<std::string> temporaryNames(const OutputFile& out) {
    if (!out.temporary.named) return {};
    return {fileName(temporaryName(out))};
}

TEST(OutputFile, TakesAFinalNameAndKeepsIt) {
    for (TemporaryForm form : kForms) {
        SCOPED_TRACE(form == TemporaryForm::Named ? "named" : "unnamed where possible");
        TempDir dir;
        const std::string prefix = (dir.path / "out_").string(), name = (dir.path / "out.csv").string();
        auto out = finishedOutput(prefix, "a,b\n", form);
        ASSERT_TRUE(out.has_value()) << out.error().text;
        EXPECT_EQ(temporaryName(*out), partialNameFor(prefix));
        EXPECT_EQ(namesIn(dir.path), temporaryNames(*out));

        auto taken = takeFinalName(*out, name);
        ASSERT_TRUE(taken.has_value()) << taken.error().text;
        EXPECT_EQ(*taken, platform::Claim::Done);
        keepOutput(*out);
        discardOutput(*out);  // does nothing once kept
        EXPECT_EQ(namesIn(dir.path), std::vector<std::string>{"out.csv"});
        EXPECT_EQ(readFile(name), "a,b\n");
    }
}

TEST(OutputFile, AnOutputNotKeptTakesItsFileWithItUnderEitherName) {
    for (TemporaryForm form : kForms) {
        TempDir dir;
        const std::string earlier = dir.write("earlier.csv", "an earlier run's complete file\n");
        const std::string prefix = (dir.path / "out_").string();
        {
            auto out = createOutputFile(prefix, form);
            ASSERT_TRUE(out.has_value()) << out.error().text;
            out->buffer.append("part of a row");
        }
        {
            auto out = finishedOutput(prefix, "complete\n", form);
            ASSERT_TRUE(out.has_value()) << out.error().text;
            ASSERT_EQ(takeFinalName(*out, (dir.path / "out.csv").string()), platform::Claim::Done);
        }
        EXPECT_EQ(namesIn(dir.path), std::vector<std::string>{"earlier.csv"});
        EXPECT_EQ(readFile(earlier), "an earlier run's complete file\n");
    }
}

TEST(OutputFile, ATakenFinalNameIsLeftAsItIs) {
    for (TemporaryForm form : kForms) {
        TempDir dir;
        const std::string name = dir.write("out.csv", "an earlier run's complete file\n");
        auto out = finishedOutput((dir.path / "out_").string(), "new\n", form);
        ASSERT_TRUE(out.has_value()) << out.error().text;
        EXPECT_EQ(takeFinalName(*out, name), platform::Claim::NameTaken);
        EXPECT_EQ(readFile(name), "an earlier run's complete file\n");
        ASSERT_EQ(takeFinalName(*out, (dir.path / "later.csv").string()), platform::Claim::Done);
        keepOutput(*out);
        EXPECT_EQ(readFile((dir.path / "later.csv").string()), "new\n");
    }
}

TEST(OutputFile, GivesItsFinalNameBackAndCanTakeAnother) {
    for (TemporaryForm form : kForms) {
        TempDir dir;
        const std::string prefix = (dir.path / "out_").string();
        auto out = finishedOutput(prefix, "complete\n", form);
        ASSERT_TRUE(out.has_value()) << out.error().text;
        ASSERT_EQ(takeFinalName(*out, (dir.path / "first.csv").string()), platform::Claim::Done);
        auto back = takeTemporaryNameAgain(*out);
        ASSERT_TRUE(back.has_value()) << back.error().text;
        EXPECT_EQ(namesIn(dir.path), temporaryNames(*out));
        ASSERT_EQ(takeFinalName(*out, (dir.path / "second.csv").string()), platform::Claim::Done);
        keepOutput(*out);
        EXPECT_EQ(namesIn(dir.path), std::vector<std::string>{"second.csv"});
        EXPECT_EQ(readFile((dir.path / "second.csv").string()), "complete\n");
    }
}

TEST(OutputFile, AnOutputThatCannotGiveItsNameBackIsDiscarded) {
    TempDir dir;
    const std::string prefix = (dir.path / "out_").string();
    auto out = finishedOutput(prefix, "complete\n");
    ASSERT_TRUE(out.has_value()) << out.error().text;
    const std::string name = (dir.path / "out.csv").string();
    ASSERT_EQ(takeFinalName(*out, name), platform::Claim::Done);
    dir.write(fileName(partialNameFor(prefix)), "made meanwhile\n");  // its temporary name is taken now

    auto back = takeTemporaryNameAgain(*out);
    ASSERT_FALSE(back.has_value());
    EXPECT_EQ(back.error().text, "rename " + name + ": " + platform::describeError(platform::nameTakenCode()));
    EXPECT_EQ(namesIn(dir.path), std::vector<std::string>{fileName(partialNameFor(prefix))});
    EXPECT_EQ(readFile(partialNameFor(prefix)), "made meanwhile\n");
}

TEST(OutputFile, ATakenTemporaryNameGivesWayToAFreshOne) {
    TempDir dir;
    const std::string prefix = (dir.path / "out_").string();
    dir.write(fileName(partialNameFor(prefix)), "left by a process of the same number\n");
    fs::create_directory(partialNameFor(prefix, 1));

    auto out = finishedOutput(prefix, "new\n");
    ASSERT_TRUE(out.has_value()) << out.error().text;
    EXPECT_EQ(temporaryName(*out), partialNameFor(prefix, 2));
    EXPECT_EQ(readFile(partialNameFor(prefix)), "left by a process of the same number\n");
    discardOutput(*out);
    EXPECT_EQ(namesIn(dir.path),
              (std::vector<std::string>{"out_." + std::to_string(platform::processId()) + "-2.partial",
                                        "out_." + std::to_string(platform::processId()) + ".partial"}));
}

TEST(OutputFile, EveryTemporaryNameTakenIsAnOpenError) {
    TempDir dir;
    const std::string prefix = (dir.path / "out_").string();
    for (int attempt = 0; attempt < kMostPartialNames; ++attempt)
        dir.write(fileName(partialNameFor(prefix, attempt)), "");
    auto out = createOutputFile(prefix, TemporaryForm::Named);
    ASSERT_FALSE(out.has_value());
    EXPECT_EQ(out.error().text, "open " + partialNameFor(prefix, kMostPartialNames - 1) + ": " +
                                    platform::describeError(platform::nameTakenCode()));
    EXPECT_EQ(namesIn(dir.path).size(), static_cast<std::size_t>(kMostPartialNames));
}

}  // namespace
