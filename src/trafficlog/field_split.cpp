/*
 * Sends every comma scan through one scan variant, picked on the first call as the first entry of
 * runnableScanVariants. When x86 scans are built in, their variants come ahead of the portable
 * one. The portable variant gets its whole-text scans by handing its line functions to
 * searchThenCount and searchThenSplit.
 */
#include "trafficlog/field_split.h"

#include "trafficlog/scan_variants.h"

namespace {

LineCommas findCommasPlain(std::string_view line, std::size_t* commas, std::size_t stored, std::size_t capacity) {
    return countCommasFrom(line, 0, {}, commas, stored, capacity);
}

FieldCommas findFieldCommasPlain(std::string_view line, std::size_t* commas, std::size_t stored) {
    QuoteState state;
    // The split starts at offset 0 with an empty result; endFields then finishes it from the quote
    // state left at the line's end.
    return endFields(state, splitFieldsFrom(line, 0, state, {}, commas, stored));
}

// The variant of this run: the fastest the processor can run, picked at the first scan. The processor
// does not change while the program runs, so neither does the choice.
const ScanVariant& chosenScanVariant() {
    // A function-local static is initialised once, on the first call, even when several threads
    // make that call together.
    static const ScanVariant chosen = runnableScanVariants().front();
    return chosen;
}

}  // namespace

ScanVariant plainScanVariant() {
    return {"plain", findCommasPlain, searchThenCount<findCommasPlain>, findFieldCommasPlain,
            searchThenSplit<findFieldCommasPlain>};
}

std::vector<ScanVariant> runnableScanVariants() {
    std::vector<ScanVariant> variants;
#if LOG2SCENARIO_X86_SCANS
    variants = runnableX86ScanVariants();
#endif
    // The plain variant always goes last, so the list is never empty and front() always exists. It
    // is chosen only when no x86 variant comes before it.
    variants.push_back(plainScanVariant());
    return variants;
}

LineCommas findCommas(std::string_view line, std::size_t* commas, std::size_t stored, std::size_t capacity) {
    return chosenScanVariant().findCommas(line, commas, stored, capacity);
}

LineScan scanLine(std::string_view text, std::size_t* commas, std::size_t stored, std::size_t capacity) {
    return chosenScanVariant().scanLine(text, commas, stored, capacity);
}

FieldCommas findFieldCommas(std::string_view line, std::size_t* commas, std::size_t stored) {
    return chosenScanVariant().findFieldCommas(line, commas, stored);
}

FieldScan scanFieldLine(std::string_view text, std::size_t* commas, std::size_t stored) {
    return chosenScanVariant().scanFieldLine(text, commas, stored);
}
