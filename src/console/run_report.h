#pragma once

// What a person is told at the end of a successful run, after the summary: what the log held, what the
// scenario got, and how long it took.

#include <cstdint>
#include <string>
#include <string_view>

struct RunTotals {
    std::uint64_t logBytes = 0;
    std::uint64_t records = 0;
    std::uint64_t commentLines = 0;
    std::uint64_t otherTypeLines = 0;
    std::uint64_t rows = 0;
    std::uint64_t recordsSkipped = 0;
    std::uint64_t recordsWithNotes = 0;
    double seconds = 0;
};

// Three lines, each with its line feed.
std::string runReport(const RunTotals& totals, std::string_view logName, std::string_view scenarioFileName,
                      std::string_view skipReportName);
