#include "trafficlog/block_lines.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <utility>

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
// Every field a record takes ends at a comma on the shortest line accepted too, or a line of that layout
// would give a record the fields after it (the commas past those of the line are not found).
static_assert(kCommasStored < kAnyLayoutFieldsNeeded, "every field a record takes is in every accepted layout");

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

// The lines as newer firmware and spreadsheets write them: quoted fields, any number of fields from 46.

static_assert(kCommasStored < kAnyLayoutFieldsNeeded, "a traffic line in any layout holds every field a record takes");
constexpr std::size_t kFirstPortPosition = 24, kLastPortPosition = 27;
static_assert(kLastPortPosition < kCommasStored, "the port fields end at a stored comma");

// What a traffic line split with quoted fields leaves besides its record. `unquoted` holds the values that
// cannot be views of the line: those with a doubled quote inside, or bytes after the closing quote.
// `suspects` is none where lines are only judged.
struct AnyLayoutRoom {
    std::string& scratch;
    std::string& unquoted;
    BlockLines& lines;
    BlockSuspects* suspects = nullptr;
    bool listSuspects = false;
};

// Whether the value of a field whose quotes are closed (see fieldValue) is `want`, without making it.
bool valueIs(std::string_view field, std::string_view want) {
    if (field.empty() || field.front() != '"') return field == want;
    for (std::size_t at = 1;;) {
        const std::size_t close = field.find('"', at);
        if (close == std::string_view::npos) return false;  // left open: the line is malformed
        const std::string_view piece = field.substr(at, close - at);
        if (!want.starts_with(piece)) return false;
        want.remove_prefix(piece.size());
        if (close + 1 < field.size() && field[close + 1] == '"') {  // a doubled quote stands for one
            if (!want.starts_with('"')) return false;
            want.remove_prefix(1);
            at = close + 2;
            continue;
        }
        return field.substr(close + 1) == want;
    }
}

bool allDigits(std::string_view text) {
    return std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; });
}

// Whether a port field's value is decimal digits or empty, without making it.
bool portLooksRight(std::string_view field) {
    if (field.empty() || field.front() != '"') return allDigits(field);
    const std::size_t close = field.find('"', 1);
    if (close == std::string_view::npos) return false;
    const std::string_view after = field.substr(close + 1);
    return !after.starts_with('"') && allDigits(field.substr(1, close - 1)) && allDigits(after);
}

// The value of a field of a line of `lineSize` bytes whose quotes are all closed: the text between its
// quotes, a doubled quote standing for one, and whatever follows the closing quote as it stands; a field
// without a leading quote as it stands. A value made in `unquoted` is never empty.
std::string_view fieldValue(std::string_view field, std::string& unquoted, std::size_t lineSize) {
    if (field.empty() || field.front() != '"') return field;
    std::size_t close = field.find('"', 1);
    if (close + 1 == field.size()) return field.substr(1, close - 1);
    // Room for the whole line at the record's first such value, so that the values made after it leave the
    // earlier ones where they are.
    if (unquoted.empty()) unquoted.reserve(lineSize);
    const std::size_t from = unquoted.size();
    for (std::size_t at = 1;; at = close + 2, close = field.find('"', at)) {
        unquoted.append(field.substr(at, close - at));
        if (close + 1 == field.size() || field[close + 1] != '"') break;
        unquoted.push_back('"');
    }
    unquoted.append(field.substr(close + 1));
    return {unquoted.data() + from, unquoted.size() - from};
}

// Whether the fields a record takes (a value with a comma among them came from quotes) hold a double quote
// or a carriage return: quotes only in the fields that newer firmware appends leave the record's values
// plain, which the scenario file writes without looking at every byte.
bool takenFieldsHoldQuoteOrReturn(std::string_view taken) {
    return std::memchr(taken.data(), '"', taken.size()) != nullptr ||
           std::memchr(taken.data(), '\r', taken.size()) != nullptr;
}

// Whether a field of at most 8 bytes at `at` is decimal digits or empty, from one 8-byte load: the
// bytes after it, which the line or the block's padding holds, are taken as digits.
bool shortFieldIsDigits(const char* at, std::size_t size) {
    constexpr std::uint64_t kOnes = 0x0101010101010101;
    std::uint64_t word;
    std::memcpy(&word, at, sizeof word);
    if constexpr (std::endian::native == std::endian::big) word = std::byteswap(word);
    const std::uint64_t kept = size == 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * size)) - 1;
    word = (word & kept) | (0x30 * kOnes & ~kept);
    // 0x30 to 0x39 in every byte: the high half is 3, and adding 6 leaves it 3.
    return (word & 0xF0 * kOnes) == 0x30 * kOnes && ((word + 0x06 * kOnes) & 0xF0 * kOnes) == 0x30 * kOnes;
}

