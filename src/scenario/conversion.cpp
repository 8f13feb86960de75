#include "scenario/conversion.h"

#include <algorithm>
#include <cassert>
#include <condition_variable>
#include <cstddef>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "base/portability.h"
#include "platform/joined_threads.h"
#include "platform/platform.h"
#include "scenario/block_rows.h"
#include "scenario/interface_scan.h"
#include "scenario/output_file.h"
#include "scenario/scenario_file.h"
#include "scenario/skip_report.h"

namespace {

constexpr std::size_t kNoBlock = SIZE_MAX;

// A line longer than a block is read whole where its fields are not bounded or a malformed line is passed
// over; otherwise reading stops inside it once it has too many fields for a traffic entry.
bool longLinesWhole(const LineRules& rules) {
    return rules.layout == LineLayout::AnyLayout || rules.passOverMalformed;
}

// What ends the conversion at a block. Anything that goes wrong with a block (reading it, judging it,
// making its rows, passing it on, working out the state before it) is a fault of that block, so that the
// failure reported does not depend on which thread met it first.
enum class BlockFault { None, Malformed, ReadError, OutOfMemory, Unexpected };

// A block that the reader has filled for a worker; only where the log is read in order.
struct FilledBlock {
    bool ready = false;
    LogBlock block;
    PaddedBuffer* buffer = nullptr;
    std::optional<Error> readError;
    bool outOfMemory = false;
};

// Where a block is, from the moment a worker takes it until its outcome has reached the outputs. Its rows
// are held while it is not next in file order (within the budget) and written by the block itself once it
// is ("in turn"); the records before the first that settled the carried state wait for the state before
// the block, and their rows ("leading rows") come first.
enum class BlockPhase {
    Free,                 // no block
    Judging,              // its lines are judged and its rows made and held
    LeadingWhileJudging,  // ... its turn came: it makes its leading rows first and writes them as they come
    JudgingInTurn,        // ... they are out: it writes its rows as it goes
    WaitingForState,      // judged: its waiting records need the state before it
    MakingLeading,        // the rows of its waiting records are made and held
    MakingLeadingInTurn,  // ... it is next in file order: it writes them as they come
    RowsMade,             // everything is made that will be
    Done,                 // waits to be passed on; its fault, if any, is final
};

// The ways a block may go; every change of phase goes through here, under the lock.
[[maybe_unused]] constexpr bool phaseMayFollow(BlockPhase from, BlockPhase to) {
    using enum BlockPhase;
    switch (to) {
        case Free: return from == Done;
        case Judging: return from == Free;
        case LeadingWhileJudging: return from == Judging;
        case JudgingInTurn: return from == LeadingWhileJudging;
        case WaitingForState: return from == Judging;
        case MakingLeading: return from == WaitingForState;
        case MakingLeadingInTurn: return from == MakingLeading;
        case RowsMade: return from == Judging || from == JudgingInTurn || from == MakingLeading ||
                              from == MakingLeadingInTurn;
        case Done: return from != Free && from != Done;  // finished, or ended by a fault anywhere
    }
    return false;
}

// The block's effect on the carried state is final: its lines are all judged (or a fault ended it).
constexpr bool effectKnown(BlockPhase phase) {
    using enum BlockPhase;
    return phase != Free && phase != Judging && phase != LeadingWhileJudging && phase != JudgingInTurn;
}

// One block's work. Slots lie on cache lines of their own: two threads fill two slots at once.
LOG2SCENARIO_PADDED_TYPE_BEGIN
struct alignas(kCacheLineBytes) Slot {
    std::size_t block = kNoBlock;
    BlockPhase phase = BlockPhase::Free;
    std::uint64_t endOffset = 0;  // where the block ends in the log; 0 for an empty block
    BlockRows rows;
    std::optional<CarriedState> before;  // the state before the block, once the blocks before are scanned
    std::size_t heldCounted = 0;         // of its rows, the bytes counted in the rows held
    std::size_t listedCounted = 0;       // of its listed lines, the bytes counted there too
    std::uint64_t listedTold = 0;        // its listed lines told already, being next in file order
    BlockFault fault = BlockFault::None;
    std::optional<BadLine> badLine;
    std::optional<Error> readError;
    bool outOfMemoryAfter = false;  // memory ran out for the line after the block's lines
    char unexpected[256] = {};      // what an unexpected exception said, kept without allocating
    std::condition_variable wake;   // the worker of this block waits here
    FilledBlock filled;

