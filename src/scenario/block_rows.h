#pragma once

// The rows of one block of the log, made apart from the blocks around it. The firewall values carried
// from record to record are not known at a block's start until the blocks before it are scanned, so a
// block is scanned from an unknown state first: the rows of the records after the first one that has set
// both halves of the state are made at once, and those of the records before it (usually few) once the
// state before the block is known.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "scenario/interface_scan.h"
#include "trafficlog/block_lines.h"

// What the records of a block leave in the carried state, whatever the records before them left: each
// half of the state is either set within the block or passed through.
struct BlockEffect {
    CarriedState state;
    bool setsSource = false;
    bool setsDestination = false;
};

// The carried state after a block whose effect is `effect`, given the state before it.
CarriedState carriedPast(const CarriedState& before, const BlockEffect& effect);

// A record scanned before the state settled within its block: it is scanned again from the state before
// the block, for its rows or, when skipped, for what it leaves in the state. Its texts lie in the block or
// among the fixed texts, but for those kept here (a description with notes, a value taken out of quotes).
struct WaitingRecord {
    ScenarioLine record;
    std::string keptTexts;         // one after another, in the order of kScenarioLineFields
    std::uint32_t keptFields = 0;  // a bit for each field whose text is kept
    bool skipped = false;
};

struct BlockRows;

// Where the rows of a block go while they are made, so that a block that fans out into many rows need
// not hold them all: once `pieceBytes` of rows or leading rows are held, `full` is called with the block,
// and may write them out (emptying the text), wait, or mark the rows unwanted.
struct RowOutlet {
    std::size_t pieceBytes = SIZE_MAX;
    void (*full)(void* context, BlockRows& rows) = nullptr;
    void* context = nullptr;
};

// Everything a block gives, in the order it reaches the outputs: the leading rows, then the rows.
struct BlockRows {
    BlockLines lines;
    BlockEffect effect;
    std::vector<WaitingRecord> waiting;
    std::string leadingRows;  // of the waiting records, made by finishBlockRows
    std::string rows;         // of the records after them
    std::vector<SkipNotice> notices;  // numbered by the record's position in the block, from 1
    std::uint64_t rowCount = 0;
    std::uint64_t recordsWithNotes = 0;  // records with rows whose description holds notes
    std::uint64_t recordsSkipped = 0;
    std::uint64_t recordsMatched = 0;  // records whose scan found an interface: by name, zone or address
    bool rowsUnwanted = false;  // the rows are counted but not made: nothing will write them
    RowOutlet outlet;           // kept from block to block
    ListingOutlet listing;      // the same, for the malformed lines listed

    // Empties everything but the outlets and keeps the memory for the next block.
    void clear();
};

// Judges the block's lines and, with an index, scans its records and makes the rows that do not wait.
// Without one (the run only checks the log), the lines are judged and counted only.
void startBlockRows(const LogBlock& block, const LineRules& rules, const InterfaceIndex* index, std::string& scratch,
                    BlockRows& out);

// Makes the rows of the waiting records from the state before the block.
void finishBlockRows(const CarriedState& before, const InterfaceIndex& index, BlockRows& out);
