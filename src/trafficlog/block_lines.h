#pragma once

// Judging the lines of one block of the log: which are comments, which other log types, which traffic
// entries (each normalised into a record), and the first with the wrong number of fields.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "trafficlog/field_split.h"
#include "trafficlog/line_rules.h"
#include "trafficlog/log_blocks.h"
#include "trafficlog/scenario_line.h"

inline constexpr std::string_view kBadLogFormat = "Unexpected a log format.";

// Incomplete: the text ends before the line's line feed, so the line cannot be judged yet.
enum class LineKind { Comment, OtherType, Traffic, BadFormat, Incomplete };

// Takes the record of each traffic entry, in line order. The record's texts are valid during the call.
using RecordSink = std::function<void(const ScenarioLine&)>;

// Judges one line of the log (without its line end) and, for a traffic entry, gives its normalised
// record to `onRecord` (which may be empty: the line is only judged). `scratch` is reused from line to line.
LineKind acceptLine(std::string_view line, std::string& scratch, const RecordSink& onRecord,
                    LineLayout layout = LineLayout::SixtyFiveFields);

// A traffic entry in any layout has at least the fields up to position 45, the last that any layout
// shares: newer firmware appends its fields after those, the oldest ends after them. Position 46 (`ser`)
// is read as empty where a line ends before it; no output takes it.
inline constexpr std::size_t kAnyLayoutFieldsNeeded = 46;

// Why a line is malformed, as the reader saw it: what the terminal needs to explain it in a line.
struct LineFault {
    std::size_t fields = 0;             // as the layout splits the line; for an over-long line, at least this many
    std::size_t fieldsQuotedAsOne = 0;  // with each field that begins with a double quote taken as one, up to
                                        // its closing quote (as --any-layout splits it)
    std::size_t fieldsNeeded = kLogFieldCount;  // exactly this many in the default layout, at least with AnyLayout
    std::size_t unclosedQuote = std::string_view::npos;  // where in the line a quote opens that the line's end
                                                         // leaves open; npos when none
    std::size_t unclosedField = 0;  // the position of the field it opens
    bool empty = false;             // the line is empty
    bool anyLayoutReads = false;    // the default layout refuses the line, AnyLayout reads it as a traffic entry
    bool anyLayoutPassesOver = false;  // or passes it over, as a line of another type (a spreadsheet's header)

    bool operator==(const LineFault&) const = default;
};

// Whether the terminal may say that --any-layout reads a line the default layout refused: a line of
// another layout, not a damaged one. So it is when no traffic record came before it in the log, when its
// count of fields is one that real logs have, or when it has as many as newer firmware writes (a damaged
// line seldom gains that many); a 64-field line among 65-field records is damage.
bool anyLayoutLikelyReads(const LineFault& fault, std::uint64_t recordsBefore);

// Why `line` (without its line end) is malformed in `layout`.
LineFault lineFault(std::string_view line, LineLayout layout);

// A malformed line that was passed over.
struct PassedOverLine {
    std::uint64_t line = 0;    // its place among the block's lines, from 0
    std::uint64_t offset = 0;  // where it begins in the log
    LineFault fault;
    std::uint64_t recordsBefore = 0;  // the block's records before it
};

// A traffic line read with AnyLayout that does not look like its neighbours: its number of fields differs
// from the log's first traffic line's, or a port field is not decimal digits (its fields shifted).
struct SuspectLine {
    std::uint64_t line = 0;      // its place among the block's lines, from 0
    std::size_t fields = 0;      // its field count
    std::size_t portField = 0;   // 0: none; else the position (24 to 27) of a port field that is no decimal digits
    std::string portValue;       // that field's value, at most kSuspectValueKept bytes of it
};

inline constexpr std::size_t kSuspectValueKept = 40;

