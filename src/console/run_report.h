#pragma once

// What a person is told at the end of a successful run, after the summary: what the log held, what the
// scenario got, and how long it took.

#include <cstddef>
#include <string>
#include <string_view>

#include "scenario/conversion.h"


// Three lines, each with its line feed, and a fourth when lines of the traffic type in double quotes
// were passed over, or when the log was read in any layout (what that layout read). `seconds` is the whole
// run; of it, `secondsWaited` went on waiting for a second at which both names were free, which is told
// apart.
std::string runReport(const ConversionTotals& totals, double seconds, double secondsWaited, std::string_view logName,
                      std::string_view scenarioFileName, std::string_view skipReportName,
                      LineLayout layout = LineLayout::SixtyFiveFields);

// When the configuration has interfaces and not one record matched any of them by its name, zone or
// address, a line that says so and asks whether the configuration is this device's; else nothing.
std::string unmatchedConfigNote(const ConversionTotals& totals, std::size_t interfaces, std::string_view configName,
                                std::string_view logName);

// Where malformed lines were passed over: how many, the numbers of the first few, and where to find them
// all. Empty when none were.
std::string passedOverReport(const ConversionTotals& totals);
