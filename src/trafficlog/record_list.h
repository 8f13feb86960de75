#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "trafficlog/scenario_line.h"

// The list of records, kept compact because logs of gigabytes are the normal case: the texts of a record
// lie side by side in large chunks, and a record stores one pointer and one 32-bit word per field.
// The fixed texts of the normalisation are never copied, and a text that an earlier record already
// holds (a zone, a time, a rule name) is usually stored only once.
struct RecordList {
    struct Stored {
        const char* base;  // start of this record's own texts
        // Per field: the end of its text relative to `base`, or kSharedBit | index into `shared`.
        std::uint32_t field[kScenarioLineFieldCount];
    };
    static constexpr std::uint32_t kSharedBit = 0x80000000u;
    static constexpr std::size_t kRecordsPerBlock = 1u << 16;

    std::vector<std::unique_ptr<char[]>> chunks;
    char* cursor = nullptr;
    char* chunkEnd = nullptr;
    std::vector<std::unique_ptr<Stored[]>> blocks;
    std::size_t count = 0;
    std::vector<std::string_view> shared;  // texts stored once and referred to by index

    // Per field, the texts seen last, by hash: a hit refers to the earlier copy instead of making one.
    struct Seen {
        const char* data = nullptr;
        std::uint32_t size = 0;
        std::uint32_t sharedIndex = UINT32_MAX;  // set once a second record refers to it
    };
    static constexpr std::size_t kSeenPerField = 256;
    std::unique_ptr<Seen[]> seen;
};

// Copies the texts of `line` into the list.
void appendRecord(RecordList& list, const ScenarioLine& line);

// The record at `index` (from 0), as views into the list.
ScenarioLine recordAt(const RecordList& list, std::size_t index);

inline std::size_t recordCount(const RecordList& list) { return list.count; }
