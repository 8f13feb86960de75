/*
 * Tests for output files that are written under a temporary name and moved to their final name
 * only when asked. Each case runs in a fresh TempDir and checks the folder's sorted listing. An
 * output is made by createOutputFile, filled through its buffer, closed by finishOutput, and moved
 * by takeFinalName. It is kept by keepOutput and removed by discardOutput or by being dropped
 * unkept. takeTemporaryNameAgain gives the final name back. Temporary names come from
 * partialNameFor(prefix, attempt), and at most kMostPartialNames attempts are tried.
 */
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

// namesIn lists bare names, while partialNameFor and temporaryName give whole paths because the
// prefix carries the folder, so comparisons strip the folder first.
std::string fileName(const std::string& path) { return fs::path(path).filename().string(); }

using platform::TemporaryForm;
// UnnamedWherePossible may still give a named file where the system cannot do otherwise, so the
// tests read temporary.named rather than assume the form.
constexpr TemporaryForm kForms[] = {TemporaryForm::UnnamedWherePossible, TemporaryForm::Named};

// A complete output whose temporary name begins with `prefix`.
std::expected<OutputFile, Error> finishedOutput(const std::string& prefix, std::string_view content,
                                                TemporaryForm form = TemporaryForm::Named) {
    // The folder argument is empty because `prefix` already holds the folder path in these
    // callers.
    auto out = createOutputFile("", prefix, form);
    if (!out) return out;
    out->buffer.append(content);
    // A failure to finish is turned into the same Error type, so the caller handles open and
    // finish failures alike.
    if (auto finished = finishOutput(*out); !finished) return std::unexpected(finished.error());
    return out;
}

// The names that the temporary file of `out` shows in its folder: none for an unnamed one.
std::vector<std::string> temporaryNames(const OutputFile& out) {
    // An unnamed temporary file has no entry in the folder, so a listing that expects it must be
    // empty.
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
        // temporaryName gives the prefix's first partial name even for an unnamed output, since
        // the loop checks both forms.
        EXPECT_EQ(temporaryName(*out), partialNameFor(prefix));
        EXPECT_EQ(namesIn(dir.path), temporaryNames(*out));

        auto taken = takeFinalName(*out, name);
        ASSERT_TRUE(taken.has_value()) << taken.error().text;
        EXPECT_EQ(*taken, platform::Claim::Done);
        keepOutput(*out);
        // Once kept, the final file stays: only out.csv is listed, and the temporary name is gone.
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
            // Dropped without finishOutput or keepOutput, this output must leave no file behind.
            auto out = createOutputFile("", prefix, form);
            ASSERT_TRUE(out.has_value()) << out.error().text;
            out->buffer.append("part of a row");
        }
        {
            auto out = finishedOutput(prefix, "complete\n", form);
            ASSERT_TRUE(out.has_value()) << out.error().text;
            // The move succeeds, but the output is never kept, so leaving the block removes
            // out.csv as well.
            ASSERT_EQ(takeFinalName(*out, (dir.path / "out.csv").string()), platform::Claim::Done);
        }
        // Only the earlier run's file survives, and its content is unchanged.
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
        // NameTaken leaves the existing file as it was, and the output stays usable for another
        // name.
        EXPECT_EQ(takeFinalName(*out, name), platform::Claim::NameTaken);
        EXPECT_EQ(readFile(name), "an earlier run's complete file\n");
        ASSERT_EQ(takeFinalName(*out, (dir.path / "later.csv").string()), platform::Claim::Done);
        keepOutput(*out);
        EXPECT_EQ(readFile((dir.path / "later.csv").string()), "new\n");
    }
}

