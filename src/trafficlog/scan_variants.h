#pragma once

// The ways findCommas and scanLine can do their work. field_split.cpp picks one of them, once; the tests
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

struct ScanVariant {
    std::string_view name;
    FindCommasFunction findCommas;
    ScanLineFunction scanLine;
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
