/*
 * Writes the run's outcome as a single JSON object through a JsonWriter whose sink sends each
 * piece straight to standard output. Each write's result is folded into one StreamWrite that the
 * writers return. Success and failure share the input members, and a failure adds only the members
 * its details hold. failureKindOf maps a conversion's failure to the kind named in that object.
 */
#include "driver/run_outcome_json.h"

#include <algorithm>

#include "driver/json_writer.h"
#include "platform/platform.h"

namespace {

// The context is the StreamWrite of the object so far.
void toStdout(void* context, std::string_view bytes) {
    auto& outcome = *static_cast<platform::StreamWrite*>(context);
    // worseOf combines this write's result with those before it, so the returned value accounts
    // for every write of the object.
    outcome = platform::worseOf(outcome, platform::writeStdout(bytes));
}

}  // namespace

void jsonInputMembers(JsonWriter& out, const RunInputs& inputs) {
    jsonMember(out, "log", inputs.logPath);
    jsonMember(out, "config", inputs.configPath);
    jsonMember(out, "ignored_words", inputs.ignoredWords);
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
            // Unexpected and any value outside the enumerators both reach the return after the
            // switch.
            break;
    }
    return "unexpected";
}

FailureKind failureKindOf(const ConversionFailure& failure) {
    // The checks run in this order, so a failure that is both out of memory and malformed counts
    // as out-of-memory.
    if (failure.outOfMemory) return FailureKind::OutOfMemory;
    if (failure.malformed) return FailureKind::MalformedLog;
    if (failure.packed) return FailureKind::Log;
    // The log is only read; the outputs are opened, written, closed and renamed. The outputs' folder that
    // cannot be used keeps only its system's code, so that it is not named again for an output.
    if (failure.error.operation == "read") return FailureKind::Log;
    // An empty operation with a nonzero system code, the unusable outputs' folder, falls through
    // to Output.
    if (failure.error.operation.empty() && failure.error.systemCode == 0) return FailureKind::Unexpected;
    return FailureKind::Output;
}

platform::StreamWrite writeJsonSuccess(const RunInputs& inputs, const ExportedFiles& exported,
                                       const ConversionTotals& totals, double seconds) {
    platform::StreamWrite written = platform::StreamWrite::Written;
    JsonWriter out;
    out.sink = toStdout;
    out.context = &written;
    beginJsonObject(out);
    jsonMember(out, "outcome", "exported");
    jsonInputMembers(out, inputs);
    jsonMember(out, "scenario_file", exported.scenarioFileName);
    jsonMember(out, "skip_report", exported.skipReportName);
    jsonCountMembers(out, totals);
    // Only a run that makes rows matches its records against the interfaces.
    jsonMember(out, "records_matched", totals.recordsMatched);
    // For example, 10 records with 7 matched give 3 unmatched.
    jsonMember(out, "records_unmatched", totals.records - totals.recordsMatched);
    // As the closing report tells them: the conversion, and apart from it the wait for a free second.
    jsonSecondsMember(out, "seconds", std::max(seconds - exported.secondsWaited, 0.0));
    jsonSecondsMember(out, "seconds_waited", exported.secondsWaited);
    endJsonObject(out);
    return written;
}

platform::StreamWrite writeJsonFailure(const RunInputs& inputs, FailureKind kind, std::string_view message,
                                       double seconds, const FailureDetails& details) {
    // Only one trailing line feed is dropped, so the message is the run's closing line without it.
    if (message.ends_with('\n')) message.remove_suffix(1);
    platform::StreamWrite written = platform::StreamWrite::Written;
    JsonWriter out;
    out.sink = toStdout;
    out.context = &written;
    beginJsonObject(out);
    jsonMember(out, "outcome", "failed");
    jsonMember(out, "kind", failureKindName(kind));
    jsonMember(out, "message", message);
    jsonInputMembers(out, inputs);
    if (details.keptScenarioFile)
        jsonMember(out, "scenario_file", *details.keptScenarioFile);
    else
        jsonNullMember(out, "scenario_file");
    // A failure always writes a null skip report, and names a scenario file only when the details
    // keep one.
    jsonNullMember(out, "skip_report");
    if (const auto& malformed = details.malformed) {
        jsonMember(out, "line", malformed->line);
        // The cause member is left out when memory did not allow its text, while the line number
        // and any_layout_reads are always written.
        if (!malformed->cause.empty()) jsonMember(out, "cause", malformed->cause);
        jsonBoolMember(out, "any_layout_reads", malformed->anyLayoutReads);
    }
    if (!details.quoteTrap.empty()) jsonMember(out, "quote_trap", details.quoteTrap);
    jsonSecondsMember(out, "seconds", seconds);
    endJsonObject(out);
    return written;
}