// Whether every port field of a traffic line of a block is decimal digits or empty, for the common line
// without a look at each byte; false also where a field needs that look (quoted, or long).
bool portsPlainDigits(std::string_view line, const std::size_t* commas) {
    bool plain = true;
    for (std::size_t position = kFirstPortPosition; position <= kLastPortPosition; ++position) {
        const std::size_t start = commas[position - 1] + 1, size = commas[position] - start;
        plain &= size <= 8 && shortFieldIsDigits(line.data() + start, size);
    }
    return plain;
}

// Keeps what a traffic line of `fields` fields, the `place`th of its block, tells of suspect lines.
template <typename FieldOf>
void noteTrafficLine(BlockSuspects& suspects, bool listEvery, std::uint64_t place, std::size_t fields,
                     bool portsPlain, const FieldOf& field) {
    if (!portsPlain) {
        for (std::size_t position = kFirstPortPosition; position <= kLastPortPosition; ++position) {
            const std::string_view port = field(position);
            if (portLooksRight(port)) continue;
            if (suspects.firstFields == 0) suspects.firstFields = fields;
            if (listEvery || suspects.firstBadPorts.size() < kSuspectLinesListed) {
                std::string unquoted;
                std::string_view value = fieldValue(port, unquoted, port.size());
                suspects.firstBadPorts.push_back({place, fields, position, std::string(value.substr(0, kSuspectValueKept))});
            }
            ++suspects.badPorts;
            return;
        }
    }
    if (suspects.firstFields == 0) suspects.firstFields = fields;
    // A block's lines have mostly the count of the one before.
    std::size_t at = suspects.lastCount;
    if (at >= suspects.byFields.size() || suspects.byFields[at].fields != fields) {
        const auto same = std::ranges::find(suspects.byFields, fields, &FieldCountLines::fields);
        at = static_cast<std::size_t>(same - suspects.byFields.begin());
        if (same == suspects.byFields.end()) suspects.byFields.push_back({fields, 0, {}});
        suspects.lastCount = at;
    }
    FieldCountLines& same = suspects.byFields[at];
    if (listEvery || same.count < kSuspectLinesListed) same.places.push_back(place);
    ++same.count;
}

// A comment's first field is ## whatever follows it, in quotes or not.
bool isAnyLayoutComment(std::string_view line, const std::size_t* commas, const FieldCommas& found) {
    if (line.starts_with('"')) return valueIs(line.substr(0, found.count > 0 ? commas[0] : line.size()), "##");
    return isComment(line);
}

LineKind acceptAnyFields(std::string_view line, const std::size_t* commas, const FieldCommas& found,
                         AnyLayoutRoom room, const RecordSink& onRecord) {
    if (isAnyLayoutComment(line, commas, found)) return LineKind::Comment;
    if (found.unclosed != std::string_view::npos) return LineKind::BadFormat;
    // A line without a type field is no traffic line: a header row, a title. An empty line holds nothing
    // a log or a table writes: it stays malformed, as it is by default.
    if (found.count < kTypePosition) return line.empty() ? LineKind::BadFormat : LineKind::OtherType;
    auto field = [&](std::size_t position) {
        std::size_t start = position == 0 ? 0 : commas[position - 1] + 1;
        std::size_t end = position < found.count ? commas[position] : line.size();
        return line.substr(start, end - start);
    };
    if (!valueIs(field(kTypePosition), fixed::traffic)) return LineKind::OtherType;
    const std::size_t fields = found.count + 1;
    if (fields < kAnyLayoutFieldsNeeded) return LineKind::BadFormat;
    room.lines.recordsWithMoreFields += fields > kLogFieldCount;
    room.lines.recordsWithFewerFields += fields < kLogFieldCount;
    room.lines.recordsWithQuotedFields += found.quotedFields > 0;
    if (room.suspects)  // a line of a block, followed by its padding
        noteTrafficLine(*room.suspects, room.listSuspects, room.lines.lines, fields, portsPlainDigits(line, commas),
                        field);
    if (!onRecord) return LineKind::Traffic;

    ScenarioLine record;
    if (found.quotedFields > 0) {
        room.unquoted.clear();
        for (const ScenarioLineField& taken : kLogFields)
            record.*taken.member = fieldValue(field(taken.logPosition), room.unquoted, line.size());
    } else {
        for (const ScenarioLineField& taken : kLogFields) record.*taken.member = field(taken.logPosition);
    }
    record.quoteOrReturn = found.quoteOrReturn && takenFieldsHoldQuoteOrReturn(line.substr(0, commas[kCommasStored - 1]));
    normalizeRecord(record, room.scratch);
    onRecord(record);
    return LineKind::Traffic;
}

