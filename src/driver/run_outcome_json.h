#pragma once

// The outcome of a run as one JSON object on standard output (--json), in place of the closing lines:
// written without memory of its own, so that a run whose memory ran out ends with it too.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "driver/json_writer.h"
#include "platform/platform.h"
#include "scenario/conversion.h"

// What failed, for a script to act on without reading the message.
enum class FailureKind {
    NoLog,          // no log named
    Log,            // the log cannot be opened or read, or its gzip data is damaged
    MalformedLog,   // a line of the log has the wrong number of fields
    Configuration,  // the configuration cannot be read, parsed or used
    Output,         // the scenario file or the skip report cannot be created, written or named
    OutOfMemory,
    Unexpected,
};

// "no-log", "log", "malformed-log", "configuration", "output", "out-of-memory", "unexpected".
std::string_view failureKindName(FailureKind kind);

// The kind of a failed conversion, from what the failure carries.
FailureKind failureKindOf(const ConversionFailure& failure);

// The files as the command line named them, and the words after the end of its options, which it ignored.
struct RunInputs {
    std::string_view logPath, configPath;
    std::span<const std::string> ignoredWords = {};
};

// A malformed line, for a script: its number, what is wrong with it as the terminal says it ("2 fields,
// where a line must have 65", an unclosed quote) and whether --any-layout reads it. The cause is empty
// when memory did not allow its text.
struct MalformedFacts {
    std::uint64_t line = 0;
    std::string_view cause;
    bool anyLayoutReads = false;
};

// What a failure tells a script beyond its line, each member only where it applies.
struct FailureDetails {
    std::optional<MalformedFacts> malformed = std::nullopt;  // "line", "cause", "any_layout_reads"
    // "scenario_file": the complete scenario file kept when only the skip report failed
    std::optional<std::string_view> keptScenarioFile = std::nullopt;
    // "quote_trap": the command line was split where a backslash came before a closing quote (Windows)
    std::string_view quoteTrap = {};
};

// "log", "config" and "ignored_words".
void jsonInputMembers(JsonWriter& out, const RunInputs& inputs);

// The counts of the closing report, from "records" to "log_bytes".
void jsonCountMembers(JsonWriter& out, const ConversionTotals& totals);

// {"outcome":"exported", the inputs, "ignored_words", the two outputs, the counts of the closing report
// with "records_matched" and "records_unmatched" (by no interface), "seconds" (the conversion) and
// "seconds_waited" (for a free second)}. Gives how standard output took it.
platform::StreamWrite writeJsonSuccess(const RunInputs& inputs, const ExportedFiles& exported,
                                       const ConversionTotals& totals, double seconds);

// {"outcome":"failed", "kind", "message" (the line the run would end with, without its line feed), the
// inputs, "ignored_words", the outputs as null but for the complete scenario file kept when only the skip
// report failed, what `details` holds, "seconds"}. Gives how standard output took it.
platform::StreamWrite writeJsonFailure(const RunInputs& inputs, FailureKind kind, std::string_view message,
                                       double seconds, const FailureDetails& details = {});
