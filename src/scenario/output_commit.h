#pragma once

// The end of a run's outputs: both take their final names together, with one timestamp, or neither does,
// but for the complete scenario file when only the skip report failed. No name that something else holds
// is ever replaced: a taken name makes the run try the next second on the clock for both.

#include <expected>
#include <functional>
#include <optional>
#include <string>

#include "base/error.h"
#include "scenario/output_file.h"

// The paths of the two files a complete run leaves: their folder joined with their names.
struct ExportedFiles {
    std::string scenarioFileName;
    std::string skipReportName;
    double secondsWaited = 0;  // for a second at which both names were free
};

// The run's two outputs, their folder and the first failure of each; an output that could not be
// created is absent.
struct RunOutputs {
    std::string folder;  // empty: the current folder
    std::optional<OutputFile> scenario, report;
    std::optional<Error> scenarioFault, reportFault;
};

// A file of the run that another program held open, so that it could not be moved and the run failed.
struct FileInUse {
    std::string name;           // the name the file had then
    bool scenarioFile = false;  // else the skip report
};

struct CommitFailure {
    Error error;
    std::optional<FileInUse> inUse;
    std::optional<std::string> keptScenarioFile = std::nullopt;  // the complete scenario file that stays, when only the skip report failed
};

// The timestamps (YYYYMMDDhhmmss) the outputs may be named with, one a call, each later than the one before.
using Timestamps = std::function<std::string()>;

// The local time: the current second at the first call, then the next second on the clock, waited for.
Timestamps clockSeconds();

// Seconds tried before a run whose names are taken at every one gives up.
inline constexpr int kMostSecondsTried = 60;

// Closes both outputs and gives them their final names with the first timestamp at which both names are
// free: the skip report's first, then the scenario file's; when the scenario file cannot take its name,
// the skip report gives its own back. A second whose scenario name is taken already is passed over before
// either is named. The failure, when there are several, is the first of: the scenario
// file's writing or closing (then no file takes a final name); the skip report's writing, closing or
// move (the complete scenario file still takes its final name); the scenario file's move; names taken
// at every second tried ("rename NAME: ...", NAME the last name found taken). A skip report that has no
// room to copy itself while it gives its name back ("no room to wait for a free second: ...") is the
// commit's failure, and neither file stays. Errors name the outputs by
// their final names in their folder, with the timestamp the scenario file took or the last one tried.
std::expected<ExportedFiles, CommitFailure> commitOutputs(RunOutputs& outputs, const Timestamps& timestamps);
