#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "error.h"
#include "trafficlog/record_list.h"

inline constexpr std::string_view kBadLogFormat = "Unexpected a log format.";

// Incomplete: the text ends before the line's line feed, so the line cannot be judged yet.
enum class LineKind { Comment, OtherType, Traffic, BadFormat, Incomplete };

// Judges one line of the log (without its line end) and, for a traffic entry, appends its normalised
// record to `list`. `scratch` is reused from line to line.
LineKind acceptLine(std::string_view line, RecordList& list, std::string& scratch);

// Reads the whole traffic log into records, in file order. A line with the wrong number of fields gives
// the error kBadLogFormat; the caller ends the run with it.
std::expected<RecordList, Error> readTrafficLog(std::string_view filename);
