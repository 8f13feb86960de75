#include "trafficlog/log_reader.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "platform/platform.h"
#include "trafficlog/field_split.h"
#include "trafficlog/fixed_texts.h"
#include "trafficlog/normalize.h"
#include "trafficlog/padded_buffer.h"

namespace {

constexpr std::size_t kBlockSize = std::size_t{1} << 22;

// Log field positions of the record's fields, in the record's declared order (the description is made).
constexpr std::size_t kFieldPositions[] = {3, 6, 7, 8, 9, 10, 11, 16, 17, 18, 19, 24, 25, 26, 27, 29, 30, 46};
static_assert(std::size(kFieldPositions) + 1 == kScenarioLineFieldCount);

// The commas that bound the last field a record takes; those after it are only counted.
constexpr std::size_t kCommasStored = *std::max_element(std::begin(kFieldPositions), std::end(kFieldPositions)) + 1;
static_assert(kCommasStored < kLogFieldCount, "the last field of a line ends at the line end, not at a comma");

bool isComment(std::string_view line) { return line.starts_with("##") && (line.size() == 2 || line[2] == ','); }

// Builds and appends the record of a line whose commas are found; judges its type first.
LineKind acceptFields(std::string_view line, const std::size_t* commas, bool quoteOrReturn, RecordList& list,
                      std::string& scratch) {
    auto field = [&](std::size_t position) {
        std::size_t start = position == 0 ? 0 : commas[position - 1] + 1;
        std::size_t end = commas[position];
        return line.substr(start, end - start);
    };
    if (field(3) != fixed::traffic) return LineKind::OtherType;

    ScenarioLine record;
    for (std::size_t i = 0; i < std::size(kFieldPositions); ++i)
        record.*kScenarioLineFields[i] = field(kFieldPositions[i]);
    record.logtype = fixed::traffic;
    record.quoteOrReturn = quoteOrReturn;
    normalizeRecord(record, scratch);
    appendRecord(list, record);
    return LineKind::Traffic;
}

struct NextLine {
    LineKind kind;
    std::size_t next;  // where the following line begins; npos when the text ends inside this line (kind
                       // Incomplete, or BadFormat when it already has too many commas)
};

// Judges the first line of `text`, which is followed by kLinePadding readable bytes, in one pass over it.
NextLine acceptNextLine(std::string_view text, RecordList& list, std::string& scratch) {
    if (text.starts_with("##")) {  // perhaps a comment, which may have any number of commas
        const void* feed = std::memchr(text.data(), '\n', text.size());
        if (!feed) return {LineKind::Incomplete, std::string_view::npos};
        const auto end = static_cast<std::size_t>(static_cast<const char*>(feed) - text.data());
        return {acceptLine(text.substr(0, lineLengthBefore(text, end)), list, scratch), end + 1};
    }
    std::size_t commas[kCommasStored + kCommaSlack];
    const LineScan line = scanLine(text, commas, kCommasStored, kLogFieldCount - 1);
    if (line.commas.count > kLogFieldCount - 1) return {LineKind::BadFormat, std::string_view::npos};
    if (line.next == std::string_view::npos) return {LineKind::Incomplete, std::string_view::npos};
    if (line.commas.count != kLogFieldCount - 1) return {LineKind::BadFormat, line.next};
    return {acceptFields(text.substr(0, line.length), commas, line.commas.quoteOrReturn, list, scratch), line.next};
}

// Keeps what is in memory of the line at `lineStart`; done only once reading has failed.
BadLine keepBadLine(std::string_view buffered, std::size_t lineStart, std::uint64_t bufferOffset, bool atEnd) {
    std::string_view rest = buffered.substr(lineStart);
    const std::size_t feed = rest.find('\n');
    const bool lineFeed = feed != std::string_view::npos && feed < kBadLineKept;
    rest = rest.substr(0, lineFeed ? feed + 1 : kBadLineKept);
    return BadLine{bufferOffset + lineStart, std::string(rest), lineFeed, atEnd};
}

}  // namespace

LineKind acceptLine(std::string_view line, RecordList& list, std::string& scratch) {
    // A comment line may have any number of fields.
    if (isComment(line)) return LineKind::Comment;

    std::size_t commas[kCommasStored + kCommaSlack];
    const LineCommas found = findCommas(line, commas, kCommasStored, kLogFieldCount - 1);
    if (found.count != kLogFieldCount - 1) return LineKind::BadFormat;
    return acceptFields(line, commas, found.quoteOrReturn, list, scratch);
}

namespace {

// Reads the log into `records`, which the caller owns so that it can tell how far reading got.
std::expected<void, Error> readInto(std::string_view filename, RecordList& records, BadLine* badLine) {
    auto file = platform::openForReading(filename);
    if (!file) return std::unexpected(file.error());
    auto fail = [](Error error) -> std::expected<void, Error> { return std::unexpected(std::move(error)); };

    std::string scratch;
    PaddedBuffer buffer(kBlockSize);  // all of its text after the last complete line
    std::uint64_t bufferOffset = 0;   // where the buffer's first byte stands in the log
    auto badFormat = [&](std::size_t lineStart, bool atEnd) {
        if (badLine) *badLine = keepBadLine({buffer.data(), buffer.size()}, lineStart, bufferOffset, atEnd);
        return fail(Error{std::string(kBadLogFormat)});
    };

    for (;;) {
        if (buffer.room().empty()) buffer.grow();  // a line longer than the buffer: make room for it
        const std::span<char> room = buffer.room();
        auto got = platform::readSome(*file, room.data(), room.size());
        if (!got) return fail(got.error());
        const bool atEnd = *got == 0;
        const std::size_t newFrom = buffer.size();
        buffer.extend(*got);
        const std::size_t filled = buffer.size();
        const char* data = buffer.data();

        // The buffer begins with a line that had no end yet: scan it again only once its line feed is here,
        // so that a long line arriving in small reads is not scanned over and over.
        if (!atEnd && newFrom > 0 && !std::memchr(data + newFrom, '\n', filled - newFrom)) continue;

        std::size_t lineStart = 0;
        for (;;) {
            const NextLine line = acceptNextLine({data + lineStart, filled - lineStart}, records, scratch);
            if (line.kind == LineKind::BadFormat) return badFormat(lineStart, atEnd);
            if (line.next == std::string_view::npos) break;
            lineStart += line.next;
        }
        if (atEnd) {
            // The last line needs no line feed; whatever it ends with stays in it.
            if (lineStart < filled &&
                acceptLine({data + lineStart, filled - lineStart}, records, scratch) == LineKind::BadFormat)
                return badFormat(lineStart, atEnd);
            break;
        }
        buffer.dropFront(lineStart);
        bufferOffset += lineStart;
    }
    return {};
}

}  // namespace

std::expected<RecordList, Error> readTrafficLog(std::string_view filename, BadLine* badLine) {
    RecordList records;
    try {
        if (auto read = readInto(filename, records, badLine); !read) return std::unexpected(read.error());
        return records;
    } catch (const std::bad_alloc&) {
        const std::size_t count = recordCount(records);
        { RecordList released = std::move(records); }  // the memory back before the message is made
        return std::unexpected(outOfMemory("reading " + std::string(filename), std::to_string(count) + " records read"));
    }
}
