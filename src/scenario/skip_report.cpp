#include "scenario/skip_report.h"

#include <charconv>

#include "platform/platform.h"

std::string skipReportNameFor(std::string_view t) { return "result_" + std::string(t) + ".txt"; }

namespace {

void appendNotice(std::string& out, const SkipNotice& notice) {
    char digits[24];
    auto end = std::to_chars(digits, digits + sizeof digits, notice.recordNumber).ptr;
    out.append("no ").append(digits, end).append(": ").append(notice.message).push_back('\n');
}

std::expected<void, Error> writeReport(OutputFile& skipReport, const std::vector<SkipNotice>& skipNotices) {
    for (const SkipNotice& notice : skipNotices) {
        appendNotice(skipReport.buffer, notice);
        if (auto written = writeFullBlocks(skipReport); !written) return written;
    }
    return flushOutput(skipReport);
}

}  // namespace

std::expected<void, Error> finishScenario(const std::vector<SkipNotice>& skipNotices, ScenarioFile& scenario) {
    const std::string skipReportName = skipReportNameFor(scenario.timestamp);
    auto skipReport = createOutputFile(skipReportName);
    if (!skipReport) {
        (void)closeOutput(scenario.out);
        return std::unexpected(skipReport.error());
    }
    auto outcome = writeReport(*skipReport, skipNotices);
    // The skip report is closed first, then the scenario file; the first failure is the one reported.
    auto reportClosed = closeOutput(*skipReport);
    auto scenarioClosed = closeOutput(scenario.out);
    if (!outcome) return outcome;
    if (!reportClosed) return reportClosed;
    if (!scenarioClosed) return scenarioClosed;

    platform::writeStdout("Exported the following files.\n\n");
    platform::writeStdout("- " + scenario.scenarioFileName + "\n");
    platform::writeStdout("- " + skipReportName + "\n");
    return {};
}
