#include "scenario/output_commit.h"

#include <chrono>
#include <thread>
#include <utility>

#include "platform/platform.h"
#include "scenario/scenario_file.h"
#include "scenario/skip_report.h"

namespace {

// The failure of a move, with the file that another program held when that was the cause.
CommitFailure moveFailure(Error error, std::string fileName, bool scenarioFile) {
    CommitFailure failure{std::move(error), std::nullopt};
    if (platform::heldByAnotherProgram(failure.error.systemCode))
        failure.inUse = FileInUse{std::move(fileName), scenarioFile};
    return failure;
}

// The paths of the outputs named with the timestamp `t`, in the outputs' folder.
std::string scenarioPath(const RunOutputs& out, std::string_view t) {
    return platform::joinPath(out.folder, scenarioFileNameFor(t));
}
std::string reportPath(const RunOutputs& out, std::string_view t) {
    return platform::joinPath(out.folder, skipReportNameFor(t));
}

// The failure of a skip report that could not give its name back for want of room to copy itself.
Error noRoomToWait(Error copyFailure) {
    return Error{"no room to wait for a free second: " + copyFailure.text, std::move(copyFailure.operation),
                 copyFailure.systemCode};
}

}  // namespace

Timestamps clockSeconds() {
    return [last = std::string()]() mutable {
        std::string now = platform::localTimestamp();
        while (now == last) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            now = platform::localTimestamp();
        }
        last = now;
        return now;
    };
}

std::expected<ExportedFiles, CommitFailure> commitOutputs(RunOutputs& out, const Timestamps& timestamps) {
    if (!out.scenarioFault) {
        if (auto finished = finishOutput(*out.scenario); !finished) out.scenarioFault = std::move(finished.error());
    }
    if (out.scenarioFault)
        return std::unexpected(
            CommitFailure{platform::namedAs(*out.scenarioFault, scenarioPath(out, timestamps())), {}});

    std::optional<CommitFailure> reportFailure;
    if (out.reportFault) {
        reportFailure = CommitFailure{std::move(*out.reportFault), {}};
    } else if (auto finished = finishOutput(*out.report); !finished) {
        reportFailure = CommitFailure{std::move(finished.error()), {}};
    }
    OutputFile& scenario = *out.scenario;
    OutputFile* report = reportFailure ? nullptr : &*out.report;  // none: the scenario file goes alone
    std::string t, taken;
    auto reportFailed = [&](std::optional<std::string> keptScenarioFile = std::nullopt) {
        reportFailure->error = platform::namedAs(reportFailure->error, reportPath(out, t));
        reportFailure->keptScenarioFile = std::move(keptScenarioFile);
        return std::unexpected(std::move(*reportFailure));
    };

    double secondsWaited = 0;  // for names free at a later second, told apart from the conversion's time
    for (int tried = 0; tried < kMostSecondsTried; ++tried) {
        const auto asked = std::chrono::steady_clock::now();
        t = timestamps();
        secondsWaited += std::chrono::duration<double>(std::chrono::steady_clock::now() - asked).count();
        std::string scenarioName = scenarioPath(out, t), reportName = reportPath(out, t);
        // A scenario name that is taken already moves on to the next second before the skip report is
        // named: an unnamed file, once named, gives its name back only by copying itself, which needs
        // room that a nearly full disk may not have. The copy stays for a name taken after this look.
        if (!platform::nameIsFree(scenarioName)) {
            taken = std::move(scenarioName);
            continue;
        }
        // The moves of one second and the keeping of both are one step for an interruption: it comes
        // before them, and removes both files, or after them, and leaves both.
        platform::InterruptsBlocked blocked;
        if (report) {
            auto moved = takeFinalName(*report, reportName);
            if (moved && *moved == platform::Claim::NameTaken) {
                taken = reportName;
                continue;
            }
            if (!moved) {
                reportFailure = moveFailure(std::move(moved.error()), temporaryName(*report), false);
                discardOutput(*report);
                report = nullptr;
            }
        }
        auto moved = takeFinalName(scenario, scenarioName);
        if (moved && *moved == platform::Claim::Done) {
            keepOutput(scenario);
            if (!report) return reportFailed(std::move(scenarioName));
            keepOutput(*report);
            return ExportedFiles{std::move(scenarioName), std::move(reportName), secondsWaited};  // no copies: both are kept
        }
        // Nothing stays under a final name without the other: the skip report gives its name back, to
        // try the next second, or to go when the scenario file cannot follow.
        if (report) {
            const auto why = moved ? platform::Release::ToTakeAnother : platform::Release::ToDrop;
            if (auto back = takeTemporaryNameAgain(*report, why); !back) {
                // Without room for the copy the run cannot wait: that is its failure, and the scenario
                // file goes too, as the skip report has.
                if (moved && platform::noRoomLeft(back.error().systemCode))
                    return std::unexpected(CommitFailure{noRoomToWait(std::move(back.error())), {}});
                reportFailure = moveFailure(std::move(back.error()), reportName, false);
                report = nullptr;
            }
        }
        if (!moved) {
            if (reportFailure) return reportFailed();
            return std::unexpected(moveFailure(std::move(moved.error()), temporaryName(scenario), true));
        }
        taken = scenarioName;
    }
    if (reportFailure) return reportFailed();
    return std::unexpected(CommitFailure{platform::fileError("rename", taken, platform::nameTakenCode()), {}});
}
