/*
 * Makes a block's scenario rows in two passes. startBlockRows scans each record from an unknown
 * carried state: records after the state settles get their rows at once, and earlier ones become
 * waiting records, keeping copies of any texts that would not outlive the judging. finishBlockRows
 * later rescans the waiting records from the state before the block, into leadingRows. carriedPast
 * joins a block's effect to the prior state, and rows go to the outlet whenever their bytes pass
 * its threshold.
 */
#include "scenario/block_rows.h"

#include <functional>

#include "scenario/scenario_file.h"
#include "trafficlog/fixed_texts.h"

namespace {

void appendRows(std::string& rows, const ScenarioLine& record, const CarriedState& state, BlockRows& out) {
    // Rows are counted even when unwanted, one per destination firewall, so an empty list gives
    // none; three firewalls add 3.
    out.rowCount += state.destinationFirewalls.size();
    if (record.description != fixed::bareDescription) ++out.recordsWithNotes;
    if (out.rowsUnwanted) return;
    for (std::string_view destinationFirewall : state.destinationFirewalls)
        appendScenarioRow(rows, record, state, destinationFirewall);
    // The outlet counts what the block holds in both texts, as the threshold it sets does.
    if (out.rows.size() + out.leadingRows.size() >= out.outlet.pieceBytes) out.outlet.full(out.outlet.context, out);
}

// std::less orders even unrelated pointers. For example, with `in` at [100,200), a text of 10
// bytes at 150 lies in it, while one ending at 205 does not.
bool lies(std::string_view text, std::string_view in) {
    constexpr std::less<const char*> before;
    return !before(text.data(), in.data()) && !before(in.data() + in.size(), text.data() + text.size());
}

static_assert(kScenarioLineFieldCount <= 32, "a bit of WaitingRecord::keptFields for each field");

// Copies the record's texts that are valid only while its line is judged; the block outlives the waiting.
void keepTexts(WaitingRecord& waiting, std::string_view block) {
    for (std::size_t i = 0; i < kScenarioLineFieldCount; ++i) {
        const std::string_view text = waiting.record.*kScenarioLineFields[i].member;
        // Empty and fixed texts stay valid, and texts inside the block outlive the waiting, so
        // only the others are copied.
        if (text.empty() || fixed::isFixed(text) || lies(text, block)) continue;
        waiting.keptTexts.append(text);
        waiting.keptFields |= std::uint32_t{1} << i;
    }
}

// The record's kept texts, where they are now (the record may have moved since).
void pointAtKeptTexts(WaitingRecord& waiting) {
    std::size_t at = 0;
    for (std::size_t i = 0; i < kScenarioLineFieldCount; ++i) {
        if (!((waiting.keptFields >> i) & 1)) continue;
        std::string_view& text = waiting.record.*kScenarioLineFields[i].member;
        // Offsets follow the order in which keepTexts appended the texts, so both loops must visit
        // the fields in the same order.
        text = std::string_view(waiting.keptTexts).substr(at, text.size());
        at += text.size();
    }
}

}  // namespace

CarriedState carriedPast(const CarriedState& before, const BlockEffect& effect) {
    CarriedState after = before;
    // Each half is replaced only when the block set it; otherwise the earlier value passes
    // through.
    if (effect.setsSource) {
        after.sourceFirewall = effect.state.sourceFirewall;
        after.sourceVlan = effect.state.sourceVlan;
    }
    if (effect.setsDestination) {
        after.destinationVlan = effect.state.destinationVlan;
        after.destinationFirewalls = effect.state.destinationFirewalls;
    }
    return after;
}

void BlockRows::clear() {
    lines = {};
    effect = {};
    waiting.clear();
    leadingRows.clear();
    rows.clear();
    notices.clear();
    rowCount = recordsWithNotes = recordsSkipped = recordsMatched = 0;
    rowsUnwanted = false;
}

void startBlockRows(const LogBlock& block, const LineRules& rules, const InterfaceIndex* index, std::string& scratch,
                    BlockRows& out) {
    out.clear();
    if (!index) {
        out.lines = judgeBlockLines(block, scratch, {}, rules, out.listing);
        return;
    }
    std::int64_t recordNumber = 0;
    // Once set, settled stays true, so the later records of the block never wait.
    bool settled = false;  // both halves of the state are set within the block: the rows are known
    out.lines = judgeBlockLines(block, scratch, [&](const ScenarioLine& record) {
        const RecordScan scan = scanIndexed(record, ++recordNumber, *index, out.effect.state, out.notices);
        out.recordsSkipped += scan.skipped;
        // A skipped record counts as matched too.
        out.recordsMatched += scan.skipped || scan.matched;
        out.effect.setsSource |= scan.setSource;
        out.effect.setsDestination |= scan.setDestination;
        if (!settled) {
            settled = out.effect.setsSource && out.effect.setsDestination;
            if (!settled) {
                // Its rows depend on the state before the block; its notices do not.
                keepTexts(out.waiting.emplace_back(WaitingRecord{record, {}, 0, scan.skipped}), block.text);
                return;
            }
        }
        if (!scan.skipped) appendRows(out.rows, record, out.effect.state, out);
    }, rules, out.listing);
}

void finishBlockRows(const CarriedState& before, const InterfaceIndex& index, BlockRows& out) {
    CarriedState state = before;
    // The first scan already made these notices, so the ones made again are thrown away; record
    // number 0 marks them.
    std::vector<SkipNotice> noticesMadeAlready;
    for (WaitingRecord& waiting : out.waiting) {
        pointAtKeptTexts(waiting);
        noticesMadeAlready.clear();
        scanIndexed(waiting.record, 0, index, state, noticesMadeAlready);
        if (!waiting.skipped) appendRows(out.leadingRows, waiting.record, state, out);
    }
}
