#pragma once

// The outcome of a run as one JSON object on standard output (--json), in place of the closing lines:
// written without memory of its own, so that a run whose memory ran out ends with it too.

#include <cstdint>
#include <optional>
#include <string_view>

#include "driver/json_writer.h"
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

// The files as the command line named them.
struct RunInputs {
    std::string_view logPath, configPath;
};

// "log" and "config".
void jsonInputMembers(JsonWriter& out, const RunInputs& inputs);

// The counts of the closing report, from "records" to "log_bytes".
void jsonCountMembers(JsonWriter& out, const ConversionTotals& totals);

// {"outcome":"exported", the inputs, the two outputs, the counts of the closing report, "seconds" (the
// conversion) and "seconds_waited" (for a free second)}.
void writeJsonSuccess(const RunInputs& inputs, const ExportedFiles& exported, const ConversionTotals& totals,
                      double seconds);

// {"outcome":"failed", "kind", "message" (the line the run would end with, without its line feed), the
// inputs, the outputs as null, "line" for a malformed line, "seconds"}.
void writeJsonFailure(const RunInputs& inputs, FailureKind kind, std::string_view message, double seconds,
                      std::optional<std::uint64_t> line = std::nullopt);
