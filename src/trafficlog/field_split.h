#pragma once

#include <cstddef>
#include <string_view>

// A traffic entry has exactly this many comma-separated fields.
inline constexpr std::size_t kLogFieldCount = 65;

// Commas are stored in groups of four without a test for each, so `commas` needs this much room beyond
// `capacity`.
inline constexpr std::size_t kCommaSlack = 4;

// Finds the commas of `line`, at most `capacity` of them, and stores their offsets in `commas`.
// Returns the number of commas in the line, or capacity + 1 when there are more than `capacity`.
std::size_t findCommas(std::string_view line, std::size_t* commas, std::size_t capacity);

// The variants behind findCommas, for tests that compare them; the wide one needs AVX2, POPCNT and BMI.
std::size_t findCommasScalar(std::string_view line, std::size_t* commas, std::size_t capacity);
#if defined(__x86_64__) || defined(_M_X64)
std::size_t findCommasSse2(std::string_view line, std::size_t* commas, std::size_t capacity);
std::size_t findCommasAvx2(std::string_view line, std::size_t* commas, std::size_t capacity);
bool cpuHasAvx2();
#endif
