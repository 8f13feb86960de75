#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "error.h"
#include "run_progress.h"
#include "run_settings.h"
#include "trafficlog/record_list.h"

inline constexpr std::string_view kBadLogFormat = "Unexpected a log format.";

// Incomplete: the text ends before the line's line feed, so the line cannot be judged yet.
enum class LineKind { Comment, OtherType, Traffic, BadFormat, Incomplete };

// Judges one line of the log (without its line end) and, for a traffic entry, appends its normalised
// record to `list`. `scratch` is reused from line to line.
LineKind acceptLine(std::string_view line, RecordList& list, std::string& scratch);

// A line of the wrong number of fields as the reader saw it, for telling a person where and what it is.
struct BadLine {
    std::uint64_t offset = 0;  // where the line begins in the log
    std::string start;         // its first bytes as they were in memory, at most kBadLineKept
    bool lineFeed = false;     // `start` holds the line's line feed, so the whole line
    bool atEnd = false;        // the line is the log's last and has no line feed
};

inline constexpr std::size_t kBadLineKept = std::size_t{1} << 16;

// Why a log gave no records: the first line in file order with the wrong number of fields, or, when no
// line before it was malformed, the read error (or the open error), or memory running out.
struct LogFailure {
    Error error;
    std::optional<BadLine> badLine;  // the malformed line
};

// Reads the whole traffic log into records, in file order, in blocks cut at line feeds; with more than
// one thread, the blocks' records are built side by side. The outcome does not depend on the settings.
// `progress`, when given, counts the bytes read.
std::expected<RecordList, LogFailure> readLogRecords(std::string_view filename, const RunSettings& settings,
                                                     RunProgress* progress = nullptr);

// The same with the failure's text alone: a line with the wrong number of fields gives kBadLogFormat,
// and the caller ends the run with it.
std::expected<RecordList, Error> readTrafficLog(std::string_view filename, const RunSettings& settings = {});