// An output gives its final name back in the form it had: an unnamed one copies itself into a new
// unnamed file, so that no name at all holds it meanwhile, nor a file of another program under its
// temporary name; a named one takes its temporary name again.
TEST(OutputFile, GivesItsFinalNameBackAndCanTakeAnother) {
    const std::string content(200'000, 'x');  // more than one piece of a copy through a buffer
    for (TemporaryForm form : kForms) {
        SCOPED_TRACE(form == TemporaryForm::Named ? "named" : "unnamed where possible");
        TempDir dir;
        const std::string prefix = (dir.path / "out_").string();
        auto out = finishedOutput(prefix, content, form);
        ASSERT_TRUE(out.has_value()) << out.error().text;
        const bool named = out->temporary.named;
        ASSERT_EQ(takeFinalName(*out, (dir.path / "first.csv").string()), platform::Claim::Done);
        // The other program's file sits under the name an unnamed output would have had, to show
        // that the way back neither uses nor overwrites it.
        if (!named) dir.write(fileName(partialNameFor(prefix)), "another program's\n");
        auto back = takeTemporaryNameAgain(*out);
        ASSERT_TRUE(back.has_value()) << back.error().text;
        EXPECT_EQ(out->temporary.named, named);
        if (named) {
            EXPECT_EQ(namesIn(dir.path), temporaryNames(*out));
        } else {
            // For the unnamed form, first.csv is gone and the only entry is the other program's
            // file.
            EXPECT_EQ(namesIn(dir.path), std::vector<std::string>{fileName(partialNameFor(prefix))});
            EXPECT_EQ(readFile(partialNameFor(prefix)), "another program's\n");
            // It is removed so that the final listing shows second.csv alone.
            fs::remove(partialNameFor(prefix));
        }
        ASSERT_EQ(takeFinalName(*out, (dir.path / "second.csv").string()), platform::Claim::Done);
        keepOutput(*out);
        EXPECT_EQ(namesIn(dir.path), std::vector<std::string>{"second.csv"});
        EXPECT_EQ(readFile((dir.path / "second.csv").string()), content);
    }
}

// The temporary name a named output gave up with its move may be taken when it comes back: the next one
// is free, as when it was made.
TEST(OutputFile, ATemporaryNameTakenMeanwhileGivesWayOnTheWayBack) {
    TempDir dir;
    const std::string prefix = (dir.path / "out_").string();
    auto out = finishedOutput(prefix, "complete\n");
    ASSERT_TRUE(out.has_value()) << out.error().text;
    ASSERT_EQ(takeFinalName(*out, (dir.path / "first.csv").string()), platform::Claim::Done);
    // The first partial name is taken after the move, so the way back must go to attempt 1.
    dir.write(fileName(partialNameFor(prefix)), "made meanwhile\n");

    auto back = takeTemporaryNameAgain(*out);
    ASSERT_TRUE(back.has_value()) << back.error().text;
    EXPECT_EQ(temporaryName(*out), partialNameFor(prefix, 1));
    EXPECT_EQ(namesIn(dir.path),
              (std::vector<std::string>{fileName(partialNameFor(prefix, 1)), fileName(partialNameFor(prefix))}));
    EXPECT_EQ(readFile(partialNameFor(prefix)), "made meanwhile\n");
    ASSERT_EQ(takeFinalName(*out, (dir.path / "second.csv").string()), platform::Claim::Done);
    keepOutput(*out);
    EXPECT_EQ(readFile(dir.path / "second.csv"), "complete\n");
    // The file made meanwhile is still there beside the final name; the output never touched it.
    EXPECT_EQ(namesIn(dir.path), (std::vector<std::string>{fileName(partialNameFor(prefix)), "second.csv"}));
}

TEST(OutputFile, AnOutputThatFindsEveryTemporaryNameTakenOnTheWayBackIsDiscarded) {
    TempDir dir;
    const std::string prefix = (dir.path / "out_").string();
    auto out = finishedOutput(prefix, "complete\n");
    ASSERT_TRUE(out.has_value()) << out.error().text;
    const std::string name = (dir.path / "out.csv").string();
    ASSERT_EQ(takeFinalName(*out, name), platform::Claim::Done);
    // Every allowed partial name is filled, so no way back is free.
    for (int attempt = 0; attempt < kMostPartialNames; ++attempt)
        dir.write(fileName(partialNameFor(prefix, attempt)), "made meanwhile\n");

    auto back = takeTemporaryNameAgain(*out);
    ASSERT_FALSE(back.has_value());
    // The error names the final path and the rename, since that is the move that failed.
    EXPECT_EQ(back.error().text, "rename " + name + ": " + platform::describeError(platform::nameTakenCode()));
    // The final name is not left in place either: the output is discarded.
    EXPECT_FALSE(fs::exists(name));
    // Only the kMostPartialNames files written by the test remain.
    EXPECT_EQ(namesIn(dir.path).size(), static_cast<std::size_t>(kMostPartialNames));
    EXPECT_EQ(readFile(partialNameFor(prefix)), "made meanwhile\n");
}

TEST(OutputFile, ATakenTemporaryNameGivesWayToAFreshOne) {
    TempDir dir;
    const std::string prefix = (dir.path / "out_").string();
    // Attempt 0 is taken by a file and attempt 1 by a directory; both count as taken.
    dir.write(fileName(partialNameFor(prefix)), "left by a process of the same number\n");
    fs::create_directory(partialNameFor(prefix, 1));

    auto out = finishedOutput(prefix, "new\n");
    ASSERT_TRUE(out.has_value()) << out.error().text;
    // The third attempt is the first free one.
    EXPECT_EQ(temporaryName(*out), partialNameFor(prefix, 2));
    EXPECT_EQ(readFile(partialNameFor(prefix)), "left by a process of the same number\n");
    discardOutput(*out);
    // Discarding removes only the output's own name; the file and the directory it skipped remain.
    // Attempt 1 shows as the "-2" name.
    EXPECT_EQ(namesIn(dir.path),
              (std::vector<std::string>{"out_." + std::to_string(platform::processId()) + "-2.partial",
                                        "out_." + std::to_string(platform::processId()) + ".partial"}));
}

TEST(OutputFile, EveryTemporaryNameTakenIsAnOpenError) {
    TempDir dir;
    const std::string prefix = (dir.path / "out_").string();
    for (int attempt = 0; attempt < kMostPartialNames; ++attempt)
        dir.write(fileName(partialNameFor(prefix, attempt)), "");
    auto out = createOutputFile("", prefix, TemporaryForm::Named);
    ASSERT_FALSE(out.has_value());
    // The error names the last attempt tried.
    EXPECT_EQ(out.error().text, "open " + partialNameFor(prefix, kMostPartialNames - 1) + ": " +
                                    platform::describeError(platform::nameTakenCode()));
    EXPECT_EQ(namesIn(dir.path).size(), static_cast<std::size_t>(kMostPartialNames));
}

// The outputs go to the folder they are given, under temporary names there, and take their final names there.
TEST(OutputFile, IsMadeInItsFolder) {
    for (TemporaryForm form : kForms) {
        TempDir dir;
        fs::create_directory(dir.path / "out");
        const std::string folder = (dir.path / "out").string();
        // Here the prefix is bare and the folder separate; the temporary name joins them with
        // platform::joinPath.
        auto out = createOutputFile(folder, "out_", form);
        ASSERT_TRUE(out.has_value()) << out.error().text;
        EXPECT_EQ(temporaryName(*out), partialNameFor(platform::joinPath(folder, "out_")));
        EXPECT_EQ(namesIn(dir.path / "out"), temporaryNames(*out));
        out->buffer.append("a,b\n");
        ASSERT_TRUE(finishOutput(*out).has_value());
        ASSERT_EQ(takeFinalName(*out, platform::joinPath(folder, "out.csv")), platform::Claim::Done);
        keepOutput(*out);
        // The outer folder holds only the output folder, so nothing escaped it.
        EXPECT_EQ(namesIn(dir.path), std::vector<std::string>{"out"});
        EXPECT_EQ(readFile(dir.path / "out" / "out.csv"), "a,b\n");
    }
}

// A folder that is missing, or is a file, is the fault the run names, by the folder's name for good.
TEST(OutputFile, AFolderThatIsNotThereIsNamed) {
    for (TemporaryForm form : kForms) {
        TempDir dir;
        const std::string missing = (dir.path / "missing").string(), file = dir.write("file", "");
        auto out = createOutputFile(missing, "out_", form);
        ASSERT_FALSE(out.has_value());
        // The error names the missing folder, not a temporary name.
        EXPECT_EQ(out.error().text, "open " + missing + ": " + platform::describeError(platform::fileNotFoundCode()));
        // namedAs with a final name leaves this error text as it is.
        EXPECT_EQ(platform::namedAs(out.error(), "out_1.csv").text, out.error().text);
        auto inFile = createOutputFile(file, "out_", form);
        ASSERT_FALSE(inFile.has_value());
        // Only the start of the message is checked for a file given as a folder.
        EXPECT_TRUE(inFile.error().text.starts_with("open " + file + ": ")) << inFile.error().text;
        // Neither failed attempt created anything.
        EXPECT_EQ(namesIn(dir.path), std::vector<std::string>{"file"});
    }
}

}  // namespace
