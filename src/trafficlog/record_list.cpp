#include "trafficlog/record_list.h"

#include <algorithm>

#include "platform/platform.h"
#include "short_bytes.h"
#include "trafficlog/fixed_texts.h"

namespace {

// Chunks start small, so that a small log costs little, and double up to the largest size.
constexpr std::size_t kFirstChunkSize = std::size_t{64} << 10;
constexpr std::size_t kChunkSize = std::size_t{64} << 20;
constexpr std::size_t kLongestShared = 256;  // longer texts are rarely repeated
constexpr std::size_t kLongestTag = 10;      // a 64-bit number in 7-bit groups

const std::string_view kFixed[] = {fixed::traffic, fixed::pass, fixed::drop, fixed::undefined,
                                   fixed::icmp,    fixed::tcp,  fixed::udp,  fixed::bareDescription};

// Texts that repeat from record to record: times, rule names, zones, interface names, the translated
// source and the session's end reason. Addresses and ports take many values; looking them up would
// cost more time than it saves memory.
constexpr bool kWorthSharing[kScenarioLineFieldCount] = {false /* logtype */,
                                                         true /* time */,
                                                         false /* srcip */,
                                                         false /* destip */,
                                                         true /* natsrcip */,
                                                         false /* natdestip */,
                                                         true /* rulename */,
                                                         true /* srczone */,
                                                         true /* destzone */,
                                                         true /* ininterface */,
                                                         true /* outinterface */,
                                                         false /* srcport */,
                                                         false /* destport */,
                                                         false /* natsrcport */,
                                                         false /* natdestport */,
                                                         false /* protocol */,
                                                         false /* action */,
                                                         true /* logField46 */,
                                                         false /* description */};

std::uint32_t fixedIndex(std::string_view text) {
    if (!fixed::isFixed(text)) return UINT32_MAX;
    for (std::uint32_t i = 0; i < std::size(kFixed); ++i)
        if (text.data() == kFixed[i].data() && text.size() == kFixed[i].size()) return i;
    return UINT32_MAX;
}

char* writeTag(char* at, std::uint64_t value) {
    while (value >= 0x80) {
        *at++ = static_cast<char>((value & 0x7F) | 0x80);
        value >>= 7;
    }
    *at++ = static_cast<char>(value);
    return at;
}

const char* readTag(const char* at, std::uint64_t& value) {
    auto byte = static_cast<unsigned char>(*at++);
    value = byte & 0x7Fu;
    for (unsigned shift = 7; byte & 0x80; shift += 7) {
        byte = static_cast<unsigned char>(*at++);
        value |= std::uint64_t{byte & 0x7Fu} << shift;
    }
    return at;
}

}  // namespace

RecordList::RecordList()
    : parts_(1), runs_{Run{0, 0, 0, 0}}, seen_(std::make_unique<Seen[]>(kScenarioLineFieldCount * kSeenPerField)) {
    parts_[0].shared.assign(std::begin(kFixed), std::end(kFixed));
}

// Room for one record at the end of the last chunk; a record never spans two chunks.
char* RecordList::reserveBytes(std::size_t size) {
    std::vector<Chunk>& chunks = parts_.back().chunks;
    if (chunks.empty() || chunks.back().size - chunks.back().used < size) {
        Chunk chunk;
        chunk.size = chunks.empty() ? kFirstChunkSize : std::min(2 * chunks.back().size, kChunkSize);
        if (chunk.size < size) chunk.size = size;
        chunk.bytes = std::make_unique_for_overwrite<char[]>(chunk.size);
        platform::adviseLargePages(chunk.bytes.get(), chunk.size);
        chunks.push_back(std::move(chunk));
    }
    return chunks.back().bytes.get() + chunks.back().used;
}

std::uint32_t RecordList::shareText(std::string_view text) {
    std::vector<std::string_view>& shared = parts_.back().shared;
    shared.push_back(text);
    return static_cast<std::uint32_t>(shared.size() - 1);
}

