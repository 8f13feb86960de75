#pragma once

// Runs a whole conversion in a fresh folder and gives everything a caller could see of it, in a form that
// compares as a whole.

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "driver/last_lines.h"
#include "scenario/conversion.h"
#include "test_files.h"

struct RunOutcome {
    std::string failure;  // the error's text; empty on success
    std::optional<std::uint64_t> malformedOffset, malformedNumber;
    // For packed data cut short or damaged: the byte of the file where, and the lines of the log before it.
    std::optional<std::uint64_t> packedFileOffset, packedLinesBefore;
    std::string scenario, report;    // the two files of a successful run
    std::vector<std::string> names;  // every name the run left in its folder, outputs with "T" for the time
    bool operator==(const RunOutcome&) const = default;
};

// For test failures: everything but the files' contents, which are shown by size.
inline void PrintTo(const RunOutcome& outcome, std::ostream* os) {
    *os << "{failure '" << outcome.failure << "'";
    if (outcome.malformedOffset) *os << ", malformed at " << *outcome.malformedOffset;
    if (outcome.malformedNumber) *os << " (line " << *outcome.malformedNumber << ")";
    if (outcome.packedFileOffset) *os << ", packed data failing at byte " << *outcome.packedFileOffset;
    if (outcome.packedLinesBefore) *os << " after line " << *outcome.packedLinesBefore;
    *os << ", scenario of " << outcome.scenario.size() << " bytes, report of " << outcome.report.size() << " bytes, names";
    for (const std::string& name : outcome.names) *os << " " << name;
    *os << "}";
}

inline std::string withoutTimestamp(std::string name) {
    for (std::string_view prefix : {"CALDERONIX_Scenario_", "result_"})
        if (name.starts_with(prefix) && name.size() >= prefix.size() + 14) name.replace(prefix.size(), 14, "T");
    return name;
}

// What a conversion is given beyond the log, the configuration and the settings.
struct ConversionExtras {
    LineRules rules = {};
    RunProgress* progress = nullptr;
    std::function<void(std::uint64_t lineNumber, const PassedOverLine&)> onPassedOver = {};
    std::function<void(std::uint64_t lineNumber, const SuspectLine&, std::size_t logFields)> onSuspectLine = {};
    std::function<void(const ConversionTotals&)> onTotals = {};  // told of a completed conversion's totals
    bool writeNothing = false;
};

// Converts `logPath` for `config` (none: the configuration cannot be used) in a fresh folder; `around`
// runs the conversion it is given, and may set conditions for it alone.
inline RunOutcome convertInFreshFolder(const std::string& logPath, const DeviceConfig* config,
                                       const RunSettings& settings,
                                       const std::function<void(const std::function<void()>&)>& around = {},
                                       const ConversionExtras& extras = {}) {
    TempDir dir;
    const auto before = std::filesystem::current_path();
    std::filesystem::current_path(dir.path);
    std::optional<std::expected<Conversion, ConversionFailure>> result;
    auto conversion = [&] {
        auto log = openLogSource(logPath);
        if (!log)
            result.emplace(std::unexpected(ConversionFailure{std::move(log.error()), std::nullopt}));
        else
            result.emplace(convertLog({.log = **log,
                                       .device = config,
                                       .rules = extras.rules,
                                       .onPassedOver = extras.onPassedOver,
                                       .onSuspectLine = extras.onSuspectLine,
                                       .writeNothing = extras.writeNothing},
                                      settings, extras.progress));
    };
    if (around)
        around(conversion);
    else
        conversion();
    std::filesystem::current_path(before);
    auto& converted = *result;
    RunOutcome outcome;
    if (!converted) {
        outcome.failure = converted.error().error.text;
        if (converted.error().outOfMemory) {  // the line the program makes of it, without its line feed
            std::optional<LastLines> lines = prepareLastLines(logPath, "");
            outcome.failure = logOutOfMemoryLine(*lines, converted.error().recordsRead);
            outcome.failure.pop_back();
        }
        if (const auto& malformed = converted.error().malformed) {
            outcome.malformedOffset = malformed->line.offset;
            outcome.malformedNumber = malformed->number;
        }
        if (const auto& packed = converted.error().packed) {
            outcome.packedFileOffset = packed->fault.fileOffset;
            outcome.packedLinesBefore = packed->linesBefore;
        }
    } else if (extras.onTotals) {
        extras.onTotals(converted->totals);
    }
    if (converted && converted->files) {
        outcome.scenario = readFile(dir.path / converted->files->scenarioFileName);
        outcome.report = readFile(dir.path / converted->files->skipReportName);
    }
    for (const auto& entry : std::filesystem::directory_iterator(dir.path))
        outcome.names.push_back(withoutTimestamp(entry.path().filename().string()));
    std::sort(outcome.names.begin(), outcome.names.end());
    return outcome;
}
