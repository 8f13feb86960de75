/*
 * Builds the plain-text report printed at the end of a conversion run from the counts in
 * ConversionTotals. runReport assembles the main report, opening with what the log held, then
 * optional notes on quoted traffic lines and the any-layout counts, then what the scenario got,
 * then the timing. unmatchedConfigNote and passedOverReport return extra lines, or nothing when
 * there is nothing to say. All three share the counted and lineNumbers helpers so counts are
 * phrased the same way everywhere.
 */
#include "console/run_report.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "console/amounts.h"
#include "console/bad_line.h"

namespace {

// "1 record", "2,345 records".
std::string counted(std::uint64_t count, std::string_view one, std::string_view many) {
    // The singular is chosen only for exactly 1, so zero reads "0 records".
    return countText(count).append(" ").append(count == 1 ? one : many);
}

// "line 7", "lines 7, 9, ...": the numbers of the first of `count` lines.
std::string lineNumbers(std::uint64_t count, const std::array<std::uint64_t, 5>& first) {
    const std::uint64_t shown = std::min<std::uint64_t>(count, first.size());
    std::string text = shown == 1 ? "line " : "lines ";
    for (std::uint64_t n = 0; n < shown; ++n) {
        if (n > 0) text += ", ";
        text += countText(first[n]);
    }
    if (count > shown) text += ", ...";
    return text;
}

}  // namespace

// "0.91 s" (with `decimals`), "1 min 30 s".
std::string secondsText(double seconds, int decimals) {
    char took[32];
    // Below a minute the fixed-decimal form is used, e.g. 0.912 with 2 decimals gives "0.91 s";
    // from 60 s on, durationText's form replaces it.
    std::snprintf(took, sizeof took, "%.*f s", decimals, seconds);
    return seconds < 60 ? std::string(took) : durationText(seconds);
}

namespace {

// Where traffic lines do not look like the log's first one: how many, the numbers of the first few.
std::string suspectLinesReport(const ConversionTotals& totals) {
    // Called only when suspect lines exist, so lineNumbers always gets a count above zero.
    std::string text = counted(totals.suspectLines, "suspect line", "suspect lines") + " (" +
                       lineNumbers(totals.suspectLines, totals.firstSuspectLines);
    return text.append(") converted: traffic lines whose number of fields differs from the log's first traffic line's (")
        .append(std::to_string(totals.logFields))
        .append("), or whose ports are not digits, as a line with fields lost or split leaves them; --check lists them all\n");
}

}  // namespace

std::string runReport(const ConversionTotals& totals, double seconds, double secondsWaited, std::string_view logName,
                      std::string_view scenarioFileName, std::string_view skipReportName, LineLayout layout) {
    std::string text;
    // The log's own counts come first, ahead of what the scenario file received.
    text.append(logName).append(": ").append(counted(totals.records, "record", "records")).append(" read; ");
    text.append(counted(totals.commentLines, "comment line", "comment lines")).append(" and ");
    text.append(counted(totals.otherTypeLines, "line", "lines")).append(" of other log types passed over\n");
    if (totals.quotedTrafficLines > 0)
        text.append(countText(totals.quotedTrafficLines))
            .append(totals.quotedTrafficLines == 1 ? " of them has" : " of them have")
            .append(" the type \"TRAFFIC\" in double quotes: the log was saved with quotes around its fields, "
                    "as a spreadsheet saves it; convert the log as the firewall exported it, or read this copy "
                    "as it is: ")
            .append(anyLayoutCommand(logName))
            .append("\n");
    // The layout counts mean something only when the log was read in any layout, so they are left
    // out otherwise.
    if (layout == LineLayout::AnyLayout)
        text.append("--any-layout: ")
            .append(counted(totals.recordsWithMoreFields, "record", "records"))
            .append(" with more fields than 65, ")
            .append(countText(totals.recordsWithFewerFields))
            .append(" with fewer, ")
            .append(countText(totals.recordsWithQuotedFields))
            .append(" with fields in double quotes\n");
    if (layout == LineLayout::AnyLayout && totals.suspectLines > 0) text += suspectLinesReport(totals);

    text.append(scenarioFileName).append(": ").append(counted(totals.rows, "row", "rows")).append("; ");
    text.append(counted(totals.recordsSkipped, "record", "records")).append(" skipped");
    // The skip report is named only when something went into it.
    if (totals.recordsSkipped > 0) text.append(" (listed in ").append(skipReportName).append(")");
    text.append("; ").append(counted(totals.recordsWithNotes, "record", "records")).append(" with notes\n");

    // The wait for a free second is taken out of the run's time, clamped at zero. E.g. 2.5 s with
    // 0.5 s waited reports "Done in 2.00 s", and the speed is logBytes divided by 2.
    const double converting = std::max(seconds - secondsWaited, 0.0);
    text.append("Done in ").append(secondsText(converting, 2));
    // This guard keeps the division from dividing by zero when no converting time remains.
    if (converting > 0)
        text.append(" (").append(bytesText(static_cast<double>(totals.logBytes) / converting)).append("/s)");
    // Waits under 0.05 s are left out: with one decimal, 0.04 would print as "0.0 s".
    if (secondsWaited >= 0.05) text.append("; waited ").append(secondsText(secondsWaited, 1)).append(" for a free second");
    text.append(".\n");
    return text;
}

std::string unmatchedConfigNote(const ConversionTotals& totals, std::size_t interfaces, std::string_view configName,
                                std::string_view logName) {
    // Nothing is said for an empty log, a configuration without interfaces, or when at least one
    // record matched.
    if (totals.records == 0 || interfaces == 0 || totals.recordsMatched > 0) return {};
    std::string text = "No record of ";
    text.append(logName).append(" matched an interface of ").append(configName);
    text.append(" by its name, zone or address: every row's dst-fw is \"Undefined\". Is ").append(configName);
    text.append(" the configuration of the firewall that wrote this log?\n");
    return text;
}

std::string passedOverReport(const ConversionTotals& totals) {
    // Returning empty here also keeps lineNumbers from getting a count of zero.
    if (totals.linesPassedOver == 0) return {};
    return counted(totals.linesPassedOver, "malformed line", "malformed lines") + " passed over (" +
           lineNumbers(totals.linesPassedOver, totals.firstLinesPassedOver) + "); --check lists them all\n";
}
