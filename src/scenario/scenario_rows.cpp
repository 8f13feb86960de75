#include "scenario/scenario_rows.h"

#include <condition_variable>
#include <mutex>
#include <new>
#include <optional>

#include "joined_threads.h"
#include "scenario/output_file.h"
#include "scenario/scenario_file.h"
#include "trafficlog/fixed_texts.h"

namespace {

void appendRows(std::string& rows, const ScenarioLine& record, const CarriedState& state, RowTally& tally) {
    for (std::string_view destinationFirewall : state.destinationFirewalls)
        appendScenarioRow(rows, record, state, destinationFirewall);
    tally.rows += state.destinationFirewalls.size();
    if (record.description != fixed::bareDescription) ++tally.recordsWithNotes;
}

std::expected<void, Error> makeRowsInOrder(const RecordList& records, const InterfaceIndex& index,
                                           std::vector<SkipNotice>& skipNotices, const RowSink& sink) {
    CarriedState state;
    std::string rows;
    rows.reserve(kOutputBlockSize + kOutputBlockSize / 4);
    RecordCursor cursor;
    RowTally tally;
    for (std::size_t n = 0; n < recordCount(records); ++n) {
        const ScenarioLine value = nextRecord(records, cursor);
        if (scanIndexed(value, static_cast<std::int64_t>(n) + 1, index, state, skipNotices).skipped) continue;
        appendRows(rows, value, state, tally);
        if (rows.size() < kOutputBlockSize) continue;
        tally.records = n + 1;
        if (auto taken = sink(rows, tally); !taken) return taken;
        rows.clear();
    }
    tally.records = recordCount(records);
    return sink(rows, tally);
}

// What the records of a piece leave in the carried state, whatever the records before them left: each
// half of the state is either set within the piece or passed through.
struct PieceEffect {
    CarriedState state;
    bool setsSource = false;
    bool setsDestination = false;
};

CarriedState carriedPast(const CarriedState& before, const PieceEffect& piece) {
    CarriedState after = before;
    if (piece.setsSource) {
        after.sourceFirewall = piece.state.sourceFirewall;
        after.sourceVlan = piece.state.sourceVlan;
    }
    if (piece.setsDestination) {
        after.destinationVlan = piece.state.destinationVlan;
        after.destinationFirewalls = piece.state.destinationFirewalls;
    }
    return after;
}

// What one thread made of one piece. Slots lie on cache lines of their own: two threads fill two slots
// at once.
struct alignas(64) PieceWork {
    std::size_t piece = SIZE_MAX;  // the piece whose rows the slot holds
    std::string rows;
    std::size_t rowsBegin = 0;  // where they begin in `rows`
    std::vector<SkipNotice> notices;
    RowTally tally;  // of this piece alone
    bool done = false;
};

// The work shared by the threads; the lock guards every member.
struct SharedRows {
    SharedRows(const RecordList& list, std::size_t pieceRecords, std::size_t slotCount, const RowSink& rowSink,
               std::vector<SkipNotice>& notices)
        : pieces(cutIntoPieces(list, pieceRecords)),
          slots(slotCount),
          effects(pieces.size()),
          sink(rowSink),
          skipNotices(notices) {
        before.emplace_back();  // the initial values come before the first piece
    }

    std::mutex lock;
    std::condition_variable changed;
    const std::vector<RecordList::Piece> pieces;
    std::vector<PieceWork> slots;  // piece k in slot k % slots.size(), until the sink has taken it
    std::size_t handedOut = 0;     // pieces taken by the threads
    std::size_t written = 0;       // pieces taken by the sink
    std::vector<std::optional<PieceEffect>> effects;
    std::vector<CarriedState> before;  // the state before piece k, as far as it is known
    bool stopped = false;              // the sink failed
    bool handing = false;              // a thread is handing pieces to the sink
    std::optional<Error> failure;      // the sink's
    bool outOfMemory = false;          // a thread ran out
    RowTally handed;                   // by the thread that hands pieces to the sink
    const RowSink& sink;
    std::vector<SkipNotice>& skipNotices;

