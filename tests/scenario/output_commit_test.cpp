#include "scenario/output_commit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "scenario/scenario_file.h"
#include "scenario/skip_report.h"
#include "test_files.h"

namespace {

namespace fs = std::filesystem;

// Second `s` of a fixed minute, so that a case names every timestamp it expects.
std::string stamp(int s) {
    std::string text = "202601010000";
    text += std::to_string(100 + s).substr(1);  // two digits for a second of a minute
    return text;
}
std::string S(int s) { return scenarioFileNameFor(stamp(s)); }
std::string R(int s) { return skipReportNameFor(stamp(s)); }

constexpr std::string_view kScenario = "header\nrow\n", kReport = "no 1: skipped\n", kEarlier = "an earlier file\n";

// What goes wrong before the outputs are committed.
enum class Before { Nothing, ScenarioWriteFailed, ReportWriteFailed, ScenarioFileGone, ReportFileGone };

struct Made {
    std::string name;
    bool folder = false;
};

struct CommitCase {
    const char* what;
    std::vector<Made> made;  // names taken before the commit
    Before before;
    std::string failure;            // empty: the commit succeeds
    std::vector<std::string> left;  // every name in the folder afterwards
    int secondsTried;
};

// The outputs of a run in `folder` (empty: the current one), with the case's failure before the commit;
// named, by default, so that a case can remove them.
RunOutputs outputsFor(Before before, platform::TemporaryForm form = platform::TemporaryForm::Named,
                      const std::string& folder = {}) {
    RunOutputs out;
    out.folder = folder;
    out.scenario.emplace(*createScenarioFile(folder, form));
    out.scenario->buffer = kScenario;
    out.report.emplace(*createSkipReport(folder, form));
    out.report->buffer = kReport;
    const std::uint32_t code = platform::fileNotFoundCode();  // any code will do for a write that failed
    if (before == Before::ScenarioWriteFailed)
        out.scenarioFault = platform::fileError("write", temporaryName(*out.scenario), code);
    if (before == Before::ReportWriteFailed)
        out.reportFault = platform::fileError("write", temporaryName(*out.report), code);
    if (before == Before::ScenarioFileGone) fs::remove(temporaryName(*out.scenario));
    if (before == Before::ReportFileGone) fs::remove(temporaryName(*out.report));
    return out;
}

std::string expectedContent(const std::string& name, const std::vector<Made>& made) {
    if (std::any_of(made.begin(), made.end(), [&](const Made& m) { return m.name == name; }))
        return std::string(kEarlier);
    return std::string(name.starts_with("CALDERONIX_") ? kScenario : kReport);
}

// Commits in a fresh folder, the current one meanwhile, with the timestamps of one minute's seconds in turn.
TEST(OutputCommit, BothOutputsTakeTheFirstSecondWhoseNamesAreFree) {
    const std::string fileNotFound = platform::describeError(platform::fileNotFoundCode());
    const std::string taken = platform::describeError(platform::nameTakenCode());
    std::vector<Made> everyScenarioName;
    constexpr int kMinuteOfSeconds = 60;  // the bound users are told, not the constant that makes it
    for (int s = 0; s < kMinuteOfSeconds; ++s) everyScenarioName.push_back({S(s)});
    std::vector<std::string> everyScenarioNameLeft;
    for (const Made& m : everyScenarioName) everyScenarioNameLeft.push_back(m.name);

    // A scenario name taken beforehand is seen before anything moves; one taken between the look and the
    // moves (another run's, in the same moment) is walked by the fault tests, whose moves find it taken.
    const CommitCase cases[] = {
        {"both names free", {}, Before::Nothing, "", {S(0), R(0)}, 1},
        {"the scenario name taken by a file", {{S(0)}}, Before::Nothing, "", {S(0), S(1), R(1)}, 2},
        {"the scenario name taken by a folder", {{S(0), true}}, Before::Nothing, "", {S(0), S(1), R(1)}, 2},
        {"the skip report's name taken", {{R(0)}}, Before::Nothing, "", {R(0), S(1), R(1)}, 2},
        {"a name taken at each of two seconds",
         {{S(0)}, {R(1), true}},
         Before::Nothing,
         "",
         {S(0), S(2), R(1), R(2)},
         3},
        {"the scenario name taken at every second tried", everyScenarioName, Before::Nothing,
         "rename " + S(kMinuteOfSeconds - 1) + ": " + taken, everyScenarioNameLeft, kMinuteOfSeconds},
#if defined(_WIN32)
        // The moves go through the open files there, which the removal of a name does not stop.
        {"the scenario file's name removed before the moves", {}, Before::ScenarioFileGone, "", {S(0), R(0)}, 1},
        {"the skip report's name removed before the moves", {}, Before::ReportFileGone, "", {S(0), R(0)}, 1},
#else
        {"the scenario file's move failing after the skip report's",
         {},
         Before::ScenarioFileGone,
         "rename " + S(0) + ": " + fileNotFound,
         {},
         1},
        {"the skip report's move failing",
         {},
         Before::ReportFileGone,
         "rename " + R(0) + ": " + fileNotFound,
         {S(0)},
         1},
#endif
        {"the skip report unwritten, the scenario name taken",
         {{S(0)}},
         Before::ReportWriteFailed,
         "write " + R(1) + ": " + fileNotFound,
         {S(0), S(1)},
         2},
        {"the scenario file unwritten",
         {{R(0)}},
         Before::ScenarioWriteFailed,
         "write " + S(0) + ": " + fileNotFound,
         {R(0)},
         1},
    };
    for (const CommitCase& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const fs::path home = fs::current_path();
        fs::current_path(dir.path);
        for (const Made& m : c.made) {
            if (m.folder)
                fs::create_directory(m.name);
            else
                dir.write(m.name, kEarlier);
        }
        int tried = 0;
        std::expected<ExportedFiles, CommitFailure> committed;
        {
            RunOutputs out = outputsFor(c.before);
            committed = commitOutputs(out, [&] { return stamp(tried++); });
        }
        fs::current_path(home);

        EXPECT_EQ(tried, c.secondsTried);
        if (c.failure.empty()) {
            ASSERT_TRUE(committed.has_value()) << committed.error().error.text;
            EXPECT_EQ(committed->scenarioFileName, S(tried - 1));
            EXPECT_EQ(committed->skipReportName, R(tried - 1));
        } else {
            ASSERT_FALSE(committed.has_value());
            EXPECT_EQ(committed.error().error.text, c.failure);
            EXPECT_FALSE(committed.error().inUse.has_value());
        }
        std::vector<std::string> left;
        for (const auto& entry : fs::directory_iterator(dir.path)) left.push_back(entry.path().filename().string());
        std::sort(left.begin(), left.end());
        std::vector<std::string> expected = c.left;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(left, expected);
        for (const std::string& name : left) {
            if (!fs::is_regular_file(dir.path / name)) continue;
            EXPECT_EQ(readFile(dir.path / name), expectedContent(name, c.made)) << name;
        }
    }
}

TEST(OutputCommit, TheClockGivesEachSecondOnce) {
    Timestamps clock = clockSeconds();
    const std::string first = clock(), second = clock();
    EXPECT_EQ(first.size(), 14u);
    EXPECT_LT(first, second);
}

// The time spent waiting for the next second is the run's to tell apart from its conversion.
TEST(OutputCommit, CountsTheWaitForAFreeSecond) {
    TempDir dir;
    const fs::path home = fs::current_path();
    fs::current_path(dir.path);
    dir.write(S(0), kEarlier);
    constexpr auto kWait = std::chrono::milliseconds(30);  // stands for the wait until the next second
    int tried = 0;
    std::expected<ExportedFiles, CommitFailure> committed;
    {
        RunOutputs out = outputsFor(Before::Nothing);
        committed = commitOutputs(out, [&] {
            if (tried > 0) std::this_thread::sleep_for(kWait);
            return stamp(tried++);
        });
    }
    fs::current_path(home);
    ASSERT_TRUE(committed.has_value()) << committed.error().error.text;
    EXPECT_EQ(committed->scenarioFileName, S(1));
    EXPECT_GE(committed->secondsWaited, std::chrono::duration<double>(kWait).count());
}

// The names of the folder `dir`, sorted.
std::vector<std::string> namesIn(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// While the run waits for a free second, nothing of it has a name: the skip report that gave its name
// back is as unnamed as before where the system allows, and a named one is under a temporary name that
// was free, whatever holds the one it had first.
TEST(OutputCommit, NothingOfTheRunHoldsANameWhileItWaits) {
    for (platform::TemporaryForm form :
         {platform::TemporaryForm::UnnamedWherePossible, platform::TemporaryForm::Named}) {
        SCOPED_TRACE(form == platform::TemporaryForm::Named ? "named" : "unnamed where possible");
        TempDir dir;
        const fs::path home = fs::current_path();
        fs::current_path(dir.path);
        dir.write(S(0), kEarlier);
        const std::string stale = partialNameFor("result_");  // another program's, of the same number
        dir.write(stale, kEarlier);
        int tried = 0;
        bool named = true;
        std::vector<std::string> whileWaiting;
        std::expected<ExportedFiles, CommitFailure> committed;
        {
            RunOutputs out = outputsFor(Before::Nothing, form);
            named = out.report->temporary.named;
            committed = commitOutputs(out, [&] {
                if (tried == 1) whileWaiting = namesIn(dir.path);
                return stamp(tried++);
            });
        }
        fs::current_path(home);
        ASSERT_TRUE(committed.has_value()) << committed.error().error.text;
        EXPECT_EQ(committed->scenarioFileName, S(1));
        std::vector<std::string> expected{S(0), stale};
        if (named) {
            expected.push_back(partialNameFor("result_", 1));
            expected.push_back(partialNameFor("CALDERONIX_Scenario_"));
        }
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(whileWaiting, expected);
        expected = {S(0), S(1), R(1), stale};
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(namesIn(dir.path), expected);
        EXPECT_EQ(readFile(dir.path / stale), kEarlier);
        EXPECT_EQ(readFile(dir.path / R(1)), kReport);
    }
}

// In a folder of their own the outputs take their names there; what is printed, and the errors, name
// them by their paths.
TEST(OutputCommit, TheOutputsOfAFolderAreNamedByTheirPaths) {
    TempDir dir;
    const std::string folder = (dir.path / "out").string();
    fs::create_directory(folder);
    dir.write("out/" + S(0), kEarlier);
    int tried = 0;
    std::expected<ExportedFiles, CommitFailure> committed;
    {
        RunOutputs out = outputsFor(Before::Nothing, platform::TemporaryForm::UnnamedWherePossible, folder);
        committed = commitOutputs(out, [&] { return stamp(tried++); });
    }
    ASSERT_TRUE(committed.has_value()) << committed.error().error.text;
    EXPECT_EQ(committed->scenarioFileName, platform::joinPath(folder, S(1)));
    EXPECT_EQ(committed->skipReportName, platform::joinPath(folder, R(1)));
    EXPECT_EQ(readFile(committed->scenarioFileName), kScenario);
    EXPECT_EQ(readFile(committed->skipReportName), kReport);
    EXPECT_EQ(namesIn(folder), (std::vector<std::string>{S(0), S(1), R(1)}));

    tried = 0;
    {
        RunOutputs out = outputsFor(Before::ReportWriteFailed, platform::TemporaryForm::UnnamedWherePossible, folder);
        committed = commitOutputs(out, [&] { return stamp(10 + tried++); });
    }
    ASSERT_FALSE(committed.has_value());
    EXPECT_EQ(committed.error().error.text, "write " + platform::joinPath(folder, R(10)) + ": " +
                                                platform::describeError(platform::fileNotFoundCode()));
    EXPECT_EQ(namesIn(folder), (std::vector<std::string>{S(0), S(1), S(10), R(1)}));
}

}  // namespace
