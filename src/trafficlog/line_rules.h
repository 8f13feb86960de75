#pragma once

// How the lines of a log are judged: the layout their fields are split by, and what a malformed line does.

// How lines are split into fields. By default a line has exactly 65 fields, split at every comma; with
// AnyLayout (as newer firmware and spreadsheets write logs) a field that begins with a double quote runs
// to its closing quote, and a traffic entry needs only the fields the record takes.
enum class LineLayout { SixtyFiveFields, AnyLayout };

// How the lines of a log are judged.
struct LineRules {
    LineLayout layout = LineLayout::SixtyFiveFields;
    bool passOverMalformed = false;  // a malformed line is counted and listed instead of ending the reading
};

// Whether reading may stop inside a line longer than a block once it has too many fields: only when such a
// line ends the reading, which it does in the default layout unless malformed lines are passed over.
inline bool longLineEndsReading(const LineRules& rules) {
    return rules.layout == LineLayout::SixtyFiveFields && !rules.passOverMalformed;
}
