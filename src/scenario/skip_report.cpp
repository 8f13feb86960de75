#include "scenario/skip_report.h"

#include <charconv>

#include "platform/platform.h"

std::string resultFilenameFor(std::string_view t) { return "result_" + std::string(t) + ".txt"; }

namespace {

void appendNotice(std::string& out, const UnexpectedResult& notice) {
    char digits[24];
    auto end = std::to_chars(digits, digits + sizeof digits, notice.No).ptr;
    out.append("no ").append(digits, end).append(": ").append(notice.Message).push_back('\n');
}

std::expected<void, Error> writeReport(OutputFile& resultFile, const std::vector<UnexpectedResult>& unexpectedLogs) {
    for (const UnexpectedResult& notice : unexpectedLogs) {
        appendNotice(resultFile.buffer, notice);
        if (auto written = writeFullBlocks(resultFile); !written) return written;
    }
    return flushOutput(resultFile);
}

}  // namespace

std::expected<void, Error> finishScenario(const std::vector<UnexpectedResult>& unexpectedLogs, ScenarioFile& scenario) {
    const std::string resultFilename = resultFilenameFor(scenario.t);
    auto resultFile = createOutputFile(resultFilename);
    if (!resultFile) {
        (void)closeOutput(scenario.out);
        return std::unexpected(resultFile.error());
    }
    auto outcome = writeReport(*resultFile, unexpectedLogs);
    // The skip report is closed first, then the scenario file; the first failure is the one reported.
    auto reportClosed = closeOutput(*resultFile);
    auto scenarioClosed = closeOutput(scenario.out);
    if (!outcome) return outcome;
    if (!reportClosed) return reportClosed;
    if (!scenarioClosed) return scenarioClosed;

    platform::writeStdout("Exported the following files.\n\n");
    platform::writeStdout("- " + scenario.scenarioFileName + "\n");
    platform::writeStdout("- " + resultFilename + "\n");
    return {};
}
