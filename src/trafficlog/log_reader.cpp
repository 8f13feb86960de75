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

}  // namespace

LineKind acceptLine(std::string_view line, RecordList& list, std::string& scratch) {
    // A comment line may have any number of fields.
    if (isComment(line)) return LineKind::Comment;

    std::size_t commas[kCommasStored + kCommaSlack];
    const LineCommas found = findCommas(line, commas, kCommasStored, kLogFieldCount - 1);
    if (found.count != kLogFieldCount - 1) return LineKind::BadFormat;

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
    record.quoteOrReturn = found.quoteOrReturn;
    normalizeRecord(record, scratch);
    appendRecord(list, record);
    return LineKind::Traffic;
}

std::expected<RecordList, Error> readLine(std::string_view filename) {
    auto file = platform::openForReading(filename);
    if (!file) return std::unexpected(file.error());

    RecordList logdata;
    std::string scratch;
    std::size_t capacity = kBlockSize;
    auto buffer = std::make_unique_for_overwrite<char[]>(capacity);
    std::size_t filled = 0;  // bytes in the buffer, all of them after the last complete line

    for (;;) {
        if (filled == capacity) {  // a line longer than the buffer: make room for it
            auto larger = std::make_unique_for_overwrite<char[]>(capacity * 2);
            std::memcpy(larger.get(), buffer.get(), filled);
            buffer = std::move(larger);
            capacity *= 2;
        }
        auto got = platform::readSome(*file, buffer.get() + filled, capacity - filled);
        if (!got) {
            (void)platform::closeFile(*file);
            return std::unexpected(got.error());
        }
        const bool atEnd = *got == 0;
        const std::size_t scanFrom = filled;
        filled += *got;

        const char* data = buffer.get();
        std::size_t lineStart = 0;
        const char* search = data + scanFrom;
        while (const char* feed = static_cast<const char*>(
                   std::memchr(search, '\n', filled - static_cast<std::size_t>(search - data)))) {
            std::size_t end = static_cast<std::size_t>(feed - data);
            std::size_t lineEnd = end > lineStart && data[end - 1] == '\r' ? end - 1 : end;
            if (acceptLine({data + lineStart, lineEnd - lineStart}, logdata, scratch) == LineKind::BadFormat) {
                (void)platform::closeFile(*file);
                return std::unexpected(Error{std::string(kBadLogFormat)});
            }
            lineStart = end + 1;
            search = feed + 1;
        }
        if (atEnd) {
            // The last line needs no line feed; whatever it ends with stays in it.
            if (lineStart < filled &&
                acceptLine({data + lineStart, filled - lineStart}, logdata, scratch) == LineKind::BadFormat) {
                (void)platform::closeFile(*file);
                return std::unexpected(Error{std::string(kBadLogFormat)});
            }
            break;
        }
        std::memmove(buffer.get(), data + lineStart, filled - lineStart);
        filled -= lineStart;
    }
    (void)platform::closeFile(*file);
    return logdata;
}
