#pragma once

#include <cstddef>
#include <string_view>

// A traffic entry has exactly this many comma-separated fields.
inline constexpr std::size_t kLogFieldCount = 65;

// Finds the commas of `line`, at most `capacity` of them, and stores their offsets in `commas`.
// Returns the number of commas in the line, or capacity + 1 when there are more than `capacity`.
std::size_t findCommas(std::string_view line, std::size_t* commas, std::size_t capacity);
