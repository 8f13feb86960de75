#include "driver/driver.h"

#include <chrono>
#include <new>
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
#include "driver/last_lines.h"
#include "driver/options.h"
#include "platform/platform.h"
#include "driver/run_environment.h"
#include "scenario/conversion.h"

namespace {

// The failure's line on standard output; gives the exit status.
int fail(LastLines& lines, std::string_view text) {
    writeLastLine(lines, {text, "\n"});
    return 1;
}

// The configuration's fault; a text that cannot be made for want of memory is memory running out.
int failOnConfig(LastLines& lines, const ConfigFault& fault) {
    if (fault.kind != ConfigFaultKind::OutOfMemory) {
        try {
            return fail(lines, configFaultText(fault));
        } catch (const std::bad_alloc&) {
        }
    }
    platform::writeStdout(lines.readingConfig);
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
    } catch (const std::bad_alloc&) {
        // Nor without the memory for it.
    }
}

}  // namespace

int runDriver(const std::vector<std::string>& args) {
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
    if (options.logPath.empty()) {
        platform::writeStdout("Log file not specified.\n");
        return 1;
    }
    // From here on every line the run can end with has its room; memory running out before the
    // configuration is loaded ends the run in main.
    std::optional<LastLines> lines = prepareLastLines(options.logPath, options.configPath);
    if (!lines) {
        platform::writeStdout(kOutOfMemoryWhileStarting);
        return 1;
    }

    const RunSettings settings = runSettingsForThisRun();
    // Everything for a person at a terminal comes after the stated message, on standard error.
    const Console console = detectConsole();
    const auto startedAt = std::chrono::steady_clock::now();
    if (settings.ignoredThreadSetting)
        tellIfMemoryAllows(console, [&] {
            return std::string(kThreadsVariable) + "='" + escapeForConsole(*settings.ignoredThreadSetting) +
                   "' is not a whole number from 1 to " + std::to_string(kMostThreads) + ": " +
                   std::to_string(settings.threads) + (settings.threads == 1 ? " thread" : " threads") + " used\n";
        });

    // A configuration that cannot be used is reported once the log has been checked to its end, since a
    // fault of the log comes first.
    const auto config = loadDeviceConfig(options.configPath);
    if (config) tellIfMemoryAllows(console, [&] { return reportConfig(options.configPath, *config, console.width); });

    RunProgress progress;
    std::optional<ProgressDisplay> progressLine;
    showProgress(progressLine, console, progress, options.logPath);
    auto converted = convertLog(options.logPath, config ? &config->config : nullptr, settings, &progress);
    progressLine.reset();
    if (!converted) {
        const ConversionFailure& failure = converted.error();
        if (failure.outOfMemory) {
            platform::writeStdout(logOutOfMemoryLine(*lines, failure.recordsRead));
            return 1;
        }
        const int status = fail(*lines, failure.error.text);
        if (failure.malformed)
            tellIfMemoryAllows(console, [&] { return explainBadLine(options.logPath, *failure.malformed, console.width); });
        if (failure.held) tellIfMemoryAllows(console, [&] { return explainHeldFile(*failure.held); });
        return status;
    }
    if (!config) {
        const int status = failOnConfig(*lines, config.error());
        tellIfMemoryAllows(console, [&] { return explainConfigFault(options.configPath, config.error(), console.width); });
        return status;
    }
    // The files are complete under their final names: what follows needs no memory but the console's.
    const ExportedFiles& exported = *converted->files;
    platform::writeStdout("Exported the following files.\n\n");
    writeLastLine(*lines, {"- ", exported.scenarioFileName, "\n"});
    writeLastLine(*lines, {"- ", exported.skipReportName, "\n"});
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - startedAt).count();
    tellIfMemoryAllows(console, [&] {
        return runReport(converted->totals, seconds, options.logPath, exported.scenarioFileName,
                         exported.skipReportName);
    });
    return 0;
}
