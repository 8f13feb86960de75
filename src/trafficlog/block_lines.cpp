#include "trafficlog/block_lines.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>

#include "trafficlog/field_split.h"
#include "trafficlog/fixed_texts.h"
#include "trafficlog/normalize.h"

namespace {

constexpr bool takenFromLog(const ScenarioLineField& field) { return field.logPosition != kMadeField; }

// The record's fields that are taken from the log line as they stand, in the record's declared order.
constexpr auto kLogFields = [] {
    constexpr auto kCount = static_cast<std::size_t>(
        std::count_if(std::begin(kScenarioLineFields), std::end(kScenarioLineFields), takenFromLog));
    std::array<ScenarioLineField, kCount> fields{};
    std::copy_if(std::begin(kScenarioLineFields), std::end(kScenarioLineFields), fields.begin(), takenFromLog);
    return fields;
}();

constexpr std::size_t kTypePosition = 3;

// The commas that bound the last field a record takes; those after it are only counted.
constexpr std::size_t kCommasStored = std::ranges::max(kLogFields, {}, &ScenarioLineField::logPosition).logPosition + 1;
static_assert(kCommasStored < kLogFieldCount, "the last field of a line ends at the line end, not at a comma");

bool isComment(std::string_view line) { return line.starts_with("##") && (line.size() == 2 || line[2] == ','); }

// Judges the type of a line whose commas are found and, for a traffic entry, makes its record.
LineKind acceptFields(std::string_view line, const std::size_t* commas, bool quoteOrReturn, std::string& scratch,
                      const RecordSink& onRecord) {
    auto field = [&](std::size_t position) {
        std::size_t start = position == 0 ? 0 : commas[position - 1] + 1;
        std::size_t end = commas[position];
        return line.substr(start, end - start);
    };
    if (field(kTypePosition) != fixed::traffic) return LineKind::OtherType;
    if (!onRecord) return LineKind::Traffic;

    ScenarioLine record;
    for (const ScenarioLineField& taken : kLogFields) record.*taken.member = field(taken.logPosition);
    record.quoteOrReturn = quoteOrReturn;
    normalizeRecord(record, scratch);
    onRecord(record);
    return LineKind::Traffic;
}

struct NextLine {
    LineKind kind;
    std::size_t next;  // where the following line begins; npos when the text ends inside this line (kind
                       // Incomplete, or BadFormat when it already has too many commas)
};

// Judges the first line of `text`, which is followed by kLinePadding readable bytes, in one pass over it.
NextLine acceptNextLine(std::string_view text, std::string& scratch, const RecordSink& onRecord) {
    if (text.starts_with("##")) {  // perhaps a comment, which may have any number of commas
        const void* feed = std::memchr(text.data(), '\n', text.size());
        if (!feed) return {LineKind::Incomplete, std::string_view::npos};
        const auto end = static_cast<std::size_t>(static_cast<const char*>(feed) - text.data());
        return {acceptLine(text.substr(0, lineLengthBefore(text, end)), scratch, onRecord), end + 1};
    }
    std::size_t commas[kCommasStored + kCommaSlack];
    const LineScan line = scanLine(text, commas, kCommasStored, kLogFieldCount - 1);
    if (line.commas.count > kLogFieldCount - 1) return {LineKind::BadFormat, std::string_view::npos};
    if (line.next == std::string_view::npos) return {LineKind::Incomplete, std::string_view::npos};
    if (line.commas.count != kLogFieldCount - 1) return {LineKind::BadFormat, line.next};
    return {acceptFields(text.substr(0, line.length), commas, line.commas.quoteOrReturn, scratch, onRecord),
            line.next};
}

// Whether a line of another type has the traffic type in double quotes, as a spreadsheet saves every
// field: it has its 65 fields, so the type field ends at a comma.
bool typeIsQuotedTraffic(std::string_view line) {
    std::size_t start = 0;
    for (std::size_t i = 0; i < kTypePosition; ++i) start = line.find(',', start) + 1;
    const std::string_view type = line.substr(start, line.find(',', start) - start);
    return type.size() == fixed::traffic.size() + 2 && type.front() == '"' && type.back() == '"' &&
           type.substr(1, fixed::traffic.size()) == fixed::traffic;
}

void count(BlockLines& lines, LineKind kind, std::string_view line) {
    ++lines.lines;
    lines.comments += kind == LineKind::Comment;
    lines.otherTypes += kind == LineKind::OtherType;
    lines.quotedTrafficTypes += kind == LineKind::OtherType && typeIsQuotedTraffic(line);
    lines.records += kind == LineKind::Traffic;
}

}  // namespace

LineKind acceptLine(std::string_view line, std::string& scratch, const RecordSink& onRecord) {
    // A comment line may have any number of fields.
    if (isComment(line)) return LineKind::Comment;

    std::size_t commas[kCommasStored + kCommaSlack];
    const LineCommas found = findCommas(line, commas, kCommasStored, kLogFieldCount - 1);
    if (found.count != kLogFieldCount - 1) return LineKind::BadFormat;
    return acceptFields(line, commas, found.quoteOrReturn, scratch, onRecord);
}

BlockLines judgeBlockLines(const LogBlock& block, std::string& scratch, const RecordSink& onRecord,
                           const LineRules& /*rules*/) {
    const std::string_view text = block.text;
    BlockLines lines;
    std::size_t lineStart = 0;
    for (;;) {
        const NextLine line = acceptNextLine(text.substr(lineStart), scratch, onRecord);
        if (line.kind == LineKind::BadFormat) {
            lines.malformedAt = lineStart;
            return lines;
        }
        if (line.next == std::string_view::npos) break;
        count(lines, line.kind, text.substr(lineStart, line.next));
        lineStart += line.next;
    }
    // The last line of the log needs no line feed; whatever it ends with stays in it. A block that ends
    // inside a line otherwise ends where reading stopped: that line is not complete.
    if (block.endsLog && lineStart < text.size()) {
        const LineKind last = acceptLine(text.substr(lineStart), scratch, onRecord);
        if (last == LineKind::BadFormat) {
            lines.malformedAt = lineStart;
            return lines;
        }
        count(lines, last, text.substr(lineStart));
    }
    return lines;
}

BadLine keepBadLine(const LogBlock& block, std::size_t lineStart) {
    std::string_view rest = block.text.substr(lineStart);
    const std::size_t feed = rest.find('\n');
    const bool lineFeed = feed != std::string_view::npos && feed < kBadLineKept;
    const bool lastWithoutFeed = block.endsLog && feed == std::string_view::npos;
    rest = rest.substr(0, lineFeed ? feed + 1 : kBadLineKept);
    const bool last = block.endsLog && (lineFeed ? lineStart + feed + 1 == block.text.size() : lastWithoutFeed);
    const std::uint64_t end = block.offset + (feed == std::string_view::npos ? block.text.size() : lineStart + feed + 1);
    return BadLine{block.offset + lineStart, std::string(rest), lineFeed, lastWithoutFeed, last, end};
}
