#include "driver/driver.h"

#include <chrono>
#include <optional>
#include <system_error>

#include "console/bad_line.h"
#include "console/config_console.h"
#include "console/console.h"
#include "console/excerpt.h"
#include "console/held_file.h"
#include "console/progress_display.h"
#include "console/run_report.h"
#include "deviceconfig/device_config.h"
#include "driver/options.h"
#include "platform/platform.h"
#include "driver/run_environment.h"
#include "scenario/conversion.h"

namespace {

int fail(const Error& err) {
    platform::writeStdout(err.text + "\n");
    return 1;
}

// The progress line, when a person watches a terminal that can rewrite a line and a thread can be had.
void showProgress(std::optional<ProgressDisplay>& display, const Console& console, const RunProgress& progress,
                  std::string_view logPath) {
    if (!console.on || !console.rewritesLines) return;
    try {
        display.emplace(progress, std::string(logPath), platform::regularFileSize(logPath), console.width);
    } catch (const std::system_error&) {
        // No thread for the progress line: the run goes on without it.
    }
}

}  // namespace

int runDriver(const std::vector<std::string>& args) {
    ParseOutcome parsed = parseOptions(args);
    switch (parsed.status) {
        case ParseStatus::Help:
            platform::writeStderr(parsed.stderrText);
            return 0;
        case ParseStatus::Version:
            platform::writeStdout(parsed.stdoutText);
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
    if (settings.ignoredThreadSetting)
        tell(console, std::string(kThreadsVariable) + "='" + escapeForConsole(*settings.ignoredThreadSetting) +
                          "' is not a whole number from 1 to " + std::to_string(kMostThreads) + ": " +
                          std::to_string(settings.threads) + (settings.threads == 1 ? " thread" : " threads") +
                          " used\n");

    // A configuration that cannot be used is reported once the log has been checked to its end, since a
    // fault of the log comes first.
    const auto config = loadDeviceConfig(options.configPath);
    if (config && console.on) tell(console, reportConfig(options.configPath, *config, console.width));

    RunProgress progress;
    std::optional<ProgressDisplay> progressLine;
    showProgress(progressLine, console, progress, options.logPath);
    auto converted = convertLog(options.logPath, config ? &config->config : nullptr, settings, &progress);
    progressLine.reset();
    if (!converted) {
        const int status = fail(converted.error().error);
        if (console.on && converted.error().malformed)
            tell(console, explainBadLine(options.logPath, *converted.error().malformed, console.width));
        if (console.on && converted.error().held) tell(console, explainHeldFile(*converted.error().held));
        return status;
    }
    if (!config) {
        const int status = fail(Error{configFaultText(config.error())});
        if (console.on) tell(console, explainConfigFault(options.configPath, config.error(), console.width));
        return status;
    }
    const ExportedFiles& exported = *converted->files;
    platform::writeStdout("Exported the following files.\n\n");
    platform::writeStdout("- " + exported.scenarioFileName + "\n");
    platform::writeStdout("- " + exported.skipReportName + "\n");
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - startedAt).count();
    tell(console, runReport(converted->totals, seconds, options.logPath, exported.scenarioFileName,
                            exported.skipReportName));
    return 0;
}
