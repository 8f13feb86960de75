#pragma once

// The conversion of one traffic log in one pass: the log is read in blocks cut at line feeds, workers
// judge the lines of a block and make its rows and skip notices, and what each block gave reaches the two
// output files in file order. Memory holds the blocks in flight, not the log.

#include <array>
#include <cstdint>
#include <functional>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "deviceconfig/device_config.h"
#include "base/error.h"
#include "base/run_progress.h"
#include "base/run_settings.h"
#include "scenario/output_commit.h"
#include "trafficlog/block_lines.h"
#include "trafficlog/log_source.h"

// What the log held and what the outputs got, for the closing report.
struct ConversionTotals {
    std::uint64_t logBytes = 0;
    std::uint64_t records = 0;
    std::uint64_t commentLines = 0;
    std::uint64_t otherTypeLines = 0;
    std::uint64_t rows = 0;
    std::uint64_t recordsSkipped = 0;
    std::uint64_t recordsWithNotes = 0;
    std::uint64_t quotedTrafficLines = 0;  // of the other types, "TRAFFIC" in double quotes
    std::uint64_t recordsMatched = 0;      // records that found an interface by name, zone or address
    // With --any-layout: the records whose line has more fields than 65, fewer, and a field in double quotes.
    std::uint64_t recordsWithMoreFields = 0;
    std::uint64_t recordsWithFewerFields = 0;
    std::uint64_t recordsWithQuotedFields = 0;
    std::uint64_t linesPassedOver = 0;     // malformed lines, where they are passed over
    std::array<std::uint64_t, 5> firstLinesPassedOver{};  // the numbers of the first of them, from 1
    // With --any-layout: the traffic lines unlike the log's first one (SuspectLine), the numbers of the
    // first of them, from 1, and the fields of that first traffic line (0: none).
    std::uint64_t suspectLines = 0;
    std::array<std::uint64_t, 5> firstSuspectLines{};
    std::size_t logFields = 0;
};

// Where packed data failed, for telling a person: the byte of the file, and the whole lines before.
struct PackedDataFailure {
    PackedDataFault fault;
    std::uint64_t linesBefore = 0;
};

// Why a conversion failed: the error the run ends with and, for a malformed line, the line; for an output
// that another program held open, that file; for packed data cut short or damaged, where. When memory
// ran out, `error` is empty: the caller makes the message from `recordsRead`, the traffic records that
// came before, in room it prepared beforehand.
struct ConversionFailure {
    Error error;
    std::optional<MalformedLine> malformed;
    std::optional<FileInUse> inUse = std::nullopt;
    std::optional<PackedDataFailure> packed = std::nullopt;
    bool outOfMemory = false;
    std::uint64_t recordsRead = 0;
    std::optional<std::string> keptScenarioFile = std::nullopt;  // complete under this name: only the skip report failed
};

struct Conversion {
    std::optional<ExportedFiles> files;  // none when the log was only checked
    ConversionTotals totals;
};

// What a conversion is given that decides its outputs, in one value from the driver to the stage: an
// option that changes the outputs becomes a member here. How fast they come (the threads, the block
// size) is in RunSettings.
struct ConversionInput {
    LogSource& log;                        // opened by the caller
    const DeviceConfig* device = nullptr;  // none: the configuration cannot be used, the log is only checked
    LineRules rules = {};                  // how lines are split, and whether malformed ones are passed over
    std::string_view outputDir = {};       // the folder of the outputs; empty: the current folder
    // Where malformed lines are passed over: told of each, in file order, with its number from 1.
    std::function<void(std::uint64_t lineNumber, const PassedOverLine&)> onPassedOver = {};
    // With --any-layout: told of suspect lines in file order, with the number from 1 and the fields of the
    // log's first traffic line; of every one when the rules list them all, else of the first few of each block.
    std::function<void(std::uint64_t lineNumber, const SuspectLine&, std::size_t logFields)> onSuspectLine = {};
    bool writeNothing = false;  // the log is judged and counted only (--check): no outputs, no rows
};

// Converts the log for the device. The failure, when there are several, is the first of: the log's (the
// earliest in file order: a malformed line, memory running out, a read error); the scenario file's
// (creating or writing it); the skip report's (creating or writing it; the complete scenario file then
// takes its final name all the same); committing the skip report, then the scenario file
// (commitOutputs). Once the scenario file has failed, the rest of the log is only checked. The outcome
// does not depend on the settings. `progress`, when given, counts what has reached the outputs.
std::expected<Conversion, ConversionFailure> convertLog(const ConversionInput& input, const RunSettings& settings,
                                                        RunProgress* progress = nullptr);
