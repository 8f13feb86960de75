#pragma once

#include <cstddef>

// How the lines of a log are judged: the layout their fields are split by, and what a malformed line does.

// How lines are split into fields. By default a line has exactly 65 fields, split at every comma; with
// AnyLayout (as newer firmware and spreadsheets write logs) a field that begins with a double quote runs
// to its closing quote, and a traffic entry needs only the fields the record takes.
enum class LineLayout { SixtyFiveFields, AnyLayout };

// How the lines of a log are judged.
struct LineRules {
    LineLayout layout = LineLayout::SixtyFiveFields;
    bool passOverMalformed = false;  // a malformed line is counted and listed instead of ending the reading
    bool listEveryPassedOver = false;  // each is listed; else only the first few of a block, the rest counted
    bool listSuspectLines = false;
};

// Of the malformed lines passed over, a block lists at least this many.
inline constexpr std::size_t kPassedOverListed = 5;
