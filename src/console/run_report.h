#pragma once

// What a person is told at the end of a successful run, after the summary: what the log held, what the
// scenario got, and how long it took.

#include <string>
#include <string_view>

#include "scenario/conversion.h"


// Three lines, each with its line feed.
std::string runReport(const ConversionTotals& totals, double seconds, std::string_view logName,
                      std::string_view scenarioFileName, std::string_view skipReportName);