LineKind acceptAnyLine(std::string_view line, AnyLayoutRoom room, const RecordSink& onRecord) {
    std::size_t commas[kCommasStored + kCommaSlack];
    return acceptAnyFields(line, commas, findFieldCommas(line, commas, kCommasStored), room, onRecord);
}

// A comment is judged on its split too: its first field may be in quotes.
NextLine acceptNextAnyLine(std::string_view text, AnyLayoutRoom room, const RecordSink& onRecord) {
    std::size_t commas[kCommasStored + kCommaSlack];
    const FieldScan line = scanFieldLine(text, commas, kCommasStored);
    if (line.next == std::string_view::npos) return {LineKind::Incomplete, std::string_view::npos};
    return {acceptAnyFields(text.substr(0, line.length), commas, line.commas, room, onRecord), line.next};
}

// The line that begins at `lineStart` of the block, without its line end, and where the next begins (npos
// when the block ends inside it or with it).
std::pair<std::string_view, std::size_t> lineAt(const LogBlock& block, std::size_t lineStart) {
    const std::string_view rest = block.text.substr(lineStart);
    const std::size_t feed = rest.find('\n');
    if (feed == std::string_view::npos) return {rest, std::string_view::npos};
    return {rest.substr(0, lineLengthBefore(rest, feed)), feed + 1};
}

// A block of empty lines would otherwise hold a listing as large as itself several times over.
void passOver(BlockLines& lines, const LogBlock& block, std::size_t lineStart, std::string_view line,
              LineLayout layout, bool listEvery, const ListingOutlet& listing) {
    if (listEvery || lines.passedOver.size() < kPassedOverListed) {
        lines.passedOver.push_back({lines.lines, block.offset + lineStart, lineFault(line, layout), lines.records});
        if (lines.passedOver.size() >= listing.pieceLines && listing.full) listing.full(listing.context, lines);
    }
    ++lines.linesPassedOver;
    ++lines.lines;
}

template <LineLayout kLayout>
BlockLines judgeLines(const LogBlock& block, std::string& scratch, const RecordSink& onRecord, const LineRules& rules,
                      const ListingOutlet& listing) {
    const bool passOverMalformed = rules.passOverMalformed;
    const std::string_view text = block.text;
    BlockLines lines;
    std::string unquoted;  // allocated only for a value with a doubled quote, or bytes after its closing quote
    const AnyLayoutRoom room{scratch, unquoted, lines, &lines.suspects, rules.listSuspectLines};
    auto accept = [&](std::string_view from) {
        if constexpr (kLayout == LineLayout::AnyLayout)
            return acceptNextAnyLine(from, room, onRecord);
        else
            return acceptNextLine(from, scratch, onRecord);
    };
    auto acceptLast = [&](std::string_view line) {
        if constexpr (kLayout == LineLayout::AnyLayout)
            return acceptAnyLine(line, room, onRecord);
        else
            return acceptLine(line, scratch, onRecord);
    };
    auto countLine = [&](LineKind kind, std::string_view line) {
        if constexpr (kLayout == LineLayout::AnyLayout) {
            ++lines.lines;
            lines.comments += kind == LineKind::Comment;
            lines.otherTypes += kind == LineKind::OtherType;
            lines.records += kind == LineKind::Traffic;
        } else {
            count(lines, kind, line);
        }
    };
    std::size_t lineStart = 0;
    for (;;) {
        NextLine line = accept(text.substr(lineStart));
        if (line.kind == LineKind::BadFormat) {
            if (!passOverMalformed) {
                lines.malformedAt = lineStart;
                return lines;
            }
            const auto [bad, next] = lineAt(block, lineStart);
            passOver(lines, block, lineStart, bad, kLayout, rules.listEveryPassedOver, listing);
            if (next == std::string_view::npos) return lines;  // the block ends inside it, or with it
            lineStart += next;
            continue;
        }
        if (line.next == std::string_view::npos) break;
        countLine(line.kind, text.substr(lineStart, line.next));
        lineStart += line.next;
    }
    // The last line of the log needs no line feed; whatever it ends with stays in it. A block that ends
    // inside a line otherwise ends where reading stopped: that line is not complete.
    if (block.endsLog && lineStart < text.size()) {
        const LineKind last = acceptLast(text.substr(lineStart));
        if (last == LineKind::BadFormat) {
            if (!passOverMalformed) {
                lines.malformedAt = lineStart;
                return lines;
            }
            passOver(lines, block, lineStart, text.substr(lineStart), kLayout, rules.listEveryPassedOver, listing);
            return lines;
        }
        countLine(last, text.substr(lineStart));
    }
    return lines;
}

}  // namespace