    // Works out the state before every piece whose predecessors are all scanned.
    void carryForward() {
        while (before.size() <= pieces.size() && effects[before.size() - 1]) {
            CarriedState next = carriedPast(before.back(), *effects[before.size() - 1]);
            before.push_back(std::move(next));
        }
    }
};

// The room left in front of a piece's rows for the rows that wait; more than fit are moved in.
constexpr std::size_t kWaitingRowsRoom = std::size_t{16} << 10;

// Makes the rows of one piece into `rows` and gives where they begin there. The records are scanned
// from an unknown state first; the rows of the records after the first that has set both halves of the
// state are made at once. The rows of those before it wait until the state before the piece is known,
// which only takes the pieces before to be scanned, and are then made by scanning them again from it.
std::size_t makePiece(SharedRows& shared, const RecordList& records, const InterfaceIndex& index, std::size_t k,
                      std::string& rows, std::vector<SkipNotice>& notices, RowTally& tally) {
    const RecordList::Piece& piece = shared.pieces[k];
    PieceEffect effect;
    std::size_t waiting = 0;  // the leading records whose rows wait
    RecordCursor cursor = piece.start;
    rows.resize(kWaitingRowsRoom);
    for (std::size_t i = 0; i < piece.count; ++i) {
        const ScenarioLine value = nextRecord(records, cursor);
        const RecordScan scan =
            scanIndexed(value, static_cast<std::int64_t>(piece.first + i) + 1, index, effect.state, notices);
        effect.setsSource |= scan.setSource;
        effect.setsDestination |= scan.setDestination;
        if (!effect.setsSource || !effect.setsDestination)
            waiting = i + 1;
        else if (!scan.skipped)
            appendRows(rows, value, effect.state, tally);
    }
    CarriedState state;
    {
        std::unique_lock guard(shared.lock);
        shared.effects[k] = std::move(effect);
        shared.carryForward();
        shared.changed.notify_all();
        if (waiting > 0) {
            shared.changed.wait(guard, [&] { return shared.stopped || shared.before.size() > k; });
            if (shared.stopped) return 0;
            state = shared.before[k];
        }
    }
    cursor = piece.start;
    std::vector<SkipNotice> again;  // the notices are made already
    std::string leading;
    for (std::size_t i = 0; i < waiting; ++i) {
        const ScenarioLine value = nextRecord(records, cursor);
        again.clear();
        if (!scanIndexed(value, static_cast<std::int64_t>(piece.first + i) + 1, index, state, again).skipped)
            appendRows(leading, value, state, tally);
    }
    if (leading.size() > kWaitingRowsRoom) {
        rows.replace(0, kWaitingRowsRoom, leading);
        return 0;
    }
    leading.copy(rows.data() + kWaitingRowsRoom - leading.size(), leading.size());
    return kWaitingRowsRoom - leading.size();
}

// Hands the pieces that are done to the sink, in order, as long as the next one is done; the thread that
// finishes the next piece does it, while the others go on making rows. Called with the lock held; it is
// let go while the sink works.
void handOnDonePieces(SharedRows& shared, std::unique_lock<std::mutex>& guard) {
    if (shared.handing) return;  // that thread will see this piece too
    shared.handing = true;
    while (!shared.stopped && shared.written < shared.pieces.size()) {
        PieceWork& work = shared.slots[shared.written % shared.slots.size()];
        if (work.piece != shared.written || !work.done) break;
        guard.unlock();
        const RecordList::Piece& piece = shared.pieces[shared.written];
        shared.handed.records = piece.first + piece.count;
        shared.handed.rows += work.tally.rows;
        shared.handed.recordsWithNotes += work.tally.recordsWithNotes;
        work.tally = {};
        auto taken = shared.sink(std::string_view(work.rows).substr(work.rowsBegin), shared.handed);
        if (taken) shared.skipNotices.insert(shared.skipNotices.end(), work.notices.begin(), work.notices.end());
        work.rows.clear();
        work.notices.clear();
        guard.lock();
        if (!taken) {
            shared.failure = std::move(taken.error());
            shared.stopped = true;
        }
        work.done = false;
        work.piece = SIZE_MAX;
        ++shared.written;
        shared.changed.notify_all();
    }
    shared.handing = false;
}

// One thread that makes rows: takes pieces in turn while the sink is not too far behind.
void makePiecesInTurn(SharedRows& shared, const RecordList& records, const InterfaceIndex& index) {
    for (;;) {
        std::size_t k;
        PieceWork* work;
        {
            std::unique_lock guard(shared.lock);
            shared.changed.wait(guard, [&] {
                return shared.stopped || shared.handedOut == shared.pieces.size() ||
                       shared.handedOut < shared.written + shared.slots.size();
            });
            if (shared.stopped || shared.handedOut == shared.pieces.size()) return;
            k = shared.handedOut++;
            work = &shared.slots[k % shared.slots.size()];
            work->piece = k;
        }
        work->rowsBegin = makePiece(shared, records, index, k, work->rows, work->notices, work->tally);
        std::unique_lock guard(shared.lock);
        work->done = true;
        handOnDonePieces(shared, guard);
    }
}

// The same, and when memory runs out, every thread stops and the calling thread is told.
void makePieces(SharedRows& shared, const RecordList& records, const InterfaceIndex& index) {
    try {
        makePiecesInTurn(shared, records, index);
    } catch (const std::bad_alloc&) {
        std::lock_guard guard(shared.lock);
        shared.outOfMemory = true;
        shared.stopped = true;
        shared.changed.notify_all();
    }
}

}  // namespace

std::expected<void, Error> makeScenarioRows(const RecordList& records, const InterfaceIndex& index,
                                            const RunSettings& settings, std::vector<SkipNotice>& skipNotices,
                                            const RowSink& sink) {
    if (settings.threads <= 1 || recordCount(records) <= settings.rowPieceRecords)
        return makeRowsInOrder(records, index, skipNotices, sink);

    SharedRows shared(records, settings.rowPieceRecords, 2 * settings.threads, sink, skipNotices);
    {
        JoinedThreads helpers;  // the calling thread makes rows too
        helpers.start(settings.threads - 1, [&](std::size_t) { makePieces(shared, records, index); });
        makePieces(shared, records, index);
    }
    if (shared.outOfMemory) throw std::bad_alloc();
    std::expected<void, Error> outcome;
    if (shared.failure) outcome = std::unexpected(std::move(*shared.failure));
    return outcome;
}
