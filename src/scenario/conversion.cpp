#include "scenario/conversion.h"

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <mutex>
#include <new>
#include <vector>

#include "base/joined_threads.h"
#include "platform/platform.h"
#include "scenario/block_rows.h"
#include "scenario/interface_scan.h"
#include "scenario/output_file.h"
#include "scenario/scenario_file.h"
#include "scenario/skip_report.h"

namespace {

constexpr std::size_t kNoBlock = SIZE_MAX;

// What ends the conversion at a block. Anything that goes wrong in a block is a fault of that block, so
// that the failure reported does not depend on which thread met it first.
enum class BlockFault { None, Malformed, OutOfMemory };

// One block's work, from the moment a worker takes the block until its outcome has reached the outputs.
// Slots lie on cache lines of their own: two threads fill two slots at once.
struct alignas(64) Slot {
    std::size_t block = kNoBlock;
    std::uint64_t endOffset = 0;  // where the block ends in the log
    BlockRows rows;
    bool effectKnown = false;            // rows.effect is final
    std::optional<CarriedState> before;  // the state before the block, once the blocks before are scanned
    bool done = false;
    BlockFault fault = BlockFault::None;
    std::optional<BadLine> badLine;
};

// The two outputs and what they have been given. Only the thread that passes blocks on touches them.
struct Outputs {
    RunOutputs files;
    ConversionTotals totals;
    std::uint64_t lines = 0;
};

// The conversion shared by the workers; the lock guards every member but `outputs`, which belongs to the
// thread that holds `handing`.
struct Shared {
    std::mutex lock;
    std::condition_variable changed;
    std::string_view logPath;
    BlockSource source;
    const InterfaceIndex* index = nullptr;  // none: the log is only checked
    bool rowsWanted = false;                // an index, and the scenario file has not failed
    std::vector<Slot> slots;                // block k in slot k % slots.size() until it is passed on
    std::size_t passedOn = 0;               // blocks whose outcome has reached the outputs
    std::size_t stopAt = kNoBlock;          // a block at or before this one has a fault: none after it is needed
    bool handing = false;                   // a thread is passing blocks on
    CarriedState stateBefore;               // the state before block `stateKnownFor`
    std::size_t stateKnownFor = 0;
    std::size_t faultyBlock = kNoBlock;  // the first block with a fault, once every block before it passed on
    // A worker failed where no block could take the blame: the failure's text, empty for memory running out.
    std::optional<std::string> broken;
    Outputs outputs;
    RunProgress* progress = nullptr;

    Slot& slotOf(std::size_t block) { return slots[block % slots.size()]; }

    void stopAfter(std::size_t block) {
        stopAt = std::min(stopAt, block);
        changed.notify_all();
    }

