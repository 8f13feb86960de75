#include "trafficlog/record_list.h"

#include <cstring>

#include "platform/platform.h"
#include "short_bytes.h"
#include "trafficlog/fixed_texts.h"

namespace {

constexpr std::size_t kChunkSize = std::size_t{64} << 20;
constexpr std::size_t kLargestPrivate = 0x7fffffffu;
constexpr std::size_t kLongestShared = 256;  // longer texts are rarely repeated

const std::string_view kFixed[] = {fixed::traffic,   fixed::pass, fixed::drop, fixed::undefined,
                                   fixed::icmp,      fixed::tcp,  fixed::udp,  fixed::bareDescription};

// Ports of the source side are new in nearly every record: looking them up would only cost time.
constexpr bool kWorthSharing[kScenarioLineFieldCount] = {
    true, true, true, true, true, true, true, true, true, true,
    true, false /* srcport */, true, false /* natsrcport */, true, true, true, true, true};

std::uint32_t fixedIndex(std::string_view text) {
    if (!fixed::isFixed(text)) return UINT32_MAX;
    for (std::uint32_t i = 0; i < std::size(kFixed); ++i)
        if (text.data() == kFixed[i].data() && text.size() == kFixed[i].size()) return i;
    return UINT32_MAX;
}

// A cheap hash from at most 16 bytes of the text, read without going past its end.
std::size_t hashText(std::string_view text) {
    const char* p = text.data();
    const std::size_t n = text.size();
    std::uint64_t a, b;
    if (n >= 8) a = shortbytes::load(p, 8), b = shortbytes::load(p + n - 8, 8);
    else if (n >= 4) a = shortbytes::load(p, 4), b = shortbytes::load(p + n - 4, 4);
    else a = static_cast<unsigned char>(p[0]) | std::uint64_t{static_cast<unsigned char>(p[n / 2])} << 8, b = static_cast<unsigned char>(p[n - 1]);
    // A product carries differences only upwards: the shifts bring the high bits back down.
    std::uint64_t h = a * 0x9E3779B97F4A7C15ull ^ (b + n);
    h = (h ^ (h >> 32)) * 0xBF58476D1CE4E5B9ull;
    h = (h ^ (h >> 29)) * 0x94D049BB133111EBull;
    return static_cast<std::size_t>(h ^ (h >> 32));
}

void initialise(RecordList& list) {
    list.shared.assign(std::begin(kFixed), std::end(kFixed));
    list.seen = std::make_unique<RecordList::Seen[]>(kScenarioLineFieldCount * RecordList::kSeenPerField);
}

char* reserveBytes(RecordList& list, std::size_t size) {
    if (static_cast<std::size_t>(list.chunkEnd - list.cursor) < size) {
        std::size_t chunk = size > kChunkSize / 4 ? size : kChunkSize;
        list.chunks.push_back(std::make_unique_for_overwrite<char[]>(chunk));
        char* start = list.chunks.back().get();
        platform::adviseLargePages(start, chunk);
        if (size > kChunkSize / 4) return start;  // a chunk of its own; the current chunk stays in use
        list.cursor = start;
        list.chunkEnd = start + chunk;
    }
    char* start = list.cursor;
    list.cursor += size;
    return start;
}

RecordList::Stored& newSlot(RecordList& list) {
    std::size_t block = list.count / RecordList::kRecordsPerBlock;
    if (block == list.blocks.size()) {
        list.blocks.push_back(std::make_unique_for_overwrite<RecordList::Stored[]>(RecordList::kRecordsPerBlock));
        platform::adviseLargePages(list.blocks.back().get(), RecordList::kRecordsPerBlock * sizeof(RecordList::Stored));
    }
    return list.blocks[block][list.count++ % RecordList::kRecordsPerBlock];
}

std::uint32_t shareText(RecordList& list, std::string_view text) {
    list.shared.push_back(text);
    return RecordList::kSharedBit | static_cast<std::uint32_t>(list.shared.size() - 1);
}

}  // namespace

void appendRecord(RecordList& list, const ScenarioLine& line) {
    if (!list.seen) initialise(list);

    // First decide which texts need a copy of their own; the others refer to texts stored before.
    constexpr std::uint32_t kOwnCopy = 0;
    std::uint32_t words[kScenarioLineFieldCount];
    RecordList::Seen* slots[kScenarioLineFieldCount] = {};
    std::size_t ownSize = 0;
    for (std::size_t i = 0; i < kScenarioLineFieldCount; ++i) {
        std::string_view text = line.*kScenarioLineFields[i];
        words[i] = kOwnCopy;
        if (auto index = fixedIndex(text); index != UINT32_MAX) {
            words[i] = RecordList::kSharedBit | index;
            continue;
        }
        if (kWorthSharing[i] && !text.empty() && text.size() <= kLongestShared) {
            RecordList::Seen& seen = list.seen[i * RecordList::kSeenPerField + hashText(text) % RecordList::kSeenPerField];
            if (seen.size == text.size() && seen.data && shortbytes::equal(seen.data, text.data(), text.size())) {
                if (seen.sharedIndex == UINT32_MAX) seen.sharedIndex = shareText(list, {seen.data, seen.size});
                words[i] = seen.sharedIndex;
                continue;
            }
            slots[i] = &seen;
        }
        ownSize += text.size();
    }

    char* base = reserveBytes(list, ownSize);
    RecordList::Stored& stored = newSlot(list);
    stored.base = base;
    const bool huge = ownSize > kLargestPrivate;  // a line of gigabytes: every text gets a shared entry
    std::size_t end = 0;
    for (std::size_t i = 0; i < kScenarioLineFieldCount; ++i) {
        if (words[i] != kOwnCopy) {
            stored.field[i] = words[i];
            continue;
        }
        std::string_view text = line.*kScenarioLineFields[i];
        shortbytes::copy(base + end, text.data(), text.size());
        if (slots[i]) *slots[i] = {base + end, static_cast<std::uint32_t>(text.size()), UINT32_MAX};
        if (huge) {
            stored.field[i] = shareText(list, {base + end, text.size()});
            end += text.size();
            continue;
        }
        end += text.size();
        stored.field[i] = static_cast<std::uint32_t>(end);
    }
}

ScenarioLine recordAt(const RecordList& list, std::size_t index) {
    const RecordList::Stored& stored =
        list.blocks[index / RecordList::kRecordsPerBlock][index % RecordList::kRecordsPerBlock];
    ScenarioLine line;
    std::uint32_t start = 0;
    for (std::size_t i = 0; i < kScenarioLineFieldCount; ++i) {
        std::uint32_t word = stored.field[i];
        if (word & RecordList::kSharedBit) {
            line.*kScenarioLineFields[i] = list.shared[word & ~RecordList::kSharedBit];
        } else {
            line.*kScenarioLineFields[i] = std::string_view{stored.base + start, word - start};
            start = word;
        }
    }
    return line;
}
