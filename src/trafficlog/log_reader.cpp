#include "trafficlog/log_reader.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "platform/platform.h"
#include "trafficlog/field_split.h"
#include "trafficlog/fixed_texts.h"
#include "trafficlog/normalize.h"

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
        const std::size_t length = end > 0 && text[end - 1] == '\r' ? end - 1 : end;
        return {acceptLine(text.substr(0, length), list, scratch), end + 1};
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

std::expected<RecordList, Error> readTrafficLog(std::string_view filename, BadLine* badLine) {
    auto file = platform::openForReading(filename);
    if (!file) return std::unexpected(file.error());

    auto fail = [&](Error error) -> std::expected<RecordList, Error> {
        (void)platform::closeFile(*file);
        return std::unexpected(std::move(error));
    };

    RecordList records;
    std::string scratch;
    std::size_t capacity = kBlockSize;
    auto buffer = std::make_unique_for_overwrite<char[]>(capacity + kLinePadding);
    std::size_t filled = 0;          // bytes in the buffer, all of them after the last complete line
    std::uint64_t bufferOffset = 0;  // where the buffer's first byte stands in the log
    auto badFormat = [&](std::size_t lineStart, bool atEnd) {
        if (badLine) *badLine = keepBadLine({buffer.get(), filled}, lineStart, bufferOffset, atEnd);
        return fail(Error{std::string(kBadLogFormat)});
    };

    for (;;) {
        if (filled == capacity) {  // a line longer than the buffer: make room for it
            auto larger = std::make_unique_for_overwrite<char[]>(capacity * 2 + kLinePadding);
            std::memcpy(larger.get(), buffer.get(), filled);
            buffer = std::move(larger);
            capacity *= 2;
        }
        auto got = platform::readSome(*file, buffer.get() + filled, capacity - filled);
        if (!got) return fail(got.error());
        const bool atEnd = *got == 0;
        const std::size_t newFrom = filled;
        filled += *got;
        std::memset(buffer.get() + filled, 0, kLinePadding);  // the scan may read it, and ignores it
        const char* data = buffer.get();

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
        std::memmove(buffer.get(), data + lineStart, filled - lineStart);
        filled -= lineStart;
        bufferOffset += lineStart;
    }
    (void)platform::closeFile(*file);
    return records;
}