LineKind acceptLine(std::string_view line, std::string& scratch, const RecordSink& onRecord, LineLayout layout) {
    if (layout == LineLayout::AnyLayout) {
        std::string unquoted;
        BlockLines lines;
        return acceptAnyLine(line, {scratch, unquoted, lines}, onRecord);
    }
    // A comment line may have any number of fields.
    if (isComment(line)) return LineKind::Comment;

    std::size_t commas[kCommasStored + kCommaSlack];
    const LineCommas found = findCommas(line, commas, kCommasStored, kLogFieldCount - 1);
    if (found.count != kLogFieldCount - 1) return LineKind::BadFormat;
    return acceptFields(line, commas, found.quoteOrReturn, scratch, onRecord);
}

BlockLines judgeBlockLines(const LogBlock& block, std::string& scratch, const RecordSink& onRecord,
                           const LineRules& rules, const ListingOutlet& listing) {
    if (rules.layout == LineLayout::AnyLayout)
        return judgeLines<LineLayout::AnyLayout>(block, scratch, onRecord, rules, listing);
    return judgeLines<LineLayout::SixtyFiveFields>(block, scratch, onRecord, rules, listing);
}

LineFault lineFault(std::string_view line, LineLayout layout) {
    LineFault fault;
    // One split with quoted fields serves both layouts' questions: its commas are those any layout judges.
    std::size_t commas[kCommasStored + kCommaSlack];
    const FieldCommas quoted = findFieldCommas(line, commas, kCommasStored);
    fault.fieldsQuotedAsOne = quoted.count + 1;
    fault.unclosedQuote = quoted.unclosed;
    fault.unclosedField = quoted.count;
    fault.empty = line.empty();
    if (layout == LineLayout::AnyLayout) {
        fault.fields = fault.fieldsQuotedAsOne;
        fault.fieldsNeeded = kAnyLayoutFieldsNeeded;
        return fault;
    }
    fault.fields = static_cast<std::size_t>(std::ranges::count(line, ',')) + 1;
    std::string scratch, unquoted;  // untouched: no record is made
    BlockLines judged;
    const LineKind inAnyLayout = acceptAnyFields(line, commas, quoted, {scratch, unquoted, judged}, {});
    fault.anyLayoutReads = inAnyLayout == LineKind::Traffic;
    fault.anyLayoutPassesOver = inAnyLayout == LineKind::OtherType;
    return fault;
}

bool anyLayoutLikelyReads(const LineFault& fault, std::uint64_t recordsBefore) {
    const std::size_t fields = fault.fieldsQuotedAsOne;
    return fault.anyLayoutReads && (recordsBefore == 0 || isKnownLayoutFieldCount(fields) || fields >= kNewerFieldsFrom);
}

SuspectLines suspectLinesOf(const BlockSuspects& suspects, std::size_t logFields) {
    SuspectLines found;
    found.count = suspects.badPorts;
    found.kept = suspects.firstBadPorts;
    // A list that was cut leaves its later lines unknown: the lines kept are in order only up to its last.
    std::uint64_t knownUpTo = suspects.badPorts > suspects.firstBadPorts.size() ? suspects.firstBadPorts.back().line
                                                                                : std::numeric_limits<std::uint64_t>::max();
    for (const FieldCountLines& lines : suspects.byFields) {
        if (lines.fields == logFields) continue;
        found.count += lines.count;
        for (std::uint64_t place : lines.places) found.kept.push_back({place, lines.fields, 0, {}});
        if (lines.count > lines.places.size()) knownUpTo = std::min(knownUpTo, lines.places.back());
    }
    std::ranges::sort(found.kept, {}, &SuspectLine::line);
    std::erase_if(found.kept, [&](const SuspectLine& line) { return line.line > knownUpTo; });
    return found;
}

BadLine keepBadLine(const LogBlock& block, std::size_t lineStart, LineLayout layout) {
    std::string_view rest = block.text.substr(lineStart);
    const std::size_t feed = rest.find('\n');
    const bool lineFeed = feed != std::string_view::npos && feed < kBadLineKept;
    const bool lastWithoutFeed = block.endsLog && feed == std::string_view::npos;
    rest = rest.substr(0, lineFeed ? feed + 1 : kBadLineKept);
    const bool last = block.endsLog && (lineFeed ? lineStart + feed + 1 == block.text.size() : lastWithoutFeed);
    const std::uint64_t end = block.offset + (feed == std::string_view::npos ? block.text.size() : lineStart + feed + 1);
    return BadLine{block.offset + lineStart, std::string(rest), lineFeed, lastWithoutFeed, last, end, layout};
}