    // Called with the lock held.
    void enter(BlockPhase next) {
        assert(phaseMayFollow(phase, next));
        phase = next;
    }
};
LOG2SCENARIO_PADDED_TYPE_END

// The two outputs and what they have been given. Only the thread whose turn it is to write touches them:
// the one passing blocks on, or the worker of the block that is next in file order while it writes.
struct Outputs {
    RunOutputs files;
    ConversionTotals totals;
    std::uint64_t lines = 0;
};

// Where the log is read in order (a pipe, a packed log), by the reader thread ahead of the workers.
struct InOrderReading {
    BlockSource source;
    bool readerRuns = false;   // a thread reads in order ahead of the workers; else the one worker does
    bool stop = false;         // the workers have ended: nothing more to fill
    bool readerEnded = false;  // it has filled every block there is, or stopped
    std::size_t filledUpTo = 0;
    std::vector<std::unique_ptr<PaddedBuffer>> buffers;  // the reader's, lent to the workers
    std::vector<PaddedBuffer*> freeBuffers;
};

// The rows that blocks not next in file order hold, and the sizes that bound them.
struct HeldRows {
    std::size_t bytes = 0;
    std::size_t budget = 0;        // of all such blocks together; past it no block is taken
    std::size_t blockBudget = 0;   // of one block alone
    std::size_t keptCapacity = 0;  // what a slot keeps from block to block: an ordinary block's rows
    std::size_t firstPiece = 0;    // the rows are first looked at once a block holds this much
    std::size_t piece = 0;         // and then every time it holds this much more
    std::size_t listedPieceLines = 0;  // a block's listed lines are looked at every time it holds this many
};

// The conversion shared by the workers; the lock guards every member but `outputs`.
struct Shared {
    std::mutex lock;
    std::condition_variable canTake;  // workers waiting for a block to take
    std::condition_variable canRead;  // the reader waiting for room
    LogSource* log = nullptr;
    std::string_view logPath;
    LineRules rules;
    ReadAt readAt;            // the log is read at offsets, each block by its worker
    InOrderReading inOrder;   // or else in order
    std::string head;         // the log's first bytes, which may tell its format
    std::size_t blockBytes = 0;
    const InterfaceIndex* index = nullptr;  // none: the log is only checked
    bool rowsWanted = false;                // an index, and the scenario file has not failed
    std::unique_ptr<Slot[]> slots;          // block k in slot k % slotCount until it is passed on
    std::size_t slotCount = 0;
    std::size_t taken = 0;            // blocks taken by workers
    std::size_t endBlock = kNoBlock;  // the block that ends the log, once a worker has read to the end
    std::size_t passedOn = 0;         // blocks whose outcome has reached the outputs
    std::size_t stopAt = kNoBlock;    // a block at or before this one has a fault: none after it is needed
    bool handing = false;             // a thread is passing blocks on
    CarriedState stateBefore;         // the state before block `stateKnownFor`
    std::size_t stateKnownFor = 0;
    std::size_t faultyBlock = kNoBlock;  // the first block with a fault, once every block before it passed on
    HeldRows held;
    Outputs outputs;
    const std::function<void(std::uint64_t, const PassedOverLine&)>* onPassedOver = nullptr;
    const std::function<void(std::uint64_t, const SuspectLine&, std::size_t)>* onSuspectLine = nullptr;
    RunProgress* progress = nullptr;

    Slot& slotOf(std::size_t block) { return slots[block % slotCount]; }

    bool noMoreBlocks() const { return taken > endBlock || taken > stopAt; }

    void wakeEveryone() {
        for (std::size_t i = 0; i < slotCount; ++i) slots[i].wake.notify_all();
        canTake.notify_all();
        canRead.notify_all();
    }

    void stopReader() {
        inOrder.stop = true;
        canRead.notify_all();
    }

    void stopAfter(std::size_t block) {
        if (block >= stopAt) return;
        stopAt = block;
        wakeEveryone();
    }

    void faultAt(Slot& slot, BlockFault fault) {
        if (slot.fault == BlockFault::None) slot.fault = fault;
        stopAfter(slot.block);
    }

    // Works out the state before every block whose predecessors are all scanned. Memory running out while
    // it is copied is a fault of the block whose state it is.
    void carryForward() {
        for (;;) {
            Slot& slot = slotOf(stateKnownFor);
            if (slot.block != stateKnownFor || slot.fault != BlockFault::None) return;
            try {
                if (!slot.before) {
                    slot.before = stateBefore;
                    slot.wake.notify_one();
                }
                if (!effectKnown(slot.phase)) return;
                stateBefore = carriedPast(stateBefore, slot.rows.effect);
            } catch (const std::bad_alloc&) {
                faultAt(slot, BlockFault::OutOfMemory);
                slot.wake.notify_one();
                return;
            }
            ++stateKnownFor;
        }
    }

    // Takes the rows a block held off the budget, waking what waited for room.
    void uncount(Slot& slot) {
        const bool wasFull = held.bytes >= held.budget;
        held.bytes -= slot.heldCounted + slot.listedCounted;
        slot.heldCounted = slot.listedCounted = 0;
        if (wasFull && held.bytes < held.budget) wakeEveryone();
    }

    // Counts what a block holds now, and the most held at once.
    void count(Slot& slot, std::size_t bytes) { countHeld(slot.heldCounted, bytes); }
    void countListed(Slot& slot, std::size_t bytes) { countHeld(slot.listedCounted, bytes); }

