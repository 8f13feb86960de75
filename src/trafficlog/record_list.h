#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "trafficlog/scenario_line.h"

// The list of records, kept compact because logs of gigabytes are the normal case. The records lie one
// after the other in large chunks, each field as a short tag followed by its bytes, or as a tag alone
// that names a text stored once: the fixed texts of the normalisation, and texts that an earlier record
// already holds (a zone, a time, a rule name). The list is read front to back with a cursor.
struct RecordList {
    struct Chunk {
        std::unique_ptr<char[]> bytes;
        std::size_t size = 0;
        std::size_t used = 0;
    };
    std::vector<Chunk> chunks;
    std::size_t count = 0;
    std::vector<std::string_view> shared;  // texts referred to by index

    // Where every kMarkEvery-th record begins, so that a record can be found without reading all before it.
    static constexpr std::size_t kMarkEvery = 256;
    struct Mark {
        std::size_t chunk, offset;
    };
    std::vector<Mark> marks;

    // Per field, the texts seen last, by hash: a hit refers to the earlier copy instead of making one.
    struct Seen {
        const char* data = nullptr;
        std::uint32_t size = 0;
        std::uint32_t sharedIndex = UINT32_MAX;  // set once a second record refers to it
    };
    static constexpr std::size_t kSeenPerField = 1024;
    std::unique_ptr<Seen[]> seen;
};

// Copies the texts of `line` into the list.
void appendRecord(RecordList& list, const ScenarioLine& line);

inline std::size_t recordCount(const RecordList& list) { return list.count; }

// A position in the list; a fresh cursor stands before the first record.
struct RecordCursor {
    std::size_t chunk = 0;
    std::size_t offset = 0;
};

// The record at the cursor, as views into the list; the cursor moves on to the next. There must be one.
ScenarioLine nextRecord(const RecordList& list, RecordCursor& cursor);

// The record at `index` (from 0).
ScenarioLine recordAt(const RecordList& list, std::size_t index);
