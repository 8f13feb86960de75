#pragma once

// The ways findCommas and scanLine (and their forms for quoted fields) can do their work. field_split.cpp picks one of them, once; the tests
// run every one the machine can.

#include <cstring>
#include <string_view>
#include <vector>

#include "base/portability.h"
#include "trafficlog/field_split.h"

using FindCommasFunction = LineCommas (*)(std::string_view line, std::size_t* commas, std::size_t stored,
                                          std::size_t capacity);
using ScanLineFunction = LineScan (*)(std::string_view text, std::size_t* commas, std::size_t stored,
                                      std::size_t capacity);

using FindFieldCommasFunction = FieldCommas (*)(std::string_view line, std::size_t* commas, std::size_t stored);
using ScanFieldLineFunction = FieldScan (*)(std::string_view text, std::size_t* commas, std::size_t stored);

struct ScanVariant {
    std::string_view name;
    FindCommasFunction findCommas;
    ScanLineFunction scanLine;
    FindFieldCommasFunction findFieldCommas;
    ScanFieldLineFunction scanFieldLine;
};

// The plain variant: a byte loop, after a search for the line feed. It runs everywhere and is the checker
// of the fast variants: the randomised agreement tests compare every variant a machine can run with it.
ScanVariant plainScanVariant();

// The variants this processor can run, fastest first; the plain one is last.
std::vector<ScanVariant> runnableScanVariants();

#if LOG2SCENARIO_X86_SCANS
// The x86-64 variants this processor can run, fastest first (field_split_x86.cpp).
std::vector<ScanVariant> runnableX86ScanVariants();
#endif

// Counts on from offset `from` of `line`, byte by byte, with what was `found` before it.
inline LineCommas countCommasFrom(std::string_view line, std::size_t from, LineCommas found, std::size_t* commas,
                                  std::size_t stored, std::size_t capacity) {
    for (std::size_t i = from; i < line.size(); ++i) {
        const char c = line[i];
        if (c == '"' || c == '\r') found.quoteOrReturn = true;
        if (c != ',') continue;
        if (found.count == capacity) return {capacity + 1, found.quoteOrReturn};
        if (found.count < stored) commas[found.count] = i;
        ++found.count;
    }
    return found;
}

// A line scan in two passes: a search for the line feed, then `count` over the line before it.
template <FindCommasFunction count>
LineScan searchThenCount(std::string_view text, std::size_t* commas, std::size_t stored, std::size_t capacity) {
    const void* feed = std::memchr(text.data(), '\n', text.size());
    if (!feed) return {std::string_view::npos, text.size(), count(text, commas, stored, capacity)};
    const auto end = static_cast<std::size_t>(static_cast<const char*>(feed) - text.data());
    const std::size_t length = lineLengthBefore(text, end);
    return {end + 1, length, count(text.substr(0, length), commas, stored, capacity)};
}

// Where a line split with quoted fields stands, carried from byte to byte, or from one wide block to the
// next. Only commas and double quotes move it.
struct QuoteState {
    enum Phase : unsigned char {
        Plain,   // in a field that does not begin with a quote (or has none yet): a comma ends it
        Quoted,  // inside a field's quotes: a comma is part of it
        Closed,  // just past a quote that closed them, unless the next byte is a quote (a doubled one)
    };
    Phase phase = Plain;
    std::size_t fieldStart = 0;  // where the current field begins
    std::size_t opened = 0;      // where its opening quote is
    std::size_t closed = 0;      // where the quote that closed it is
};

inline void takeQuote(QuoteState& state, std::size_t at, FieldCommas& found) {
    switch (state.phase) {
        case QuoteState::Plain:
            if (at != state.fieldStart) return;  // a quote in mid-field is an ordinary byte
            state.phase = QuoteState::Quoted;
            state.opened = at;
            ++found.quotedFields;
            return;
        case QuoteState::Quoted:
            state.phase = QuoteState::Closed;
            state.closed = at;
            return;
        case QuoteState::Closed:
            if (at == state.closed + 1) state.phase = QuoteState::Quoted;  // "" inside quotes stands for one
            return;
    }
}

inline void takeComma(QuoteState& state, std::size_t at, FieldCommas& found, std::size_t* commas, std::size_t stored) {
    if (state.phase == QuoteState::Quoted) return;
    if (found.count < stored) commas[found.count] = at;
    ++found.count;
    state.phase = QuoteState::Plain;
    state.fieldStart = at + 1;
}

// The line's end: a field still inside its quotes leaves the line malformed.
inline FieldCommas endFields(const QuoteState& state, FieldCommas found) {
    if (state.phase == QuoteState::Quoted) found.unclosed = state.opened;
    return found;
}

// Splits on from offset `from` of `line`, byte by byte, in `state`, with what was `found` before it.
inline FieldCommas splitFieldsFrom(std::string_view line, std::size_t from, QuoteState& state, FieldCommas found,
                                   std::size_t* commas, std::size_t stored) {
    for (std::size_t i = from; i < line.size(); ++i) {
        const char c = line[i];
        if (c == '"') {
            found.quoteOrReturn = true;
            takeQuote(state, i, found);
        } else if (c == ',') {
            takeComma(state, i, found, commas, stored);
        } else if (c == '\r') {
            found.quoteOrReturn = true;
        }
    }
    return found;
}

// A line scan for quoted fields in two passes: a search for the line feed, then `split` over the line.
template <FindFieldCommasFunction split>
FieldScan searchThenSplit(std::string_view text, std::size_t* commas, std::size_t stored) {
    const void* feed = std::memchr(text.data(), '\n', text.size());
    if (!feed) return {std::string_view::npos, text.size(), split(text, commas, stored)};
    const auto end = static_cast<std::size_t>(static_cast<const char*>(feed) - text.data());
    const std::size_t length = lineLengthBefore(text, end);
    return {end + 1, length, split(text.substr(0, length), commas, stored)};
}
