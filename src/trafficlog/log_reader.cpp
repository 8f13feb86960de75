#include "trafficlog/log_reader.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "joined_threads.h"
#include "platform/platform.h"
#include "trafficlog/field_split.h"
#include "trafficlog/fixed_texts.h"
#include "trafficlog/log_blocks.h"
#include "trafficlog/normalize.h"
#include "trafficlog/padded_buffer.h"

namespace {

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

// Keeps what is in memory of the line at `lineStart` of a block; done only once reading has failed.
BadLine keepBadLine(const LogBlock& block, std::size_t lineStart) {
    std::string_view rest = block.text.substr(lineStart);
    const std::size_t feed = rest.find('\n');
    const bool lineFeed = feed != std::string_view::npos && feed < kBadLineKept;
    const bool lastWithoutFeed = block.endsLog && feed == std::string_view::npos;
    rest = rest.substr(0, lineFeed ? feed + 1 : kBadLineKept);
    return BadLine{block.offset + lineStart, std::string(rest), lineFeed, lastWithoutFeed};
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

// Judges the lines of one block, appending their records to `list`; gives where the first malformed line
// begins in the block, or npos.
// The lines of a block that give no record.
struct PassedOver {
    std::uint64_t comments = 0;
    std::uint64_t otherTypes = 0;

    void count(LineKind kind) {
        comments += kind == LineKind::Comment;
        otherTypes += kind == LineKind::OtherType;
    }
};

std::size_t judgeBlock(const LogBlock& block, RecordList& list, std::string& scratch, PassedOver& passedOver) {
    const std::string_view text = block.text;
    std::size_t lineStart = 0;
    for (;;) {
        const NextLine line = acceptNextLine(text.substr(lineStart), list, scratch);
        if (line.kind == LineKind::BadFormat) return lineStart;
        if (line.next == std::string_view::npos) break;
        passedOver.count(line.kind);
        lineStart += line.next;
    }
    // The last line of the log needs no line feed; whatever it ends with stays in it. A block that ends
    // inside a line otherwise ends where reading stopped: that line is not complete.
    if (block.endsLog && lineStart < text.size()) {
        const LineKind last = acceptLine(text.substr(lineStart), list, scratch);
        if (last == LineKind::BadFormat) return lineStart;
        passedOver.count(last);
    }
    return std::string_view::npos;
}

// What became of one block: where its records are, and its first malformed line.
struct BlockOutcome {
    RecordList::Runs runs{};
    std::optional<BadLine> badLine;
};

// The reading shared by the threads; the lock guards every member.
struct SharedReading {
    std::mutex lock;
    BlockSource source;
    std::vector<BlockOutcome> outcomes;  // by block number
    std::size_t recordsRead = 0;         // in the blocks judged so far
    bool outOfMemory = false;            // a thread ran out; the calling thread reports it
    RunProgress* progress = nullptr;
};

// One reading thread: takes blocks in turn and builds their records into its own list, which lies apart
// from the other threads' lists until the end, so that they share no cache line.
void readBlocks(SharedReading& shared, std::optional<RecordList>& result, std::size_t listNumber) {
    try {
        RecordList list;
        PaddedBuffer buffer;
        std::string scratch;
        for (;;) {
            std::optional<LogBlock> block;
            {
                std::lock_guard guard(shared.lock);
                block = takeBlock(shared.source, buffer);
                if (block && shared.progress)
                    shared.progress->logBytesRead.store(block->offset + block->text.size(), std::memory_order_relaxed);
            }
            if (!block) break;
            const std::size_t firstRun = beginRun(list);
            const std::size_t recordsBefore = recordCount(list);
            PassedOver passedOver;
            const std::size_t malformed = judgeBlock(*block, list, scratch, passedOver);
            std::lock_guard guard(shared.lock);
            if (shared.progress) {
                shared.progress->commentLines.fetch_add(passedOver.comments, std::memory_order_relaxed);
                shared.progress->otherTypeLines.fetch_add(passedOver.otherTypes, std::memory_order_relaxed);
            }
            if (shared.outcomes.size() <= block->number) shared.outcomes.resize(block->number + 1);
            BlockOutcome& outcome = shared.outcomes[block->number];
            outcome.runs = {listNumber, firstRun, runCount(list)};
            shared.recordsRead += recordCount(list) - recordsBefore;
            if (malformed != std::string_view::npos) {
                outcome.badLine = keepBadLine(*block, malformed);
                shared.source.ended = true;  // the lines after it cannot change the outcome
            }
        }
        result.emplace(std::move(list));
    } catch (const std::bad_alloc&) {
        // This thread's records are gone with the unwinding; the others stop at their next block.
        std::lock_guard guard(shared.lock);
        shared.outOfMemory = true;
        shared.source.ended = true;
    }
}

}  // namespace

namespace {

std::expected<RecordList, LogFailure> readRecords(std::string_view filename, const RunSettings& settings,
                                                  SharedReading& shared) {
    auto file = platform::openForReading(filename);
    if (!file) return std::unexpected(LogFailure{file.error(), std::nullopt});

    shared.source.file = &*file;
    shared.source.blockBytes = std::max<std::size_t>(settings.logBlockBytes, 1);
    std::vector<std::optional<RecordList>> built(std::max<std::size_t>(settings.threads, 1));
    {
        JoinedThreads helpers;  // the calling thread reads too
        helpers.start(built.size() - 1, [&](std::size_t n) { readBlocks(shared, built[n + 1], n + 1); });
        readBlocks(shared, built[0], 0);
    }
    // A thread that ran out of memory could not say so where it was: it is said here, on the calling thread.
    if (shared.outOfMemory) throw std::bad_alloc();

    std::vector<RecordList::Runs> runs;
    runs.reserve(shared.outcomes.size());
    for (BlockOutcome& outcome : shared.outcomes) {
        if (outcome.badLine)
            return std::unexpected(LogFailure{Error{std::string(kBadLogFormat)}, std::move(outcome.badLine)});
        runs.push_back(outcome.runs);
    }
    if (shared.source.readError) return std::unexpected(LogFailure{std::move(*shared.source.readError), std::nullopt});
    std::vector<RecordList> lists;
    for (auto& list : built)
        lists.push_back(list ? std::move(*list) : RecordList());  // a thread that never ran has none
    return joinRecordLists(std::move(lists), runs);
}

}  // namespace

std::expected<RecordList, LogFailure> readLogRecords(std::string_view filename, const RunSettings& settings,
                                                     RunProgress* progress) {
    SharedReading shared;
    shared.progress = progress;
    try {
        return readRecords(filename, settings, shared);
    } catch (const std::bad_alloc&) {
        // Unwinding has given back the records; the message has memory to be made in.
        return std::unexpected(LogFailure{
            outOfMemory("reading " + std::string(filename), std::to_string(shared.recordsRead) + " records read"),
            std::nullopt});
    }
}

std::expected<RecordList, Error> readTrafficLog(std::string_view filename, const RunSettings& settings) {
    auto records = readLogRecords(filename, settings);
    if (!records) return std::unexpected(std::move(records.error().error));
    return std::move(*records);
}
