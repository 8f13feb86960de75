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
        std::snprintf(text, sizeof text, bytes < 9.995 ? "%.2f %s" : bytes < 99.95 ? "%.1f %s" : "%.0f %s", bytes,
                      kUnits[unit]);
    return text;
}

std::string countText(std::uint64_t count) {
    std::string digits = std::to_string(count);
    for (std::size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, ",");
    return digits;
}

std::string durationText(double seconds) {
    const auto whole = static_cast<std::uint64_t>(std::ceil(seconds));
    if (whole < 60) return std::to_string(whole) + " s";
    if (whole < 3600) return std::to_string(whole / 60) + " min " + std::to_string(whole % 60) + " s";
    return std::to_string(whole / 3600) + " h " + std::to_string(whole / 60 % 60) + " min";
}

}  // namespace

std::string progressText(const ProgressSnapshot& snapshot, std::string_view logName, std::size_t width) {
    const bool reading = snapshot.phase == RunProgress::Phase::Reading;
    std::string line = reading ? "Reading " + std::string(logName) + ": " : std::string("Writing the scenario: ");
    auto amount = [&](std::uint64_t n) { return reading ? bytesText(static_cast<double>(n)) : countText(n); };
    line += amount(snapshot.done);
    const double rate = snapshot.seconds > 0 ? static_cast<double>(snapshot.done) / snapshot.seconds : 0;
    if (snapshot.total && *snapshot.total > 0) {
        const double share = static_cast<double>(snapshot.done) / static_cast<double>(*snapshot.total);
        line += " of " + amount(*snapshot.total) + (reading ? "" : " records");
        line += " (" + std::to_string(static_cast<int>(std::min(share, 1.0) * 100)) + " %)";
        if (rate > 0) line += ", " + (reading ? bytesText(rate) : countText(static_cast<std::uint64_t>(rate))) + "/s";
        if (rate > 0 && snapshot.done < *snapshot.total)
            line += ", " + durationText(static_cast<double>(*snapshot.total - snapshot.done) / rate) + " left";
    } else {
        line += reading ? " read" : " records";
        if (rate > 0) line += ", " + (reading ? bytesText(rate) : countText(static_cast<std::uint64_t>(rate))) + "/s";
    }
    // Cut at a character's first byte, so that a name in UTF-8 is not cut inside a character.
    if (line.size() > width) {
        std::size_t cut = width;
        while (cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) --cut;
        line.resize(cut);
    }
    return line;
}
