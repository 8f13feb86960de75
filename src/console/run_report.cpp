#include "console/run_report.h"

#include <cstdio>

#include "console/amounts.h"

namespace {

// "1 record", "2,345 records".
std::string counted(std::uint64_t count, std::string_view one, std::string_view many) {
    return countText(count).append(" ").append(count == 1 ? one : many);
}

}  // namespace

std::string runReport(const ConversionTotals& totals, double seconds, std::string_view logName,
                      std::string_view scenarioFileName, std::string_view skipReportName) {
    std::string text;
    text.append(logName).append(": ").append(counted(totals.records, "record", "records")).append(" read; ");
    text.append(counted(totals.commentLines, "comment line", "comment lines")).append(" and ");
    text.append(counted(totals.otherTypeLines, "line", "lines")).append(" of other log types passed over\n");

    text.append(scenarioFileName).append(": ").append(counted(totals.rows, "row", "rows")).append("; ");
    text.append(counted(totals.recordsSkipped, "record", "records")).append(" skipped");
    if (totals.recordsSkipped > 0) text.append(" (listed in ").append(skipReportName).append(")");
    text.append("; ").append(counted(totals.recordsWithNotes, "record", "records")).append(" with notes\n");

    char took[32];
    std::snprintf(took, sizeof took, seconds < 60 ? "%.2f s" : "%.0f s", seconds);
    text.append("Done in ").append(seconds < 60 ? std::string(took) : durationText(seconds));
    if (seconds > 0)
        text.append(" (").append(bytesText(static_cast<double>(totals.logBytes) / seconds)).append("/s)");
    text.append(".\n");
    return text;
}
