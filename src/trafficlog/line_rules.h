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
    bool listSuspectLines = false;  // with AnyLayout: every suspect line is kept; else the first few of a block
};

// Of the malformed lines passed over, a block lists at least this many.
inline constexpr std::size_t kPassedOverListed = 5;

// Of the suspect lines (traffic lines unlike the log's first one), a block keeps at least this many.
inline constexpr std::size_t kSuspectLinesListed = 5;

// The numbers of fields of the traffic lines met in real logs: 46 (the oldest firmware still in use), 54
// and 61 (older than the 65-field layout), 65, and 67, 75 and 115 to 121 (newer). A malformed line of one
// of these counts is more likely a line of another layout than a damaged one.
inline constexpr std::size_t kNewerFieldsFrom = 67;  // newer firmware writes any count from here on

constexpr bool isKnownLayoutFieldCount(std::size_t fields) {
    return fields == 46 || fields == 54 || fields == 61 || fields == 65 || fields == 67 || fields == 75 ||
           (fields >= 115 && fields <= 121);
}
