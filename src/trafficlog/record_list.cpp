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

// Room for one record at the end of the last chunk; a record never spans two chunks.
char* reserveBytes(RecordList& list, std::size_t size) {
    if (list.chunks.empty() || list.chunks.back().size - list.chunks.back().used < size) {
        RecordList::Chunk chunk;
        chunk.size = list.chunks.empty() ? kFirstChunkSize : std::min(2 * list.chunks.back().size, kChunkSize);
        if (chunk.size < size) chunk.size = size;
        chunk.bytes = std::make_unique_for_overwrite<char[]>(chunk.size);
        platform::adviseLargePages(chunk.bytes.get(), chunk.size);
        list.chunks.push_back(std::move(chunk));
    }
    return list.chunks.back().bytes.get() + list.chunks.back().used;
}

std::uint32_t shareText(RecordList& list, std::string_view text) {
    list.shared.push_back(text);
    return static_cast<std::uint32_t>(list.shared.size() - 1);
}

}  // namespace

void appendRecord(RecordList& list, const ScenarioLine& line) {
    if (!list.seen) {
        list.shared.assign(std::begin(kFixed), std::end(kFixed));
        list.seen = std::make_unique<RecordList::Seen[]>(kScenarioLineFieldCount * RecordList::kSeenPerField);
    }

    // First decide which texts are stored already; the others are copied behind their tags.
    constexpr std::uint32_t kOwnCopy = UINT32_MAX;
    std::uint32_t sharedIndex[kScenarioLineFieldCount];
    RecordList::Seen* slots[kScenarioLineFieldCount];  // where a copy is remembered for later records
    std::size_t room = 0;
    for (std::size_t i = 0; i < kScenarioLineFieldCount; ++i) {
        std::string_view text = line.*kScenarioLineFields[i];
        slots[i] = nullptr;
        sharedIndex[i] = fixedIndex(text);
        if (sharedIndex[i] != kOwnCopy) continue;
        if (kWorthSharing[i] && !text.empty() && text.size() <= kLongestShared) {
            RecordList::Seen& seen = list.seen[i * RecordList::kSeenPerField +
                                               shortbytes::hash(text.data(), text.size()) % RecordList::kSeenPerField];
            if (seen.size == text.size() && seen.data && shortbytes::equal(seen.data, text.data(), text.size())) {
                if (seen.sharedIndex == UINT32_MAX) seen.sharedIndex = shareText(list, {seen.data, seen.size});
                sharedIndex[i] = seen.sharedIndex;
                continue;
            }
            slots[i] = &seen;
        }
        room += text.size();
    }
    room += 1 + kScenarioLineFieldCount * kLongestTag;

    if (list.count % RecordList::kMarkEvery == 0 || list.chunks.empty() ||
        list.chunks.back().size - list.chunks.back().used < room) {
        char* start = reserveBytes(list, room);
        if (list.count % RecordList::kMarkEvery == 0)
            list.marks.push_back(
                {list.chunks.size() - 1, static_cast<std::size_t>(start - list.chunks.back().bytes.get())});
    }
    RecordList::Chunk& chunk = list.chunks.back();
    char* const start = chunk.bytes.get() + chunk.used;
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
    chunk.used += static_cast<std::size_t>(at - start);
    ++list.count;
}

ScenarioLine nextRecord(const RecordList& list, RecordCursor& cursor) {
    if (cursor.offset == list.chunks[cursor.chunk].used) cursor = {cursor.chunk + 1, 0};
    const char* const start = list.chunks[cursor.chunk].bytes.get() + cursor.offset;
    const char* at = start;
    ScenarioLine line;
    line.quoteOrReturn = *at++ != 0;
    for (auto member : kScenarioLineFields) {
        std::uint64_t tag;
        at = readTag(at, tag);
        if (tag & 1) {
            line.*member = list.shared[tag >> 1];
        } else {
            line.*member = {at, static_cast<std::size_t>(tag >> 1)};
            at += tag >> 1;
        }
    }
    cursor.offset += static_cast<std::size_t>(at - start);
    return line;
}

ScenarioLine recordAt(const RecordList& list, std::size_t index) {
    const RecordList::Mark& mark = list.marks[index / RecordList::kMarkEvery];
    RecordCursor cursor{mark.chunk, mark.offset};
    for (std::size_t skip = index % RecordList::kMarkEvery; skip > 0; --skip) (void)nextRecord(list, cursor);
    return nextRecord(list, cursor);
}
