#include "console/progress_line.h"

#include <algorithm>

#include "console/amounts.h"

std::string progressText(const ProgressSnapshot& snapshot, std::string_view logName, std::size_t width) {
    // Built by appending: GCC 12 warns falsely (-Wrestrict) about some chains of string + "...".
    const bool reading = snapshot.phase == RunProgress::Phase::Reading;
    auto amount = [&](std::uint64_t n) { return reading ? bytesText(static_cast<double>(n)) : countText(n); };
    const std::uint64_t doneSince = snapshot.done - std::min(snapshot.doneBefore, snapshot.done);
    const double rate = snapshot.seconds > 0 ? static_cast<double>(doneSince) / snapshot.seconds : 0;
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
