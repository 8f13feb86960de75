#include "driver/run_outcome_json.h"

#include <algorithm>

#include "driver/json_writer.h"
#include "platform/platform.h"

namespace {

void toStdout(void*, std::string_view bytes) { platform::writeStdout(bytes); }

}  // namespace

void jsonInputMembers(JsonWriter& out, const RunInputs& inputs) {
    jsonMember(out, "log", inputs.logPath);
    jsonMember(out, "config", inputs.configPath);
}

void jsonCountMembers(JsonWriter& out, const ConversionTotals& totals) {
    jsonMember(out, "records", totals.records);
    jsonMember(out, "comment_lines", totals.commentLines);
    jsonMember(out, "other_type_lines", totals.otherTypeLines);
    jsonMember(out, "quoted_traffic_lines", totals.quotedTrafficLines);
    jsonMember(out, "bad_lines_passed_over", totals.linesPassedOver);  // with --skip-bad-lines or --check
    jsonMember(out, "rows", totals.rows);
    jsonMember(out, "records_skipped", totals.recordsSkipped);
    jsonMember(out, "records_with_notes", totals.recordsWithNotes);
    jsonMember(out, "log_bytes", totals.logBytes);
}

std::string_view failureKindName(FailureKind kind) {
    switch (kind) {
        case FailureKind::NoLog:
            return "no-log";
        case FailureKind::Log:
            return "log";
        case FailureKind::MalformedLog:
            return "malformed-log";
        case FailureKind::Configuration:
            return "configuration";
        case FailureKind::Output:
            return "output";
        case FailureKind::OutOfMemory:
            return "out-of-memory";
        case FailureKind::Unexpected:
            break;
    }
    return "unexpected";
}

FailureKind failureKindOf(const ConversionFailure& failure) {
    if (failure.outOfMemory) return FailureKind::OutOfMemory;
    if (failure.malformed) return FailureKind::MalformedLog;
    if (failure.packed) return FailureKind::Log;
    // The log is only read; the outputs are opened, written, closed and renamed.
    if (failure.error.operation == "read") return FailureKind::Log;
    if (failure.error.operation.empty()) return FailureKind::Unexpected;
    return FailureKind::Output;
}

void writeJsonSuccess(const RunInputs& inputs, const ExportedFiles& exported, const ConversionTotals& totals,
                      double seconds) {
    JsonWriter out;
    out.sink = toStdout;
    beginJsonObject(out);
    jsonMember(out, "outcome", "exported");
    jsonInputMembers(out, inputs);
    jsonMember(out, "scenario_file", exported.scenarioFileName);
    jsonMember(out, "skip_report", exported.skipReportName);
    jsonCountMembers(out, totals);
    // As the closing report tells them: the conversion, and apart from it the wait for a free second.
    jsonSecondsMember(out, "seconds", std::max(seconds - exported.secondsWaited, 0.0));
    jsonSecondsMember(out, "seconds_waited", exported.secondsWaited);
    endJsonObject(out);
}

void writeJsonFailure(const RunInputs& inputs, FailureKind kind, std::string_view message, double seconds,
                      std::optional<std::uint64_t> line) {
    if (message.ends_with('\n')) message.remove_suffix(1);
    JsonWriter out;
    out.sink = toStdout;
    beginJsonObject(out);
    jsonMember(out, "outcome", "failed");
    jsonMember(out, "kind", failureKindName(kind));
    jsonMember(out, "message", message);
    jsonInputMembers(out, inputs);
    jsonNullMember(out, "scenario_file");
    jsonNullMember(out, "skip_report");
    if (line) jsonMember(out, "line", *line);
    jsonSecondsMember(out, "seconds", seconds);
    endJsonObject(out);
}