    void countHeld(std::size_t& counted, std::size_t bytes) {
        held.bytes += bytes - counted;
        counted = bytes;
        if (progress && held.bytes > progress->rowsHeldPeak.load(std::memory_order_relaxed))
            progress->rowsHeldPeak.store(held.bytes, std::memory_order_relaxed);
    }

    // How the scheduler went, for the tests.
    void tally(std::atomic<std::uint64_t> RunProgress::*way) {
        if (progress) (progress->*way).fetch_add(1, std::memory_order_relaxed);
    }
};

// `code`: the system's code of an output's failure, for the person watching.
void setDeferred(Shared& shared, RunProgress::Deferred failure, std::uint32_t code = 0) {
    if (!shared.progress) return;
    shared.progress->deferredCode.store(code, std::memory_order_relaxed);
    shared.progress->deferred.store(failure, std::memory_order_release);
}

// The clock's seconds, telling the progress line once the outputs wait for a later one.
Timestamps toldWhenWaiting(Timestamps seconds, RunProgress* progress) {
    if (!progress) return seconds;
    return [seconds = std::move(seconds), progress, asked = false]() mutable {
        if (asked) progress->waitingForSecond.store(true, std::memory_order_relaxed);
        asked = true;
        return seconds();
    };
}

// Memory ran out after `recordsRead` traffic records; the failure needs no memory of its own.
ConversionFailure outOfMemoryFailure(std::uint64_t recordsRead) {
    ConversionFailure failure;
    failure.outOfMemory = true;
    failure.recordsRead = recordsRead;
    return failure;
}

// The failure of the block in `slot`, whose predecessors have all passed on.
ConversionFailure blockFailure(const Shared& shared, const Slot& slot) {
    const Outputs& out = shared.outputs;
    switch (slot.fault) {
    case BlockFault::Malformed:
        return {Error{std::string(kBadLogFormat)},
                MalformedLine{*slot.badLine, out.lines + slot.rows.lines.lines + 1, shared.head,
                              out.totals.records + slot.rows.lines.records}};
    case BlockFault::ReadError: {
        std::optional<PackedDataFailure> packed;
        if (shared.log->packedFault) packed = PackedDataFailure{*shared.log->packedFault, out.lines + slot.rows.lines.lines};
        return {*slot.readError, std::nullopt, std::nullopt, packed};
    }
    case BlockFault::Unexpected:
        return {unexpectedFailure("reading " + std::string(shared.logPath), slot.unexpected), std::nullopt};
    default:  // the records of the block's lines before the fault were read too
        return outOfMemoryFailure(out.totals.records + slot.rows.lines.records);
    }
}

// Gives rows to the scenario file, unless it has failed; a failure makes every later row unwanted.
// Called by the thread whose turn it is to write, without the lock.
void writeRows(Shared& shared, std::string& rows) {
    RunOutputs& files = shared.outputs.files;
    if (!rows.empty() && !files.scenarioFault) {
        if (auto written = writeOutput(*files.scenario, rows); !written) {
            files.scenarioFault = std::move(written.error());
            setDeferred(shared, RunProgress::Deferred::ScenarioFile, files.scenarioFault->systemCode);
            std::lock_guard guard(shared.lock);
            shared.rowsWanted = false;
        }
    }
    rows.clear();
}

// Tells of the block's malformed lines listed so far, numbered by the lines of the blocks before, and
// lets them go. Called by the thread whose turn it is to write. A line that the default layout refuses is
// said to be another layout's only where that is likely: the records before it, in this block and those
// before, decide (anyLayoutLikelyReads).
void tellPassedOver(Shared& shared, Slot& slot, BlockLines& lines) {
    ConversionTotals& totals = shared.outputs.totals;
    for (const PassedOverLine& line : lines.passedOver) {
        const std::uint64_t number = shared.outputs.lines + line.line + 1;
        const std::uint64_t before = totals.linesPassedOver + slot.listedTold++;
        if (before < totals.firstLinesPassedOver.size()) totals.firstLinesPassedOver[before] = number;
        if (!shared.onPassedOver || !*shared.onPassedOver) continue;
        PassedOverLine told = line;
        told.fault.anyLayoutReads = anyLayoutLikelyReads(line.fault, totals.records + line.recordsBefore);
        (*shared.onPassedOver)(number, told);
    }
    lines.passedOver.clear();
}

// Tells of the block's suspect lines, now that the log's first traffic line is known: it is in this block
// or in one passed on before.
void tellSuspectLines(Shared& shared, const BlockSuspects& suspects) {
    ConversionTotals& totals = shared.outputs.totals;
    if (totals.logFields == 0) totals.logFields = suspects.firstFields;
    if (totals.logFields == 0) return;  // no traffic line yet
    const SuspectLines found = suspectLinesOf(suspects, totals.logFields);
    std::uint64_t kept = totals.suspectLines;
    for (const SuspectLine& line : found.kept) {
        const std::uint64_t number = shared.outputs.lines + line.line + 1;
        if (kept < totals.firstSuspectLines.size()) totals.firstSuspectLines[kept++] = number;
        if (shared.onSuspectLine && *shared.onSuspectLine) (*shared.onSuspectLine)(number, line, totals.logFields);
    }
    totals.suspectLines += found.count;
}

// Gives what is left of one block to the outputs: its rows (those it has not written itself), its
// notices, its counts. Called without the lock, by the thread that holds `handing`.
void passOn(Shared& shared, Slot& slot, bool rowsWanted) {
    Outputs& out = shared.outputs;
    BlockRows& rows = slot.rows;
    if (rowsWanted) {
        writeRows(shared, rows.leadingRows);
        writeRows(shared, rows.rows);
    }
    if (rowsWanted && !out.files.scenarioFault && !out.files.reportFault) {
        if (auto written = writeSkipNotices(*out.files.report, rows.notices, out.totals.records); !written) {
            out.files.reportFault = std::move(written.error());
            setDeferred(shared, RunProgress::Deferred::SkipReport, out.files.reportFault->systemCode);
        }
    }
    tellPassedOver(shared, slot, rows.lines);
    out.totals.linesPassedOver += rows.lines.linesPassedOver;
    tellSuspectLines(shared, rows.lines.suspects);
    out.lines += rows.lines.lines;
    if (slot.endOffset > 0) out.totals.logBytes = slot.endOffset;
    out.totals.records += rows.lines.records;
    out.totals.commentLines += rows.lines.comments;
    out.totals.otherTypeLines += rows.lines.otherTypes;
    out.totals.quotedTrafficLines += rows.lines.quotedTrafficTypes;
    out.totals.recordsWithMoreFields += rows.lines.recordsWithMoreFields;
    out.totals.recordsWithFewerFields += rows.lines.recordsWithFewerFields;
    out.totals.recordsWithQuotedFields += rows.lines.recordsWithQuotedFields;
    out.totals.rows += rows.rowCount;
    out.totals.recordsSkipped += rows.recordsSkipped;
    out.totals.recordsWithNotes += rows.recordsWithNotes;
    out.totals.recordsMatched += rows.recordsMatched;
    if (RunProgress* progress = shared.progress) {
        progress->logBytesDone.store(out.totals.logBytes, std::memory_order_relaxed);
        progress->rows.store(out.totals.rows, std::memory_order_relaxed);
    }
    // A block that fanned out gives its memory back; an ordinary one keeps it for the next.
    if (rows.rows.capacity() > shared.held.keptCapacity) std::string().swap(rows.rows);
    if (rows.leadingRows.capacity() > shared.held.keptCapacity) std::string().swap(rows.leadingRows);
}

// Passes on the blocks that are done, in order, as long as the next one is done; the thread that finishes
// the next block does it, while the others go on. Called with the lock held; it is let go while the
// outputs are written. A block with a fault is not passed on: every block before it has been, so it is
// the conversion's failure, and nothing after it is needed.
void passOnDoneBlocks(Shared& shared, std::unique_lock<std::mutex>& guard) {
    if (shared.handing) return;  // that thread will see this block too
    shared.handing = true;
    while (shared.passedOn <= shared.stopAt) {
        Slot& slot = shared.slotOf(shared.passedOn);
        if (slot.block != shared.passedOn || slot.phase != BlockPhase::Done) break;
        if (slot.fault == BlockFault::None) {
            const bool rowsWanted = shared.rowsWanted;
            guard.unlock();
            try {
                passOn(shared, slot, rowsWanted);
            } catch (const std::bad_alloc&) {
                slot.fault = BlockFault::OutOfMemory;
            }
            guard.lock();
        }
        if (slot.fault != BlockFault::None) {
            shared.faultyBlock = shared.passedOn;
            shared.stopAfter(shared.passedOn);
            break;
        }
        shared.uncount(slot);
        slot.enter(BlockPhase::Free);
        slot.block = kNoBlock;
        ++shared.passedOn;
        // The next block may now write, a slot is free to take, and the reader has room.
        shared.slotOf(shared.passedOn).wake.notify_one();
        shared.canTake.notify_one();
        shared.canRead.notify_one();
    }
    shared.handing = false;
}

// What a worker is busy with, for the rows' outlet.
struct BlockWork {
    Shared* shared;
    Slot* slot;
};

void enterLocked(Shared& shared, Slot& slot, BlockPhase next) {
    std::lock_guard guard(shared.lock);
    slot.enter(next);
}

// Its turn came while the block's rows were made: every block before it has been passed on, so the state
// before it is known. Its leading rows come first: made now (from inside the outlet, written as they
// come), written, then the rows held so far; after that it writes as it goes. Called without the lock.
void startWritingInTurn(Shared& shared, Slot& slot, BlockRows& rows) {
    shared.tally(&RunProgress::leadingMadeInTurn);
    finishBlockRows(*slot.before, *shared.index, rows);
    writeRows(shared, rows.leadingRows);
    writeRows(shared, rows.rows);
    enterLocked(shared, slot, BlockPhase::JudgingInTurn);
}

// Called each time a block holds another piece of rows. The block that is next in file order writes them;
// any other holds them while the blocks together hold less than the budget and it alone less than its
// share, and waits otherwise, until its turn comes. A block whose rows are no longer wanted stops making
// them.
void rowsFull(void* context, BlockRows& rows) {
    Shared& shared = *static_cast<BlockWork*>(context)->shared;
    Slot& slot = *static_cast<BlockWork*>(context)->slot;
    switch (slot.phase) {  // only this block's worker changes its phase now
        case BlockPhase::JudgingInTurn:
            shared.tally(&RunProgress::rowsWrittenInTurn);
            writeRows(shared, rows.rows);
            break;
        case BlockPhase::LeadingWhileJudging:
        case BlockPhase::MakingLeadingInTurn:
            shared.tally(&RunProgress::leadingWrittenInTurn);
            writeRows(shared, rows.leadingRows);
            break;
        default: {  // Judging or MakingLeading: held
            std::unique_lock guard(shared.lock);
            shared.tally(&RunProgress::rowsHeld);
            shared.count(slot, rows.rows.size() + rows.leadingRows.size());
            const auto unwanted = [&] {
                return shared.stopAt < slot.block || slot.fault != BlockFault::None || !shared.rowsWanted;
            };
            const auto mayGoOn = [&] {
                return shared.passedOn == slot.block ||
                       (shared.held.bytes < shared.held.budget && slot.heldCounted < shared.held.blockBudget) ||
                       unwanted();
            };
            if (!mayGoOn()) {
                shared.tally(&RunProgress::rowsWaited);
                slot.wake.wait(guard, mayGoOn);
            }
            if (unwanted()) {
                shared.tally(&RunProgress::rowsDropped);
                shared.uncount(slot);
                rows.rowsUnwanted = true;
                rows.rows.clear();
                rows.leadingRows.clear();
            } else if (shared.passedOn == slot.block) {
                shared.uncount(slot);
                const bool makingLeading = slot.phase == BlockPhase::MakingLeading;
                slot.enter(makingLeading ? BlockPhase::MakingLeadingInTurn : BlockPhase::LeadingWhileJudging);
                guard.unlock();
                if (makingLeading) writeRows(shared, rows.leadingRows);
                else startWritingInTurn(shared, slot, rows);
            }
        }
    }
    rows.outlet.pieceBytes = rows.rows.size() + rows.leadingRows.size() + shared.held.piece;
}

// Called each time a block has listed another piece of malformed lines. The block that is next in file
// order tells them; any other counts them with the rows held and waits for its turn, so that a log of
// nothing but malformed lines holds no more than a piece of them a block. A block no longer needed lets
// them go.
void listingFull(void* context, BlockLines& lines) {
    Shared& shared = *static_cast<BlockWork*>(context)->shared;
    Slot& slot = *static_cast<BlockWork*>(context)->slot;
    std::unique_lock guard(shared.lock);
    const auto unwanted = [&] { return shared.stopAt < slot.block || slot.fault != BlockFault::None; };
    const auto inTurn = [&] { return shared.passedOn == slot.block; };
    if (!inTurn() && !unwanted()) {
        shared.tally(&RunProgress::listedWaited);
        shared.countListed(slot, lines.passedOver.capacity() * sizeof(PassedOverLine));
        slot.wake.wait(guard, [&] { return inTurn() || unwanted(); });
    }
    const bool wasFull = shared.held.bytes >= shared.held.budget;
    shared.countListed(slot, 0);
    if (wasFull && shared.held.bytes < shared.held.budget) shared.wakeEveryone();
    if (unwanted()) {
        lines.passedOver.clear();
        return;
    }
    guard.unlock();
    shared.tally(&RunProgress::listedInTurn);
    tellPassedOver(shared, slot, lines);
}

// Judges the block in the slot and makes its rows; the rows that wait for the state before the block are
// made once it is known. Gives the fault met, if any. Called without the lock.
BlockFault judgeAndMakeRows(Shared& shared, const LogBlock& block, Slot& slot, bool makeRows, std::string& scratch) {
    startBlockRows(block, shared.rules, makeRows ? shared.index : nullptr, scratch, slot.rows);
    if (slot.rows.lines.malformedAt) {
        slot.badLine = keepBadLine(block, *slot.rows.lines.malformedAt, shared.rules.layout);
        return BlockFault::Malformed;
    }
    if (slot.readError) return BlockFault::ReadError;
    if (slot.outOfMemoryAfter) return BlockFault::OutOfMemory;

    std::unique_lock guard(shared.lock);
    const bool leadingToMake =
        makeRows && slot.phase == BlockPhase::Judging && !slot.rows.waiting.empty();
    slot.enter(leadingToMake ? BlockPhase::WaitingForState : BlockPhase::RowsMade);
    shared.carryForward();
    if (!leadingToMake) return BlockFault::None;
    slot.wake.wait(guard, [&] { return slot.before || slot.fault != BlockFault::None || shared.stopAt < block.number; });
    if (!slot.before) return BlockFault::None;  // a block before it has a fault: this one is not needed
    slot.enter(BlockPhase::MakingLeading);
    guard.unlock();
    finishBlockRows(*slot.before, *shared.index, slot.rows);
    enterLocked(shared, slot, BlockPhase::RowsMade);
    return BlockFault::None;
}

// Copies what an exception says into room of the slot's own.
void keepWhat(Slot& slot, const char* what) {
    if (what == nullptr || *what == '\0') what = "unknown exception";
    std::strncpy(slot.unexpected, what, sizeof slot.unexpected - 1);
}

// The block is done, with its fault if it has one: the state is carried past it and what is done passed
// on. Called with the lock held.
void finishBlock(Shared& shared, Slot& slot, std::unique_lock<std::mutex>& guard) {
    if (slot.filled.buffer) {
        shared.inOrder.freeBuffers.push_back(std::exchange(slot.filled.buffer, nullptr));
        shared.canRead.notify_one();
    }
    // A block with a fault leaves the state as it is: nothing after it counts.
    if (slot.fault != BlockFault::None) shared.faultAt(slot, slot.fault);
    slot.enter(BlockPhase::Done);
    shared.carryForward();
    passOnDoneBlocks(shared, guard);
}

// Works on the block; whatever goes wrong is the block's fault.
void workOnBlock(Shared& shared, const LogBlock& block, Slot& slot, bool makeRows, std::string& scratch) {
    BlockWork work{&shared, &slot};
    slot.rows.outlet = RowOutlet{shared.held.firstPiece, &rowsFull, &work};
    slot.rows.listing = ListingOutlet{shared.held.listedPieceLines, &listingFull, &work};
    BlockFault fault = BlockFault::None;
    try {
        fault = judgeAndMakeRows(shared, block, slot, makeRows, scratch);
    } catch (const std::bad_alloc&) {
        fault = BlockFault::OutOfMemory;
    } catch (const std::exception& e) {
        keepWhat(slot, e.what());
        fault = BlockFault::Unexpected;
    } catch (...) {
        keepWhat(slot, nullptr);
        fault = BlockFault::Unexpected;
    }
    slot.rows.outlet = RowOutlet{};
    slot.rows.listing = ListingOutlet{};
    std::unique_lock guard(shared.lock);
    if (fault != BlockFault::None) slot.fault = fault;  // its own fault comes before any other it was given
    finishBlock(shared, slot, guard);
}

// Reads the block `number` in order, where the one worker reads the log itself.
RangedBlock readInOrder(BlockSource& source, std::size_t number, PaddedBuffer& buffer) {
    RangedBlock out;
    if (auto block = readNextBlock(source, buffer)) out.block = *block;
    else out.block = LogBlock{number, 0, {}, true};  // the log ended with the block before
    out.block.number = number;
    if (source.readError) out.readError = std::move(*std::exchange(source.readError, std::nullopt));
    return out;
}

// The log read at offsets through a handle of the worker's own, so that the workers' reads do not wait
// for each other (on Windows those through one handle do); through the shared one where that serves, or
// where no other opens.
ReadAt ownReadAt(Shared& shared) {
    auto own = openOwnHandle(*shared.log);
    if (!own || !*own) return shared.readAt;
    return [&log = *shared.log, file = std::make_shared<platform::File>(std::move(**own))](
               std::uint64_t offset, char* buffer, std::size_t capacity) {
        return readAt(log, *file, offset, buffer, capacity);
    };
}

// Gets the block the worker has taken: reads it, or waits for the reader to fill it.
std::optional<RangedBlock> obtainBlock(Shared& shared, std::size_t number, Slot& slot,
                                       std::unique_ptr<PaddedBuffer>& buffer, ReadAt& ownRead) {
    if (shared.readAt || !shared.inOrder.readerRuns) {
        if (!buffer) buffer = std::make_unique<PaddedBuffer>();
        if (shared.readAt && !ownRead) ownRead = ownReadAt(shared);
        RangedBlock read = shared.readAt ? readRangedBlock(ownRead, number, shared.blockBytes, *buffer,
                                                           longLinesWhole(shared.rules))
                                         : readInOrder(shared.inOrder.source, number, *buffer);
        if (number == 0) shared.head = std::move(read.head);  // read after the workers have ended
        if (read.cutShort || read.readError || read.outOfMemory || read.block.endsLog) {
            std::lock_guard guard(shared.lock);
            shared.endBlock = std::min(shared.endBlock, number);
        }
        return read;
    }
    std::unique_lock guard(shared.lock);
    slot.wake.wait(guard,
                   [&] { return slot.filled.ready || shared.inOrder.readerEnded || shared.stopAt < number; });
    if (!slot.filled.ready) return std::nullopt;
    slot.filled.ready = false;
    if (slot.filled.outOfMemory) throw std::bad_alloc();
    RangedBlock read;
    read.block = slot.filled.block;
    read.readError = std::move(slot.filled.readError);
    return read;
}

// One worker: takes blocks in turn, while the outputs are not too far behind and the rows held are
// within the budget.
void workInTurn(Shared& shared) {
    std::unique_ptr<PaddedBuffer> buffer;  // made once a block needs it, so that a failure is the block's
    ReadAt ownRead;                        // the same
    std::string scratch;
    for (;;) {
        std::unique_lock guard(shared.lock);
        shared.canTake.wait(guard, [&] {
            return shared.noMoreBlocks() ||
                   (shared.taken < shared.passedOn + shared.slotCount && shared.held.bytes < shared.held.budget);
        });
        if (shared.noMoreBlocks()) return;
        const std::size_t number = shared.taken++;
        Slot& slot = shared.slotOf(number);
        slot.block = number;
        slot.enter(BlockPhase::Judging);
        slot.endOffset = 0;
        slot.heldCounted = 0;
        slot.listedCounted = 0;
        slot.listedTold = 0;
        slot.before.reset();
        slot.fault = BlockFault::None;
        slot.badLine.reset();
        slot.readError.reset();
        slot.outOfMemoryAfter = false;
        slot.unexpected[0] = '\0';
        const bool makeRows = shared.rowsWanted;
        shared.carryForward();
        guard.unlock();

        try {
            slot.rows.clear();  // its state allocates: a failure is the block's
            std::optional<RangedBlock> read = obtainBlock(shared, number, slot, buffer, ownRead);
            if (!read) {  // the block does not exist, or is not needed
                guard.lock();
                finishBlock(shared, slot, guard);
                continue;
            }
            if (!read->block.text.empty()) slot.endOffset = read->block.offset + read->block.text.size();
            slot.readError = std::move(read->readError);
            slot.outOfMemoryAfter = read->outOfMemory;
            workOnBlock(shared, read->block, slot, makeRows, scratch);
        } catch (...) {  // the block could not be read for want of memory
            guard.lock();
            if (slot.fault == BlockFault::None) slot.fault = BlockFault::OutOfMemory;
            finishBlock(shared, slot, guard);
        }
    }
}

// The reader, where the log is read in order (a pipe, a packed log): fills blocks ahead of the workers, as
// many as there are buffers and free slots.
void readAhead(Shared& shared) {
    InOrderReading& reading = shared.inOrder;
    std::unique_lock guard(shared.lock);
    for (;;) {
        const auto finished = [&] { return reading.stop || reading.filledUpTo > shared.stopAt; };
        shared.canRead.wait(guard, [&] {
            return finished() ||
                   (!reading.freeBuffers.empty() && reading.filledUpTo < shared.passedOn + shared.slotCount);
        });
        if (finished()) break;
        PaddedBuffer* buffer = reading.freeBuffers.back();
        reading.freeBuffers.pop_back();
        const std::size_t number = reading.filledUpTo;
        guard.unlock();
        FilledBlock filled{true, {}, buffer, std::nullopt, false};
        try {
            RangedBlock read = readInOrder(reading.source, number, *buffer);
            filled.block = read.block;
            filled.readError = std::move(read.readError);
        } catch (...) {
            filled.outOfMemory = true;
        }
        const bool last = reading.source.ended || filled.outOfMemory;
        guard.lock();
        Slot& slot = shared.slotOf(number);
        slot.filled = std::move(filled);
        slot.wake.notify_one();
        ++reading.filledUpTo;
        if (last) {
            shared.endBlock = std::min(shared.endBlock, number);
            break;
        }
    }
    reading.readerEnded = true;
    shared.wakeEveryone();
}

// Creates the outputs under their temporary names. A failure is held: the log is still checked first.
void createOutputs(Shared& shared) {
    RunOutputs& out = shared.outputs.files;
    auto scenario = createScenarioFile(out.folder);
    if (!scenario) {
        out.scenarioFault = std::move(scenario.error());
        setDeferred(shared, RunProgress::Deferred::ScenarioFile, out.scenarioFault->systemCode);
        return;
    }
    out.scenario.emplace(std::move(*scenario));
    auto report = createSkipReport(out.folder);
    if (!report) {
        out.reportFault = std::move(report.error());
        setDeferred(shared, RunProgress::Deferred::SkipReport, out.reportFault->systemCode);
        return;
    }
    out.report.emplace(std::move(*report));
}

// Runs the workers (the calling thread among them) and, where the log is read in order, the reader.
void runWorkers(Shared& shared, std::size_t workers) {
    JoinedThreads reader;
    if (!shared.readAt) {
        // The reader's buffers: two at work and two filled ahead. One reader fills a block no faster
        // than about two workers judge one, so more buffers would only be filled while workers wait
        // for the outputs, each a block of memory more, and cold in the cache when the reader reuses it.
        constexpr std::size_t kBuffersAtWork = 2, kFilledAhead = 2;
        for (std::size_t i = 0; i < std::min(workers, kBuffersAtWork) + kFilledAhead; ++i) {
            shared.inOrder.buffers.push_back(std::make_unique<PaddedBuffer>());
            shared.inOrder.freeBuffers.push_back(shared.inOrder.buffers.back().get());
        }
    }
    JoinedThreads helpers;
    {
        // The threads start with the interruptions blocked, so that one is always handled on this thread.
        platform::InterruptsBlocked blocked;
        if (!shared.readAt) {
            shared.inOrder.readerRuns = reader.start(1, [&](std::size_t) { readAhead(shared); }) == 1;
            if (!shared.inOrder.readerRuns) workers = 1;  // the one worker reads the log itself
        }
        helpers.start(workers - 1, [&](std::size_t) { workInTurn(shared); });
    }
    workInTurn(shared);
    helpers.joinAll();
    {
        std::lock_guard guard(shared.lock);
        shared.stopReader();
    }
}

std::expected<Conversion, ConversionFailure> convert(Shared& shared, const DeviceConfig* config, bool writeNothing,
                                                     const RunSettings& settings) {
    shared.blockBytes = std::max<std::size_t>(settings.logBlockBytes, 1);
    if (readableAtAnyOffset(*shared.log)) {
        shared.readAt = [&log = *shared.log](std::uint64_t offset, char* buffer, std::size_t capacity) {
            return readAt(log, offset, buffer, capacity);
        };
    } else {
        shared.inOrder.source.log = shared.log;
        shared.inOrder.source.blockBytes = shared.blockBytes;
        shared.inOrder.source.longLinesWhole = longLinesWhole(shared.rules);
    }

    std::optional<InterfaceIndex> index;
    if (config && !writeNothing) {
        index.emplace(buildInterfaceIndex(config->device.interfaces));
        shared.index = &*index;
        createOutputs(shared);
        shared.rowsWanted = !shared.outputs.files.scenarioFault;
    } else if (!config) {
        setDeferred(shared, RunProgress::Deferred::Configuration);
    }
    if (writeNothing && shared.progress) shared.progress->onlyChecking.store(true, std::memory_order_relaxed);

    const std::size_t workers = std::max<std::size_t>(settings.threads, 1);
    shared.slotCount = 2 * workers;
    shared.slots = std::make_unique<Slot[]>(shared.slotCount);
    HeldRows& held = shared.held;
    held.budget = std::max<std::size_t>(rowBudgetFor(settings, workers), 1);
    held.blockBudget = held.budget / workers;
    held.keptCapacity = held.budget / (2 * workers);
    held.firstPiece = settings.firstRowPieceBytes;
    held.piece = std::max<std::size_t>(settings.rowPieceBytes, 1);
    held.listedPieceLines = std::max<std::size_t>(settings.listedPieceBytes / sizeof(PassedOverLine), 1);
    runWorkers(shared, workers);
    if (!shared.readAt) shared.head = shared.inOrder.source.head;

    // A log cut while it was read is no longer what was read, and a block read while it was cut may end
    // in the middle of a line: that is the failure, whatever else was found in its bytes.
    if (auto shrank = shrankWhileRead(*shared.log)) return std::unexpected(ConversionFailure{std::move(*shrank), {}});
    if (shared.faultyBlock != kNoBlock) {
        Slot& slot = shared.slotOf(shared.faultyBlock);
        // A malformed line of packed data counts only once the members its bytes lie in are known to be
        // sound: damage may unpack to other bytes before a member's checksum tells.
        if (slot.fault == BlockFault::Malformed) {
            if (auto damage = memberFaultAt(*shared.log, slot.badLine->offset, slot.badLine->end)) {
                slot.fault = BlockFault::ReadError;
                slot.readError = std::move(damage);
            }
        }
        return std::unexpected(blockFailure(shared, slot));
    }
    if (!config || writeNothing) return Conversion{std::nullopt, shared.outputs.totals};
    auto files = commitOutputs(shared.outputs.files, toldWhenWaiting(clockSeconds(), shared.progress));
    if (!files) {
        ConversionFailure failure{std::move(files.error().error), std::nullopt, std::move(files.error().inUse)};
        failure.keptScenarioFile = std::move(files.error().keptScenarioFile);
        return std::unexpected(std::move(failure));
    }
    return Conversion{std::move(*files), shared.outputs.totals};
}

}  // namespace

std::expected<Conversion, ConversionFailure> convertLog(const ConversionInput& input, const RunSettings& settings,
                                                        RunProgress* progress) {
    LogSource& log = input.log;
    std::optional<Shared> shared;  // made inside: its state allocates
    try {
        shared.emplace();
        shared->log = &log;
        shared->logPath = log.name;
        shared->progress = progress;
        shared->rules = input.rules;
        shared->onPassedOver = &input.onPassedOver;
        shared->onSuspectLine = &input.onSuspectLine;
        shared->outputs.files.folder = input.outputDir;
        return convert(*shared, input.device, input.writeNothing, settings);
    } catch (const std::bad_alloc&) {
        return std::unexpected(outOfMemoryFailure(shared ? shared->outputs.totals.records : 0));
    }
}
