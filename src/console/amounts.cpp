/*
 * Turns byte counts, plain counts and durations into the short texts the console prints; each
 * function stands alone and keeps no state.
 */
#include "console/amounts.h"

#include <cmath>
#include <cstdio>

std::string bytesText(double bytes) {
    constexpr const char* kUnits[] = {"bytes", "kB", "MB", "GB", "TB"};
    std::size_t unit = 0;
    // The limits are where the printed digits would round up to a fourth one ("1000 kB", "10.00 MB").
    while (bytes >= 999.5 && unit + 1 < std::size(kUnits)) {
        // For example 1,234,567 bytes becomes 1234.567 kB, then 1.234567 MB, and is printed with
        // two decimals as "1.23 MB".
        bytes /= 1000;
        ++unit;
    }
    char text[32];
    if (unit == 0)
        std::snprintf(text, sizeof text, "%.0f %s", bytes, kUnits[unit]);
    else
        std::snprintf(text, sizeof text,
                      bytes < 9.995   ? "%.2f %s"
                      : bytes < 99.95 ? "%.1f %s"
                                      : "%.0f %s",
                      bytes, kUnits[unit]);
    return text;
}

std::string countText(std::uint64_t count) {
    const std::string digits = std::to_string(count);
    std::string text;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A comma goes before each digit that has a multiple of three digits after it: "1234567"
        // gets one at i = 1 and at i = 4.
        if (i > 0 && (digits.size() - i) % 3 == 0) text.push_back(',');
        text.push_back(digits[i]);
    }
    return text;
}

std::string durationText(double seconds) {
    // Rounded up first, so 59.2 s shows as "1 min 0 s"; past an hour the seconds are dropped, and
    // 100000 s gives "27 h 46 min".
    const auto whole = static_cast<std::uint64_t>(std::ceil(seconds));
    std::string text;
    if (whole < 60) return text.append(std::to_string(whole)).append(" s");
    if (whole < 3600)
        return text.append(std::to_string(whole / 60)).append(" min ").append(std::to_string(whole % 60)).append(" s");
    return text.append(std::to_string(whole / 3600))
        .append(" h ")
        .append(std::to_string(whole / 60 % 60))
        .append(" min");
}
