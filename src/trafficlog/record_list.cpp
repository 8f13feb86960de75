#include "trafficlog/record_list.h"

#include <cstring>

#include "trafficlog/fixed_texts.h"

namespace {

constexpr std::size_t kChunkSize = std::size_t{64} << 20;
constexpr std::size_t kLargestPrivate = 0x7fffffffu;

const std::string_view kFixed[] = {fixed::traffic,   fixed::pass, fixed::drop, fixed::undefined,
                                   fixed::icmp,      fixed::tcp,  fixed::udp,  fixed::bareDescription};

std::uint32_t fixedIndex(std::string_view text) {
    for (std::uint32_t i = 0; i < std::size(kFixed); ++i)
        if (text.data() == kFixed[i].data() && text.size() == kFixed[i].size()) return i;
    return UINT32_MAX;
}

char* reserveBytes(RecordList& list, std::size_t size) {
    if (static_cast<std::size_t>(list.chunkEnd - list.cursor) < size) {
        std::size_t chunk = size > kChunkSize / 4 ? size : kChunkSize;
        list.chunks.push_back(std::make_unique_for_overwrite<char[]>(chunk));
        char* start = list.chunks.back().get();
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
    if (block == list.blocks.size())
        list.blocks.push_back(std::make_unique_for_overwrite<RecordList::Stored[]>(RecordList::kRecordsPerBlock));
    return list.blocks[block][list.count++ % RecordList::kRecordsPerBlock];
}

std::uint32_t shareText(RecordList& list, std::string_view text) {
    if (list.shared.empty()) list.shared.assign(std::begin(kFixed), std::end(kFixed));
    list.shared.push_back(text);
    return RecordList::kSharedBit | static_cast<std::uint32_t>(list.shared.size() - 1);
}

}  // namespace

void appendRecord(RecordList& list, const ScenarioLine& line) {
    if (list.shared.empty()) list.shared.assign(std::begin(kFixed), std::end(kFixed));

    std::size_t ownSize = 0;
    for (auto member : kScenarioLineFields)
        if (!fixed::isFixed(line.*member)) ownSize += (line.*member).size();

    char* base = reserveBytes(list, ownSize);
    RecordList::Stored& slot = newSlot(list);
    slot.base = base;
    const bool huge = ownSize > kLargestPrivate;  // a line of gigabytes: every text gets a shared entry
    std::size_t end = 0;
    for (std::size_t i = 0; i < kScenarioLineFieldCount; ++i) {
        std::string_view text = line.*kScenarioLineFields[i];
        if (auto index = fixedIndex(text); index != UINT32_MAX) {
            slot.field[i] = RecordList::kSharedBit | index;
            continue;
        }
        if (!text.empty()) std::memcpy(base + end, text.data(), text.size());
        if (huge) {
            slot.field[i] = shareText(list, {base + end, text.size()});
            end += text.size();
            continue;
        }
        end += text.size();
        slot.field[i] = static_cast<std::uint32_t>(end);
    }
}

ScenarioLine recordAt(const RecordList& list, std::size_t index) {
    const RecordList::Stored& slot = list.blocks[index / RecordList::kRecordsPerBlock][index % RecordList::kRecordsPerBlock];
    ScenarioLine line;
    std::uint32_t start = 0;
    for (std::size_t i = 0; i < kScenarioLineFieldCount; ++i) {
        std::uint32_t word = slot.field[i];
        if (word & RecordList::kSharedBit) {
            line.*kScenarioLineFields[i] = list.shared[word & ~RecordList::kSharedBit];
        } else {
            line.*kScenarioLineFields[i] = std::string_view{slot.base + start, word - start};
            start = word;
        }
    }
    return line;
}