// The traffic lines of one block by their number of fields, for finding the suspect ones once the log's
// first traffic line is known, which is in this block or in one before it. The lines whose ports are all
// digits are only counted by their number of fields (the first few, or every one, are kept); those with a
// port that is not are suspect whatever their count.
struct FieldCountLines {
    std::size_t fields = 0;
    std::uint64_t count = 0;             // traffic lines of this many fields whose ports are digits or empty
    std::vector<std::uint64_t> places;   // the first few of them, or every one (LineRules::listSuspectLines)
};
struct BlockSuspects {
    std::size_t firstFields = 0;              // the fields of the block's first traffic line; 0: none
    std::vector<FieldCountLines> byFields;    // in the order their counts first appear
    std::uint64_t badPorts = 0;               // traffic lines with a port field that is not digits
    std::vector<SuspectLine> firstBadPorts;   // the first few of them, or every one
    std::size_t lastCount = 0;                // where in `byFields` the last line's count is
};

// The suspect lines of a block in line order, where the log's first traffic line has `logFields` fields:
// how many, and those kept (every one when the rules list them all, else at least the first few).
struct SuspectLines {
    std::uint64_t count = 0;
    std::vector<SuspectLine> kept;
};
SuspectLines suspectLinesOf(const BlockSuspects& suspects, std::size_t logFields);

// What the lines of one block gave besides their records.
struct BlockLines {
    std::uint64_t lines = 0;  // judged, up to the first malformed one (which is not counted) unless passed over
    std::uint64_t comments = 0;
    std::uint64_t otherTypes = 0;
    std::uint64_t quotedTrafficTypes = 0;  // of those, the ones whose type is "TRAFFIC" in double quotes
    std::uint64_t records = 0;
    // With AnyLayout: the records whose line has more fields than 65, fewer, and a field in double quotes.
    std::uint64_t recordsWithMoreFields = 0;
    std::uint64_t recordsWithFewerFields = 0;
    std::uint64_t recordsWithQuotedFields = 0;
    std::optional<std::size_t> malformedAt;  // where the first malformed line begins in the block
    std::uint64_t linesPassedOver = 0;       // when malformed lines are passed over: how many
    std::vector<PassedOverLine> passedOver;  // and each, in order (or the first few: LineRules)
    BlockSuspects suspects;                  // with AnyLayout
};

// Where the listed lines of a block go while it is judged, so that a block of many malformed lines need
// not hold them all: once `pieceLines` are listed, `full` is called with the block's lines so far, and
// may tell them (emptying the list) or wait until it can.
struct ListingOutlet {
    std::size_t pieceLines = SIZE_MAX;
    void (*full)(void* context, BlockLines& lines) = nullptr;
    void* context = nullptr;
};

// Judges the lines of the block in order up to the first malformed one, or, when the rules pass malformed
// lines over, lists each of them and goes on; the records are then those of the other lines. A block that does not end the log
// ends with a line feed, or inside a line that reading could not finish (that line is judged only when it
// has too many fields already).
BlockLines judgeBlockLines(const LogBlock& block, std::string& scratch, const RecordSink& onRecord,
                           const LineRules& rules = {}, const ListingOutlet& listing = {});

// A line of the wrong number of fields as the reader saw it, for telling a person where and what it is.
struct BadLine {
    std::uint64_t offset = 0;  // where the line begins in the log
    std::string start;         // its first bytes as they were in memory, at most kBadLineKept
    bool lineFeed = false;     // `start` holds the line's line feed, so the whole line
    bool atEnd = false;        // the line is the log's last and has no line feed
    bool lastLine = false;     // the line is the log's last, with or without a line feed
    std::uint64_t end = 0;     // where the line ends in the log, after its line feed; 0: unknown
    LineLayout layout = LineLayout::SixtyFiveFields;  // the layout that refused it
};

inline constexpr std::size_t kBadLineKept = std::size_t{1} << 16;

// Keeps what is in memory of the line at `lineStart` of the block.
BadLine keepBadLine(const LogBlock& block, std::size_t lineStart, LineLayout layout = LineLayout::SixtyFiveFields);

// The first line of the wrong number of fields in a log, with its number and the log's first bytes.
struct MalformedLine {
    BadLine line;
    std::uint64_t number = 0;  // from 1
    std::string logHead;       // the first bytes of the log, which may tell its format
    std::uint64_t recordsBefore = 0;  // the traffic records of the lines before it
};
