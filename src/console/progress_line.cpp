#include "console/progress_line.h"

#include <cmath>
#include <cstdio>

namespace {

// 999 bytes, 1.2 kB, 412 MB, 1.07 GB: three significant digits, powers of 1000 as on a disk's label.
std::string bytesText(double bytes) {
    constexpr const char* kUnits[] = {"bytes", "kB", "MB", "GB", "TB"};
    std::size_t unit = 0;
    while (bytes >= 999.5 && unit + 1 < std::size(kUnits)) {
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

// 1,234,567: digits in groups of three.
std::string countText(std::uint64_t count) {
    const std::string digits = std::to_string(count);
    std::string text;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) text.push_back(',');
        text.push_back(digits[i]);
    }
    return text;
}

std::string durationText(double seconds) {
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

}  // namespace

std::string progressText(const ProgressSnapshot& snapshot, std::string_view logName, std::size_t width) {
    // Built by appending: GCC 12 warns falsely (-Wrestrict) about some chains of string + "...".
    const bool reading = snapshot.phase == RunProgress::Phase::Reading;
    auto amount = [&](std::uint64_t n) { return reading ? bytesText(static_cast<double>(n)) : countText(n); };
    const double rate = snapshot.seconds > 0 ? static_cast<double>(snapshot.done) / snapshot.seconds : 0;
    auto rateText = [&] { return reading ? bytesText(rate) : countText(static_cast<std::uint64_t>(rate)); };

    std::string line;
    if (reading)
        line.append("Reading ").append(logName).append(": ");
    else
        line.append("Writing the scenario: ");
    line.append(amount(snapshot.done));
    if (snapshot.total && *snapshot.total > 0) {
        const double share = static_cast<double>(snapshot.done) / static_cast<double>(*snapshot.total);
        line.append(" of ").append(amount(*snapshot.total)).append(reading ? "" : " records");
        line.append(" (").append(std::to_string(static_cast<int>(std::min(share, 1.0) * 100))).append(" %)");
        if (rate > 0) line.append(", ").append(rateText()).append("/s");
        if (rate > 0 && snapshot.done < *snapshot.total)
            line.append(", ")
                .append(durationText(static_cast<double>(*snapshot.total - snapshot.done) / rate))
                .append(" left");
    } else {
        line.append(reading ? " read" : " records");
        if (rate > 0) line.append(", ").append(rateText()).append("/s");
    }
    // Cut at a character's first byte, so that a name in UTF-8 is not cut inside a character.
    if (line.size() > width) {
        std::size_t cut = width;
        while (cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) --cut;
        line.resize(cut);
    }
    return line;
}