    // Works out the state before every block whose predecessors are all scanned.
    void carryForward() {
        for (;;) {
            Slot& slot = slotOf(stateKnownFor);
            if (slot.block != stateKnownFor) return;
            if (!slot.before) slot.before = stateBefore;
            if (!slot.effectKnown) return;
            stateBefore = carriedPast(stateBefore, slot.rows.effect);
            ++stateKnownFor;
        }
    }
};

void setHeld(Shared& shared, RunProgress::Held held) {
    if (shared.progress) shared.progress->held.store(held, std::memory_order_relaxed);
}

// Memory ran out after `recordsRead` traffic records; the failure needs no memory of its own.
ConversionFailure outOfMemoryFailure(std::uint64_t recordsRead) {
    return {Error{}, std::nullopt, std::nullopt, true, recordsRead};
}

// The failure of the block in `slot`, whose predecessors have all passed on.
ConversionFailure blockFailure(const Shared& shared, const Slot& slot) {
    const Outputs& out = shared.outputs;
    if (slot.fault == BlockFault::Malformed)
        return {Error{std::string(kBadLogFormat)},
                MalformedLine{*slot.badLine, out.lines + slot.rows.lines.lines + 1, shared.source.head}};
    return outOfMemoryFailure(out.totals.records);
}

// The failure of a worker that no block could take the blame for.
ConversionFailure brokenFailure(const Shared& shared) {
    if (shared.broken->empty()) return outOfMemoryFailure(shared.outputs.totals.records);
    return {unexpectedFailure("reading " + std::string(shared.logPath), *shared.broken), std::nullopt};
}

// Gives one block's outcome to the outputs. Called without the lock, by the thread that holds `handing`.
void passOn(Shared& shared, Slot& slot, bool rowsWanted) {
    Outputs& out = shared.outputs;
    const BlockRows& rows = slot.rows;
    if (rowsWanted && !out.files.scenarioFault) {
        auto written = writeOutput(*out.files.scenario, rows.leadingRows);
        if (written) written = writeOutput(*out.files.scenario, rows.rows);
        if (!written) {
            out.files.scenarioFault = std::move(written.error());
            setHeld(shared, RunProgress::Held::ScenarioFile);
        }
    }
    if (rowsWanted && !out.files.scenarioFault && !out.files.reportFault) {
        if (auto written = writeSkipNotices(*out.files.report, rows.notices, out.totals.records); !written) {
            out.files.reportFault = std::move(written.error());
            setHeld(shared, RunProgress::Held::SkipReport);
        }
    }
    out.lines += rows.lines.lines;
    out.totals.logBytes = slot.endOffset;
    out.totals.records += rows.lines.records;
    out.totals.commentLines += rows.lines.comments;
    out.totals.otherTypeLines += rows.lines.otherTypes;
    out.totals.rows += rows.rowCount;
    out.totals.recordsSkipped += rows.recordsSkipped;
    out.totals.recordsWithNotes += rows.recordsWithNotes;
    if (RunProgress* progress = shared.progress) {
        progress->logBytesDone.store(out.totals.logBytes, std::memory_order_relaxed);
        progress->rows.store(out.totals.rows, std::memory_order_relaxed);
    }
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
        if (slot.block != shared.passedOn || !slot.done) break;
        if (slot.fault == BlockFault::None) {
            const bool rowsWanted = shared.rowsWanted;
            guard.unlock();
            try {
                passOn(shared, slot, rowsWanted);
            } catch (const std::bad_alloc&) {
                slot.fault = BlockFault::OutOfMemory;
            }
            guard.lock();
            if (shared.outputs.files.scenarioFault) shared.rowsWanted = false;
        }
        if (slot.fault != BlockFault::None) {
            shared.faultyBlock = shared.passedOn;
            shared.source.ended = true;
            shared.stopAfter(shared.passedOn);
            break;
        }
        slot.block = kNoBlock;
        ++shared.passedOn;
        shared.changed.notify_all();
    }
    shared.handing = false;
}

// Marks the block in the slot as done with `fault`; called with the lock held.
void faultAt(Shared& shared, Slot& slot, BlockFault fault) {
    slot.fault = fault;
    slot.effectKnown = slot.done = true;  // a block with a fault leaves the state as it is: nothing after it counts
    shared.source.ended = true;
    shared.stopAfter(slot.block);
}

// Judges the block in the slot and makes its rows; the rows that wait for the state before the block
// are made once it is known. Called without the lock.
void workOnBlock(Shared& shared, const LogBlock& block, Slot& slot, bool makeRows, std::string& scratch) {
    try {
        startBlockRows(block, makeRows ? shared.index : nullptr, scratch, slot.rows);
        if (slot.rows.lines.malformedAt) {
            slot.badLine = keepBadLine(block, *slot.rows.lines.malformedAt);
            slot.fault = BlockFault::Malformed;
        }
    } catch (const std::bad_alloc&) {
        slot.fault = BlockFault::OutOfMemory;
    }

    std::unique_lock guard(shared.lock);
    if (slot.fault != BlockFault::None) {
        faultAt(shared, slot, slot.fault);
        shared.carryForward();
        passOnDoneBlocks(shared, guard);
        return;
    }
    slot.effectKnown = true;
    shared.carryForward();
    shared.changed.notify_all();
    if (makeRows && !slot.rows.waiting.empty()) {
        shared.changed.wait(guard, [&] { return slot.before || shared.stopAt < block.number || shared.broken; });
        if (!slot.before) return;  // a block before it has a fault: this one is not needed
        guard.unlock();
        try {
            finishBlockRows(*slot.before, *shared.index, slot.rows);
        } catch (const std::bad_alloc&) {
            slot.fault = BlockFault::OutOfMemory;
        }
        guard.lock();
        if (slot.fault != BlockFault::None) {
            faultAt(shared, slot, slot.fault);
            passOnDoneBlocks(shared, guard);
            return;
        }
    }
    slot.done = true;
    passOnDoneBlocks(shared, guard);
}

