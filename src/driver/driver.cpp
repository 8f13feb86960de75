#include "driver/driver.h"

#include <atomic>
#include <chrono>
#include <new>
#include <optional>
#include <system_error>

#include "console/bad_line.h"
#include "console/command_line_notes.h"
#include "console/config_console.h"
#include "console/console.h"
#include "console/excerpt.h"
#include "console/folder_named.h"
#include "console/file_in_use.h"
#include "console/kept_file.h"
#include "console/packed_fault.h"
#include "console/progress_display.h"
#include "console/run_report.h"
#include "deviceconfig/device_config.h"
#include "driver/last_lines.h"
#include "driver/check_output.h"
#include "driver/options.h"
#include "driver/quote_trap.h"
#include "driver/run_environment.h"
#include "driver/run_outcome_json.h"
#include "platform/platform.h"
#include "scenario/conversion.h"
#include "trafficlog/log_source.h"

namespace {

using Clock = std::chrono::steady_clock;

// How a run ends on standard output: the stated lines, or with --json one object in their place.
struct RunEnd {
    const Options& options;
    LastLines* lines = nullptr;  // none before they are prepared: the JSON object needs no memory
    Clock::time_point startedAt = Clock::now();
    const std::optional<std::string>* quoteTrap = nullptr;  // said with a failure in JSON
};

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

RunInputs inputsOf(const Options& options) { return {options.logPath, options.configPath, options.ignoredWords}; }

// The failure's line, `text` without its line feed; gives the exit status. What the JSON object adds
// (a scenario file kept complete, the malformed line) is in `details`: standard output keeps its one line.
int fail(const RunEnd& end, FailureKind kind, std::string_view text, FailureDetails details = {}) {
    if (end.options.json) {
        if (end.quoteTrap && *end.quoteTrap) details.quoteTrap = **end.quoteTrap;
        writeJsonFailure(inputsOf(end.options), kind, text, secondsSince(end.startedAt), details);
    } else if (end.lines) {
        writeLastLine(*end.lines, {text, "\n"});
    } else {
        platform::writeStdout(text);
        platform::writeStdout("\n");
    }
    return 1;
}

// The configuration's fault; a text that cannot be made for want of memory is memory running out.
int failOnConfig(const RunEnd& end, const ConfigFault& fault) {
    if (fault.kind == ConfigFaultKind::Unreadable)  // its text is made already
        return fail(end, FailureKind::Configuration, fault.readError.text);
    if (fault.kind != ConfigFaultKind::OutOfMemory) {
        try {
            return fail(end, FailureKind::Configuration, configFaultText(fault));
        } catch (const std::bad_alloc&) {
        }
    }
    std::string_view line = end.lines->readingConfig;
    return fail(end, FailureKind::OutOfMemory, line.substr(0, line.size() - 1));
}

// The closing lines of a run whose files are complete under their final names; needs no memory. Gives how
// standard output took them: the names are what a script reads, so a lost one fails the run.
platform::StreamWrite printExported(const RunEnd& end, const Conversion& converted) {
    const ExportedFiles& exported = *converted.files;
    if (end.options.json)
        return writeJsonSuccess(inputsOf(end.options), exported, converted.totals, secondsSince(end.startedAt));
    platform::StreamWrite written = platform::writeStdout("Exported the following files.\n\n");
    // Nothing more once the reader has gone: it would only fail again.
    if (written == platform::StreamWrite::Written)
        written = writeLastLine(*end.lines, {"- ", exported.scenarioFileName, "\n"});
    if (written == platform::StreamWrite::Written)
        written = writeLastLine(*end.lines, {"- ", exported.skipReportName, "\n"});
    return written;
}

// The facts of a malformed line for --json; its cause is left out when memory does not allow its text.
std::optional<MalformedFacts> malformedFacts(const ConversionFailure& failure, std::string& cause) {
    if (!failure.malformed) return std::nullopt;
    MalformedFacts facts{.line = failure.malformed->number, .cause = {}, .anyLayoutReads = false};
    try {
        const BadLineFacts found = diagnoseBadLine(failure.malformed->logHead, failure.malformed->line);
        cause = badLineFinding(found, failure.malformed->line.layout);
        facts.cause = cause;
        facts.anyLayoutReads = anyLayoutReadsLine(found, failure.malformed->line);
    } catch (const std::bad_alloc&) {
    }
    return facts;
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

// The progress line, when a person watches a terminal and a thread can be had; on a terminal that cannot
// rewrite a line, only what fails while the log is read. It counts the bytes taken from the file: for a
// packed log the packed ones, so that its share stays true.
void showProgress(std::optional<ProgressDisplay>& display, const Console& console, const RunProgress& progress,
                  const LogSource& log) {
    if (!console.on) return;
    const std::atomic<std::uint64_t>& done = isPacked(log) ? log.fileBytesRead : progress.logBytesDone;
    try {
        display.emplace(progress, done, logNameOnConsole(log.name), log.fileSize, console.width,
                        console.rewritesLines);
    } catch (const std::system_error&) {
        // No thread for the progress line: the run goes on without it.
    } catch (const std::bad_alloc&) {
        // Nor without the memory for it.
    }
}

// What a person is told when a FIFO given as an input has no writer yet.
struct WaitingFor {
    const Console* console;
    std::string_view name;
};

platform::WaitNotice waitingNotice(WaitingFor& waiting) {
    return {[](void* context) {
                const WaitingFor& what = *static_cast<WaitingFor*>(context);
                tellIfMemoryAllows(*what.console, [&] { return "waiting for data on " + escapeForConsole(what.name) + "\n"; });
            },
            &waiting};
}

// The console of this run: none at all with -q.
Console consoleFor(const Options& options) { return options.quiet ? Console{.on = false} : detectConsole(); }

// The run once its options are parsed.
int runWith(const Options& options, RunEnd& end) {
    const auto tellQuoteTrap = [&] {
        if (*end.quoteTrap) tellIfMemoryAllows(consoleFor(options), [&] { return **end.quoteTrap + "\n"; });
    };
    if (options.logPath.empty()) {
        const int status = fail(end, FailureKind::NoLog, "Log file not specified.");
        tellQuoteTrap();
        tellIfMemoryAllows(consoleFor(options), [&] { return noLogHint(options); });
        return status;
    }
    tellQuoteTrap();  // before the run, which may go on with a value the user did not mean
    // From here on every line the run can end with has its room; memory running out before the
    // configuration is loaded ends the run in main.
    std::optional<LastLines> lines = prepareLastLines(options.logPath, options.configPath);
    if (!lines) {
        const std::string_view line = kOutOfMemoryWhileStarting;
        return fail(end, FailureKind::OutOfMemory, line.substr(0, line.size() - 1));
    }
    end.lines = &*lines;

    const RunSettings settings = runSettingsForThisRun(options.threads);
    // Everything for a person at a terminal comes after the stated message, on standard error.
    const Console console = consoleFor(options);
    if (settings.ignoredThreadSetting)
        tellIfMemoryAllows(console, [&] {
            return std::string(kThreadsVariable) + "='" + escapeForConsole(*settings.ignoredThreadSetting) +
                   "' is not a whole number from 1 to " + std::to_string(kMostThreads) + ": " +
                   std::to_string(settings.threads) + (settings.threads == 1 ? " thread" : " threads") + " used\n";
        });
    tellIfMemoryAllows(console, [&] { return ignoredWordsNote(options.ignoredWords, options.endedAtDoubleDash); });

    // A configuration that cannot be used is reported on standard output once the log has been checked to
    // its end, since a fault of the log comes first; a person at a terminal is told at once.
    WaitingFor configWait{&console, options.configPath};
    const auto config = loadDeviceConfig(options.configPath, waitingNotice(configWait));
    // A check gives the configuration's summary on standard output, after the log's lines.
    if (config && !options.checkOnly)
        tellIfMemoryAllows(console, [&] { return reportConfig(options.configPath, *config, console.width); });
    if (!config)
        tellIfMemoryAllows(console, [&] {
            return configFaultText(config.error()) + "\n" +
                   explainConfigFault(options.configPath, config.error(), console.width) +
                   "The log is still checked to its end, since a fault of the log would come first.\n";
        });

    // Memory that ran out while the configuration was read is where the run ran out of it, whatever
    // runs out after.
    const bool configOutOfMemory = !config && config.error().kind == ConfigFaultKind::OutOfMemory;
    auto outOfMemory = [&](std::uint64_t recordsRead) {
        const std::string_view line = configOutOfMemory ? std::string_view(lines->readingConfig)
                                                        : logOutOfMemoryLine(*lines, recordsRead);
        return fail(end, FailureKind::OutOfMemory, line.substr(0, line.size() - 1));
    };
    WaitingFor logWait{&console, options.logPath};
    if (options.logPath == kStandardInputName && platform::stdinIsConsole()) tell(console, kTypedLogNote);
    auto log = openLogSource(options.logPath, waitingNotice(logWait));
    if (!log && isOutOfMemory(log.error())) return outOfMemory(0);
    if (!log) return fail(end, FailureKind::Log, log.error().text);

    RunProgress progress;
    std::optional<ProgressDisplay> progressLine;
    showProgress(progressLine, console, progress, **log);
    ConversionInput input{**log, config ? &config->config : nullptr};
    input.rules = {.layout = options.anyLayout ? LineLayout::AnyLayout : LineLayout::SixtyFiveFields,
                   .passOverMalformed = options.skipBadLines || options.checkOnly,
                   .listEveryPassedOver = options.checkOnly,
                   .listSuspectLines = options.checkOnly && options.anyLayout};
    input.outputDir = options.outputDir;
    // A check is this run with nothing written: its listing takes the place of the outputs.
    input.writeNothing = options.checkOnly;
    std::optional<CheckListing> listing;
    if (options.checkOnly) {
        listing.emplace();
        listing->layout = input.rules.layout;
        listing->json = options.json;
        listInto(*listing, input);
    }
    auto converted = convertLog(input, settings, &progress);
    progressLine.reset();
    if (listing) flushListing(*listing);
    if (!converted) {
        const ConversionFailure& failure = converted.error();
        if (failure.outOfMemory) return outOfMemory(failure.recordsRead);
        std::string cause;
        const int status = fail(end, failureKindOf(failure), failure.error.text,
                                {.malformed = malformedFacts(failure, cause),
                                 .keptScenarioFile = failure.keptScenarioFile});
        if (failure.keptScenarioFile)
            tellIfMemoryAllows(console, [&] { return explainKeptScenarioFile(*failure.keptScenarioFile); });
        if (options.logPath != kStandardInputName)
            tellIfMemoryAllows(console, [&] { return explainFolderNamed(options.logPath, options.logPath); });
        if (failure.malformed)
            tellIfMemoryAllows(console, [&] {
                return explainBadLine(logNameOnConsole(options.logPath), *failure.malformed, console.width);
            });
        if (failure.inUse) tellIfMemoryAllows(console, [&] { return explainFileInUse(*failure.inUse); });
        if (failure.packed)
            tellIfMemoryAllows(console, [&] { return explainPackedFault(options.logPath, *failure.packed); });
        return status;
    }
    if (listing)
        return endCheck(*listing, {options.logPath, options.configPath, secondsSince(end.startedAt), options.ignoredWords},
                        converted->totals, config, *lines);
    if (!config) return failOnConfig(end, config.error());  // explained at once, before the log
    // The files are complete under their final names: what follows needs no memory but the console's.
    const platform::StreamWrite printed = printExported(end, *converted);
    const ExportedFiles& exported = *converted->files;
    const double seconds = secondsSince(end.startedAt);
    tellIfMemoryAllows(console, [&] {
        return runReport(converted->totals, seconds, exported.secondsWaited, logNameOnConsole(options.logPath),
                         exported.scenarioFileName, exported.skipReportName, input.rules.layout) +
               passedOverReport(converted->totals) +
               unmatchedConfigNote(converted->totals, config->config.device.interfaces.size(),
                                   logNameOnConsole(options.configPath), logNameOnConsole(options.logPath));
    });
    // Both files stay: they are complete. A reader that has gone needs no word (`| head`).
    if (printed == platform::StreamWrite::Failed) tell(console, kNamesNotPrinted);
    return printed == platform::StreamWrite::Written ? 0 : 1;
}

}  // namespace

int runDriver(const std::vector<std::string>& args) {
    ParseOutcome parsed = parseOptions(args);
    switch (parsed.status) {
        case ParseStatus::Help:
            platform::writeStderr(parsed.stderrText);
            tellIfMemoryAllows(consoleFor(parsed.options), [] { return otherOptionsLine(); });
            return 0;
        case ParseStatus::Version:
            return platform::writeStdout(parsed.stdoutText) == platform::StreamWrite::Written ? 0 : 1;
        case ParseStatus::SyntaxError:
            platform::writeStderr(parsed.stderrText);
            if (!parsed.nearestName.empty())
                tellIfMemoryAllows(consoleFor(parsed.options), [&] { return nearNameNote(parsed.nearestName); });
            return 2;
        case ParseStatus::Run:
            break;
    }
    const std::string_view threads = parsed.options.threads;
    if (!threads.empty() && !threadsAskedFor(threads) && !threadsAskForTheProcessors(threads)) {
        platform::writeStderr(threadsOptionFault(parsed.options.threads, args.empty() ? "log2scenario" : args.front()));
        return 2;
    }
    std::optional<std::string> quoteTrap;
    RunEnd end{parsed.options};
    end.quoteTrap = &quoteTrap;
    try {
        quoteTrap = quoteTrapNote(args);
        return runWith(parsed.options, end);
    } catch (const std::bad_alloc&) {
        // Before the log and the configuration were read: nothing exists to be removed. The plain line is
        // main's; the JSON object needs no memory.
        if (!parsed.options.json) throw;
        const std::string_view line = kOutOfMemoryWhileStarting;
        end.lines = nullptr;
        return fail(end, FailureKind::OutOfMemory, line.substr(0, line.size() - 1));
    }
}
