/*
 * Runs one conversion from the command line: it parses the options, reads the log, loads the
 * device configuration and generates the scenario, stopping at the first failure. It exits with 0
 * on success or help, 2 on an option syntax error and 1 on any other failure. Failure messages and
 * the list of exported files go to standard output. When a console is detected, a progress line,
 * explanations of faults and the closing report go to it on standard error.
 */
#include "driver.h"

#include <chrono>
#include <optional>
#include <system_error>

#include "console/bad_line.h"
#include "console/config_console.h"
#include "console/console.h"
#include "console/progress_display.h"
#include "console/run_report.h"
#include "deviceconfig/device_config.h"
#include "options.h"
#include "platform/platform.h"
#include "run_settings.h"
#include "scenario/gen_scenario.h"
#include "trafficlog/log_reader.h"

namespace {

// Writes to standard output, not standard error, and gives the status 1 that every failure path
// after option parsing returns.
int fail(const Error& err) {
    platform::writeStdout(err.text + "\n");
    return 1;
}

std::string closingReport(const RunProgress& progress, std::chrono::steady_clock::time_point startedAt,
                          std::string_view logName, const ExportedFiles& exported) {
    // Each counter is read once with load(). The seconds run from before the log was read, so they
    // include loading the configuration and writing the configuration report.
    RunTotals totals;
    totals.logBytes = progress.logBytesRead.load();
    totals.records = progress.recordCount.load();
    totals.commentLines = progress.commentLines.load();
    totals.otherTypeLines = progress.otherTypeLines.load();
    totals.rows = progress.rowsWritten.load();
    totals.recordsSkipped = progress.recordsSkipped.load();
    totals.recordsWithNotes = progress.recordsWithNotes.load();
    totals.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - startedAt).count();
    return runReport(totals, logName, exported.scenarioFileName, exported.skipReportName);
}

}  // namespace

int runDriver(const std::vector<std::string>& args) {
    // Help exits with 0 and a syntax error with 2, both writing only the text the parser prepared.
    ParseOutcome parsed = parseOptions(args);
    switch (parsed.status) {
        case ParseStatus::Help:
            platform::writeStderr(parsed.stderrText);
            return 0;
        case ParseStatus::SyntaxError:
            platform::writeStderr(parsed.stderrText);
            return 2;
        case ParseStatus::Run:
            break;
    }
    const Options& options = parsed.options;
    if (options.logPath.empty()) return fail(Error{"Log file not specified."});

    const RunSettings settings = runSettingsForThisRun();
    // Everything for a person at a terminal comes after the stated message, on standard error.
    const Console console = detectConsole();

    const auto startedAt = std::chrono::steady_clock::now();
    RunProgress progress;
    std::optional<ProgressDisplay> progressLine;
    // Acts only when a console is on. A std::system_error from building the display leaves
    // progressLine empty, and the run goes on with no progress line.
    auto showProgress = [&] {
        if (!console.on) return;
        try {
            progressLine.emplace(progress, options.logPath, platform::regularFileSize(options.logPath), console.width);
        } catch (const std::system_error&) {
            // No thread for the progress line: the run goes on without it.
        }
    };
    showProgress();

    // Progress is passed so the reader updates the counters that the display and the closing
    // report read.
    auto records = readLogRecords(options.logPath, settings, &progress);
    if (!records) {
        // The display is destroyed before any message is written; the bad-line explanation follows
        // the plain message and needs a console.
        progressLine.reset();
        const int status = fail(records.error().error);
        if (console.on && records.error().badLine)
            tell(console, explainBadLine(options.logPath, *records.error().badLine, console.width));
        return status;
    }

    // Loaded only after the log has been read without fault, while the progress line is still
    // shown.
    const auto config = loadDeviceConfig(options.configPath);
    progressLine.reset();  // the report takes lines of its own; the progress line comes back after it
    if (!config) {
        const int status = fail(Error{configFaultText(config.error())});
        if (console.on) tell(console, explainConfigFault(options.configPath, config.error(), console.width));
        return status;
    }
    if (console.on) tell(console, reportConfig(options.configPath, *config, console.width));
    // progressLine was reset before the report, so emplace builds a fresh display for generation.
    showProgress();
    auto exported = genScenario(*records, config->config, settings, &progress);
    progressLine.reset();
    if (!exported) return fail(exported.error());
    platform::writeStdout("Exported the following files.\n\n");
    platform::writeStdout("- " + exported->scenarioFileName + "\n");
    platform::writeStdout("- " + exported->skipReportName + "\n");
    // The closing report appears only on a console, while the file list above goes to standard
    // output in any case.
    if (console.on) tell(console, closingReport(progress, startedAt, options.logPath, *exported));
    return 0;
}
