#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "trafficlog/scenario_line.h"

class RecordList;

// A position in a record list; a fresh cursor stands before the first record.
class RecordCursor {
    friend class RecordList;
    friend ScenarioLine nextRecord(const RecordList& list, RecordCursor& cursor);

    std::size_t nextRun = 0;  // the run to enter once this one has no records left
    std::size_t part = 0, chunk = 0, offset = 0;
    std::size_t left = 0;  // records of the current run not yet read
};

// The list of records, kept compact because logs of gigabytes are the normal case. The records lie one
// after the other in large chunks, each field as a short tag followed by its bytes, or as a tag alone
// that names a text stored once: the fixed texts of the normalisation, and texts that an earlier record
// already holds (a zone, a time, a rule name). The list is read front to back with a cursor.
//
// Inside, the records are runs of consecutive records in parts: a part owns its chunks and its table of
// shared texts. One thread builds one part; lists built side by side are joined in file order by taking
// their runs in that order. A run begins at a known place, so consecutive runs can be read in parallel.
class RecordList {
public:
    RecordList();  // empty, ready for records

    RecordList(RecordList&&) noexcept = default;
    RecordList& operator=(RecordList&&) noexcept = default;

    // Copies the texts of `line` into the list. A list made by joining takes no more records.
    friend void appendRecord(RecordList& list, const ScenarioLine& line);

    friend std::size_t recordCount(const RecordList& list) { return list.count_; }

    // The record at the cursor, as views into the list; the cursor moves on to the next. There must be one.
    friend ScenarioLine nextRecord(const RecordList& list, RecordCursor& cursor);

    // The records appended from now on begin a run; gives its number. Runs also end by themselves after
    // kMostPerRun records, so that even a list built by one thread can be read in pieces.
    static constexpr std::size_t kMostPerRun = 4096;
    friend std::size_t beginRun(RecordList& list);
    friend std::size_t runCount(const RecordList& list) { return list.runs_.size(); }

    // Runs [first, end) of list `list`.
    struct Runs {
        std::size_t list, first, end;
    };
    // One list of the records of `runs`, in that order; the lists give up their storage to it.
    friend RecordList joinRecordLists(std::vector<RecordList>&& lists, std::span<const Runs> runs);

    // The list cut into consecutive pieces of at least `records` records (the last may have fewer),
    // each with a cursor at its first record. Cuts fall only between runs.
    struct Piece {
        RecordCursor start;
        std::size_t first = 0;  // the index of its first record in the list
        std::size_t count = 0;
    };
    friend std::vector<Piece> cutIntoPieces(const RecordList& list, std::size_t records);

private:
    struct Chunk {
        std::unique_ptr<char[]> bytes;
        std::size_t size = 0;
        std::size_t used = 0;
    };
    struct Part {
        std::vector<Chunk> chunks;
        std::vector<std::string_view> shared;  // texts referred to by index
    };
    struct Run {
        std::size_t part, chunk, offset;  // where its first record begins (or would begin)
        std::size_t count;
    };
    // Per field, the texts seen last, by hash: a hit refers to the earlier copy instead of making one.
    struct Seen {
        const char* data = nullptr;
        std::uint32_t size = 0;
        std::uint32_t sharedIndex = UINT32_MAX;  // set once a second record refers to it
    };
    static constexpr std::size_t kSeenPerField = 1024;

    static RecordCursor cursorBeforeRun(std::size_t run);
    char* reserveBytes(std::size_t size);
    std::uint32_t shareText(std::string_view text);

    std::vector<Part> parts_;
    std::vector<Run> runs_;
    std::size_t count_ = 0;
    std::unique_ptr<Seen[]> seen_;  // for appending to the last part; none once joined
};
