#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "error.h"
#include "run_settings.h"
#include "trafficlog/record_list.h"

inline constexpr std::string_view kBadLogFormat = "Unexpected a log format.";

// Incomplete: the text ends before the line's line feed, so the line cannot be judged yet.
enum class LineKind { Comment, OtherType, Traffic, BadFormat, Incomplete };

// Judges one line of the log (without its line end) and, for a traffic entry, appends its normalised
// record to `list`. `scratch` is reused from line to line.
LineKind acceptLine(std::string_view line, RecordList& list, std::string& scratch);

// Why a log gave no records: the first line in file order with the wrong number of fields, or, when no
// line before it was malformed, the read error (or the open error).
struct LogFailure {
    Error error;
    std::optional<std::uint64_t> malformedLineOffset;  // where the malformed line begins in the log
};

// Reads the whole traffic log into records, in file order, in blocks cut at line feeds; with more than
// one thread, the blocks' records are built side by side. The outcome does not depend on the settings.
std::expected<RecordList, LogFailure> readLogRecords(std::string_view filename, const RunSettings& settings);

// The same with the failure's text alone: a line with the wrong number of fields gives kBadLogFormat,
// and the caller ends the run with it.
std::expected<RecordList, Error> readTrafficLog(std::string_view filename, const RunSettings& settings = {});
