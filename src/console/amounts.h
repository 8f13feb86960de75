#pragma once

// Amounts as a person reads them on the console.

#include <cstdint>
#include <string>

// 999 bytes, 1.2 kB, 412 MB, 1.07 GB: three significant digits, powers of 1000 as on a disk's label.
std::string bytesText(double bytes);

// 1,234,567: digits in groups of three.
std::string countText(std::uint64_t count);

// 5 s, 1 min 5 s, 27 h 48 min: whole seconds, rounded up.
std::string durationText(double seconds);