void appendRecord(RecordList& list, const ScenarioLine& line) {
    using Seen = RecordList::Seen;
    if (list.runs_.back().count == RecordList::kMostPerRun) (void)beginRun(list);

    // First decide which texts are stored already; the others are copied behind their tags.
    constexpr std::uint32_t kOwnCopy = UINT32_MAX;
    std::uint32_t sharedIndex[kScenarioLineFieldCount];
    Seen* slots[kScenarioLineFieldCount];  // where a copy is remembered for later records
    std::size_t room = 0;
    for (std::size_t i = 0; i < kScenarioLineFieldCount; ++i) {
        std::string_view text = line.*kScenarioLineFields[i];
        slots[i] = nullptr;
        sharedIndex[i] = fixedIndex(text);
        if (sharedIndex[i] != kOwnCopy) continue;
        if (kWorthSharing[i] && !text.empty() && text.size() <= kLongestShared) {
            Seen& seen = list.seen_[i * RecordList::kSeenPerField +
                                    shortbytes::hash(text.data(), text.size()) % RecordList::kSeenPerField];
            if (seen.size == text.size() && seen.data && shortbytes::equal(seen.data, text.data(), text.size())) {
                if (seen.sharedIndex == UINT32_MAX) seen.sharedIndex = list.shareText({seen.data, seen.size});
                sharedIndex[i] = seen.sharedIndex;
                continue;
            }
            slots[i] = &seen;
        }
        room += text.size();
    }
    room += 1 + kScenarioLineFieldCount * kLongestTag;

    char* const start = list.reserveBytes(room);
    char* at = start;
    *at++ = line.quoteOrReturn ? 1 : 0;
    // The tag's low bit tells a stored text (index) from a copy that follows (length).
    for (std::size_t i = 0; i < kScenarioLineFieldCount; ++i) {
        if (sharedIndex[i] != kOwnCopy) {
            at = writeTag(at, std::uint64_t{sharedIndex[i]} << 1 | 1);
            continue;
        }
        std::string_view text = line.*kScenarioLineFields[i];
        at = writeTag(at, std::uint64_t{text.size()} << 1);
        shortbytes::copy(at, text.data(), text.size());
        if (slots[i]) *slots[i] = {at, static_cast<std::uint32_t>(text.size()), UINT32_MAX};
        at += text.size();
    }
    list.parts_.back().chunks.back().used += static_cast<std::size_t>(at - start);
    ++list.runs_.back().count;
    ++list.count_;
}

ScenarioLine nextRecord(const RecordList& list, RecordCursor& cursor) {
    while (cursor.left == 0) {  // empty runs are passed over
        const RecordList::Run& run = list.runs_[cursor.nextRun++];
        cursor.part = run.part;
        cursor.chunk = run.chunk;
        cursor.offset = run.offset;
        cursor.left = run.count;
    }
    const RecordList::Part& part = list.parts_[cursor.part];
    if (cursor.offset == part.chunks[cursor.chunk].used) {  // the next record did not fit this chunk
        ++cursor.chunk;
        cursor.offset = 0;
    }
    const char* const start = part.chunks[cursor.chunk].bytes.get() + cursor.offset;
    const char* at = start;
    ScenarioLine line;
    line.quoteOrReturn = *at++ != 0;
    for (auto member : kScenarioLineFields) {
        std::uint64_t tag;
        at = readTag(at, tag);
        if (tag & 1) {
            line.*member = part.shared[tag >> 1];
        } else {
            line.*member = {at, static_cast<std::size_t>(tag >> 1)};
            at += tag >> 1;
        }
    }
    cursor.offset += static_cast<std::size_t>(at - start);
    --cursor.left;
    return line;
}

std::size_t beginRun(RecordList& list) {
    const std::vector<RecordList::Chunk>& chunks = list.parts_.back().chunks;
    // A record that does not fit the last chunk begins the next one; the cursor steps over.
    list.runs_.push_back(
        {list.parts_.size() - 1, chunks.empty() ? 0 : chunks.size() - 1, chunks.empty() ? 0 : chunks.back().used, 0});
    return list.runs_.size() - 1;
}

RecordList joinRecordLists(std::vector<RecordList>&& lists, std::span<const RecordList::Runs> runs) {
    RecordList joined;
    joined.parts_.clear();
    joined.runs_.clear();
    joined.seen_.reset();
    std::vector<std::size_t> firstPart;  // where the parts of each list land
    for (RecordList& list : lists) {
        firstPart.push_back(joined.parts_.size());
        for (RecordList::Part& part : list.parts_) joined.parts_.push_back(std::move(part));
    }
    for (const RecordList::Runs& from : runs) {
        for (std::size_t r = from.first; r < from.end; ++r) {
            RecordList::Run run = lists[from.list].runs_[r];
            if (run.count == 0) continue;
            run.part += firstPart[from.list];
            joined.runs_.push_back(run);
            joined.count_ += run.count;
        }
    }
    if (joined.runs_.empty()) joined.runs_.push_back({0, 0, 0, 0});
    lists.clear();
    return joined;
}

RecordCursor RecordList::cursorBeforeRun(std::size_t run) {
    RecordCursor cursor;
    cursor.nextRun = run;
    return cursor;
}

std::vector<RecordList::Piece> cutIntoPieces(const RecordList& list, std::size_t records) {
    std::vector<RecordList::Piece> pieces;
    std::size_t first = 0;
    for (std::size_t r = 0; r < list.runs_.size(); ++r) {
        if (pieces.empty() || pieces.back().count >= records) {
            pieces.push_back({RecordList::cursorBeforeRun(r), first, 0});
        }
        pieces.back().count += list.runs_[r].count;
        first += list.runs_[r].count;
    }
    if (pieces.back().count == 0) pieces.pop_back();
    return pieces;
}
