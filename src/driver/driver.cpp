#include "driver/driver.h"

#include <atomic>
#include <chrono>
#include <new>
#include <optional>
#include <system_error>

#include "console/bad_line.h"
#include "console/config_console.h"
#include "console/console.h"
#include "console/excerpt.h"
#include "console/folder_named.h"
#include "console/held_file.h"
#include "console/packed_fault.h"
#include "console/progress_display.h"
#include "console/run_report.h"
#include "deviceconfig/device_config.h"
#include "driver/last_lines.h"
#include "driver/log_check.h"
#include "driver/options.h"
#include "platform/platform.h"
#include "driver/run_environment.h"
#include "scenario/conversion.h"
#include "trafficlog/log_source.h"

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

// What a person who named no log may have meant, after the stated message.
std::string noLogHint(const Options& options) {
    std::string text = "Name the log and the configuration: log2scenario -f LOG -c CONFIG (-h lists the options).\n";
    if (options.ignoredWords.empty()) return text;
    text += "Ignored, as every word after the options is:";
    for (const std::string& word : options.ignoredWords) text += " '" + escapeForConsole(word) + "'";
    const std::string& first = options.ignoredWords.front();
    if (first == "/?") {
        text += "\nFor the options: log2scenario -h";
    } else if (!first.empty() && !first.starts_with('-')) {
        const bool blanks = first.find_first_of(" \t") != std::string::npos;
        text += "\nFor a log of that name: log2scenario -f " + std::string(blanks ? "\"" : "") +
                escapeForConsole(first) + (blanks ? "\"" : "");
    }
    return text + "\n";
}

// The progress line, when a person watches a terminal that can rewrite a line and a thread can be had. It
// counts the bytes taken from the file: for a gzip log the packed ones, so that its share stays true.
void showProgress(std::optional<ProgressDisplay>& display, const Console& console, const RunProgress& progress,
                  const LogSource& log) {
    if (!console.on || !console.rewritesLines) return;
    const std::atomic<std::uint64_t>& done = log.gzip ? log.fileBytesRead : progress.logBytesDone;
    try {
        display.emplace(progress, done, logNameOnConsole(log.name), log.fileSize, console.width);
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
    if (options.logPath.empty()) {
        platform::writeStdout("Log file not specified.\n");
        tellIfMemoryAllows(detectConsole(), [&] { return noLogHint(options); });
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

    // A configuration that cannot be used is reported on standard output once the log has been checked to
    // its end, since a fault of the log comes first; a person at a terminal is told at once.
    const auto config = loadDeviceConfig(options.configPath);
    // A check lists the configuration's summary or fault on standard output, after the log's lines.
    if (config && !options.checkOnly)
        tellIfMemoryAllows(console, [&] { return reportConfig(options.configPath, *config, console.width); });
    if (!config && !options.checkOnly)
        tellIfMemoryAllows(console, [&] {
            return configFaultText(config.error()) + "\n" +
                   explainConfigFault(options.configPath, config.error(), console.width) +
                   "The log is still checked to its end, since a fault of the log would come first.\n";
        });

    auto log = openLogSource(options.logPath);
    if (!log) return fail(*lines, log.error().text);
    if (options.checkOnly) return checkLogAndConfig(options, config, **log, settings, console, *lines);

    RunProgress progress;
    std::optional<ProgressDisplay> progressLine;
    showProgress(progressLine, console, progress, **log);
    ConversionInput input{**log, config ? &config->config : nullptr};
    input.rules = {options.anyLayout ? LineLayout::AnyLayout : LineLayout::SixtyFiveFields, options.skipBadLines};
    auto converted = convertLog(input, settings, &progress);
    progressLine.reset();
    if (!converted) {
        const ConversionFailure& failure = converted.error();
        if (failure.outOfMemory) {
            platform::writeStdout(logOutOfMemoryLine(*lines, failure.recordsRead));
            return 1;
        }
        const int status = fail(*lines, failure.error.text);
        if (options.logPath != kStandardInputName)
            tellIfMemoryAllows(console, [&] { return explainFolderNamed(options.logPath, options.logPath); });
        if (failure.malformed)
            tellIfMemoryAllows(console, [&] {
                return explainBadLine(logNameOnConsole(options.logPath), *failure.malformed, console.width);
            });
        if (failure.held) tellIfMemoryAllows(console, [&] { return explainHeldFile(*failure.held); });
        if (failure.packed)
            tellIfMemoryAllows(console, [&] { return explainPackedFault(options.logPath, *failure.packed); });
        return status;
    }
    if (!config) return failOnConfig(*lines, config.error());  // explained at once, before the log
    // The files are complete under their final names: what follows needs no memory but the console's.
    const ExportedFiles& exported = *converted->files;
    platform::writeStdout("Exported the following files.\n\n");
    writeLastLine(*lines, {"- ", exported.scenarioFileName, "\n"});
    writeLastLine(*lines, {"- ", exported.skipReportName, "\n"});
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - startedAt).count();
    tellIfMemoryAllows(console, [&] {
        return runReport(converted->totals, seconds, exported.secondsWaited, logNameOnConsole(options.logPath),
                         exported.scenarioFileName, exported.skipReportName, input.rules.layout) +
               passedOverReport(converted->totals);
    });
    return 0;
}