// One worker: takes blocks in turn, while the outputs are not too far behind.
void workInTurn(Shared& shared, PaddedBuffer& buffer, std::string& scratch) {
    for (;;) {
        std::unique_lock guard(shared.lock);
        shared.changed.wait(guard, [&] {
            return shared.source.ended || shared.broken || shared.source.taken < shared.passedOn + shared.slots.size();
        });
        if (shared.source.ended || shared.broken) return;
        Slot& slot = shared.slotOf(shared.source.taken);
        slot.block = shared.source.taken;
        slot.effectKnown = slot.done = false;
        slot.before.reset();
        slot.fault = BlockFault::None;
        slot.badLine.reset();
        std::optional<LogBlock> block;
        try {
            block = takeBlock(shared.source, buffer);
        } catch (const std::bad_alloc&) {  // a line too long for the memory there is
            faultAt(shared, slot, BlockFault::OutOfMemory);
            shared.carryForward();
            passOnDoneBlocks(shared, guard);
            return;
        }
        if (!block) {
            slot.block = kNoBlock;
            return;
        }
        slot.endOffset = block->offset + block->text.size();
        const bool makeRows = shared.rowsWanted;
        shared.carryForward();
        guard.unlock();
        workOnBlock(shared, *block, slot, makeRows, scratch);
    }
}

// The same; a failure outside the work on a block (which would leave the scheduling unknown) stops every
// worker and becomes the conversion's failure, unless a block before has one.
void work(Shared& shared) {
    std::string text;  // empty: memory ran out
    try {
        PaddedBuffer buffer;
        std::string scratch;
        workInTurn(shared, buffer, scratch);
        return;
    } catch (const std::bad_alloc&) {
    } catch (const std::exception& e) {
        text = *e.what() != '\0' ? e.what() : "unknown exception";
    } catch (...) {
        text = "unknown exception";
    }
    std::lock_guard guard(shared.lock);
    if (!shared.broken) shared.broken = std::move(text);
    shared.source.ended = true;
    shared.changed.notify_all();
}

// Creates the outputs under their temporary names. A failure is held: the log is still checked first.
void createOutputs(Shared& shared) {
    RunOutputs& out = shared.outputs.files;
    auto scenario = createScenarioFile();
    if (!scenario) {
        out.scenarioFault = std::move(scenario.error());
        setHeld(shared, RunProgress::Held::ScenarioFile);
        return;
    }
    out.scenario.emplace(std::move(*scenario));
    auto report = createSkipReport();
    if (!report) {
        out.reportFault = std::move(report.error());
        setHeld(shared, RunProgress::Held::SkipReport);
        return;
    }
    out.report.emplace(std::move(*report));
}

std::expected<Conversion, ConversionFailure> convert(Shared& shared, const DeviceConfig* config,
                                                     const RunSettings& settings) {
    auto file = platform::openForReading(shared.logPath);
    if (!file) return std::unexpected(ConversionFailure{std::move(file.error()), std::nullopt});
    shared.source.file = &*file;
    shared.source.blockBytes = std::max<std::size_t>(settings.logBlockBytes, 1);

    std::optional<InterfaceIndex> index;
    if (config) {
        index.emplace(buildInterfaceIndex(config->device.interfaces));
        shared.index = &*index;
        createOutputs(shared);
        shared.rowsWanted = !shared.outputs.files.scenarioFault;
    } else {
        setHeld(shared, RunProgress::Held::Configuration);
    }

    const std::size_t threads = std::max<std::size_t>(settings.threads, 1);
    shared.slots = std::vector<Slot>(2 * threads);
    {
        JoinedThreads helpers;  // the calling thread works too
        helpers.start(threads - 1, [&](std::size_t) { work(shared); });
        work(shared);
    }
    if (shared.faultyBlock != kNoBlock) return std::unexpected(blockFailure(shared, shared.slotOf(shared.faultyBlock)));
    if (shared.broken) return std::unexpected(brokenFailure(shared));
    if (shared.source.readError)
        return std::unexpected(ConversionFailure{std::move(*shared.source.readError), std::nullopt});
    if (!config) return Conversion{std::nullopt, shared.outputs.totals};
    auto files = commitOutputs(shared.outputs.files, clockSeconds());
    if (!files)
        return std::unexpected(
            ConversionFailure{std::move(files.error().error), std::nullopt, std::move(files.error().held)});
    return Conversion{std::move(*files), shared.outputs.totals};
}

}  // namespace

std::expected<Conversion, ConversionFailure> convertLog(std::string_view logPath, const DeviceConfig* config,
                                                        const RunSettings& settings, RunProgress* progress) {
    std::optional<Shared> shared;  // made inside: its state allocates
    try {
        shared.emplace();
        shared->logPath = logPath;
        shared->progress = progress;
        return convert(*shared, config, settings);
    } catch (const std::bad_alloc&) {
        return std::unexpected(outOfMemoryFailure(shared ? shared->outputs.totals.records : 0));
    }
}
