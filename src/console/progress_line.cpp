#include "console/progress_line.h"

#include <algorithm>
#include <initializer_list>

#include "console/amounts.h"
#include "console/excerpt.h"

namespace {

constexpr std::size_t kShortestName = 12;
constexpr std::string_view kCut = "...";

// Why the run is not simply converting: in full beside the log's name, and briefly, when the room is
// short, in place of the name, which the person knows already.
struct Reason {
    std::string_view full, brief;
};

Reason reasonOf(const ProgressSnapshot& snapshot) {
    if (snapshot.waitingForSecond) return {"names taken; waiting for a free second", "waiting for a free second"};
    switch (snapshot.deferred) {
        case RunProgress::Deferred::Configuration:
            return {"configuration unusable; Ctrl+C ends it", "configuration unusable"};
        case RunProgress::Deferred::ScenarioFile:
            return {"scenario file unwritable; Ctrl+C ends it", "scenario file unwritable"};
        case RunProgress::Deferred::SkipReport:
            return {"skip report unwritable", "skip report unwritable"};
        case RunProgress::Deferred::Nothing:
            break;
    }
    return {};
}

// The parts of the line after the log's name, each empty when there is nothing to show.
struct Parts {
    std::string amount;  // "412 MB of 1.07 GB (38 %)" or "1.50 MB read"
    std::string share;   // "38 %"
    std::string rows;
    std::string speed;
    std::string left;
};

Parts partsOf(const ProgressSnapshot& snapshot) {
    Parts parts;
    const std::uint64_t doneSince = snapshot.done - std::min(snapshot.doneBefore, snapshot.done);
    const double rate = snapshot.seconds > 0 ? static_cast<double>(doneSince) / snapshot.seconds : 0;
    parts.amount = bytesText(static_cast<double>(snapshot.done));
    if (snapshot.total && *snapshot.total > 0) {
        const double share = static_cast<double>(snapshot.done) / static_cast<double>(*snapshot.total);
        parts.share = std::to_string(static_cast<int>(std::min(share, 1.0) * 100)).append(" %");
        parts.amount.append(" of ").append(bytesText(static_cast<double>(*snapshot.total)));
        parts.amount.append(" (").append(parts.share).append(")");
        if (rate > 0 && snapshot.done < *snapshot.total)
            parts.left = durationText(static_cast<double>(*snapshot.total - snapshot.done) / rate).append(" left");
    } else {
        parts.amount.append(" read");
    }
    if (!snapshot.onlyChecking && snapshot.deferred != RunProgress::Deferred::Configuration &&
        snapshot.deferred != RunProgress::Deferred::ScenarioFile)
        parts.rows = countText(snapshot.rows).append(snapshot.rows == 1 ? " row" : " rows");
    if (rate > 0) parts.speed = bytesText(rate).append("/s");
    return parts;
}

// The parts joined by ", ", leaving out the empty ones.
std::string joined(std::initializer_list<std::string_view> parts) {
    std::string text;
    for (std::string_view part : parts) {
        if (part.empty()) continue;
        if (!text.empty()) text.append(", ");
        text.append(part);
    }
    return text;
}

}  // namespace

std::string shortenInTheMiddle(std::string_view utf8, std::size_t width) {
    if (columnsOf(utf8) <= width) return std::string(utf8);
    if (width <= kCut.size()) return std::string(width, '.');
    const std::size_t keep = width - kCut.size();
    const std::string_view front = utf8.substr(0, prefixWithin(utf8, (keep + 1) / 2));
    const std::string_view back = utf8.substr(suffixWithin(utf8, keep - columnsOf(front)));
    // A wide character that does not fit leaves a column: one more dot fills it.
    const std::size_t dots = width - columnsOf(front) - columnsOf(back);
    return std::string(front).append(dots, '.').append(back);
}

std::string shortenLogName(std::string_view path, std::size_t width) {
    if (columnsOf(path) <= width) return std::string(path);
    const std::size_t nameStart = path.find_last_of("/\\") + 1;  // 0 without folders
    const std::string_view folders = path.substr(0, nameStart), name = path.substr(nameStart);
    const std::size_t nameColumns = columnsOf(name);
    if (folders.empty() || nameColumns >= width) return shortenInTheMiddle(name, width);
    // Dots stand for the folders; where a few of them fit, their start and end too.
    if (nameColumns + kCut.size() >= width) return std::string(width - nameColumns, '.').append(name);
    return shortenInTheMiddle(folders, width - nameColumns).append(name);
}

namespace {

// The verb, the log's name (shortened when need be, to no fewer than a few columns) and `after`; empty
// when that does not fit `width`.
std::string withName(std::string_view verb, std::string_view logName, std::string_view after, std::size_t width) {
    const std::size_t fixed = verb.size() + columnsOf(after);
    if (fixed + columnsOf(logName) <= width) return std::string(verb).append(logName).append(after);
    if (fixed + kShortestName <= width)
        return std::string(verb).append(shortenLogName(logName, width - fixed)).append(after);
    return {};
}

}  // namespace

std::string progressText(const ProgressSnapshot& snapshot, std::string_view logName, std::size_t width) {
    const bool checking = snapshot.onlyChecking || snapshot.deferred == RunProgress::Deferred::Configuration ||
                          snapshot.deferred == RunProgress::Deferred::ScenarioFile;
    const std::string_view verb = checking ? "Checking " : "Converting ";
    const Reason reason = reasonOf(snapshot);
    const Parts parts = partsOf(snapshot);

    // From the fullest line to the barest: the first one that fits, with the name as it is or shortened.
    // A reason is worth more than the rows, the speed and at last the log's name: it stays at any width
    // from 40 columns up.
    const std::string full = joined({parts.amount, parts.rows, parts.speed, parts.left});
    const std::string amountLeft = joined({parts.amount, parts.left});
    const std::string_view share = parts.share.empty() ? std::string_view(parts.amount) : parts.share;
    const std::string shareLeft = joined({share, parts.left});
    const struct {
        std::string_view reason;
        std::string_view tail;
    } named[] = {
        {reason.full, full},
        {reason.full, amountLeft},
        {reason.full, shareLeft},
        {reason.brief, shareLeft},
    };
    for (const auto& candidate : named) {
        if (candidate.reason.empty()) continue;
        std::string after = std::string(" (").append(candidate.reason).append("): ").append(candidate.tail);
        if (std::string line = withName(verb, logName, after, width); !line.empty()) return line;
    }
    if (!reason.brief.empty()) {
        // The reason in place of the name, as a line of its own: "Scenario file unwritable: 38 %".
        std::string brief(reason.brief);
        brief[0] = static_cast<char>(brief[0] - 'a' + 'A');
        for (std::string_view tail : {std::string_view(shareLeft), share}) {
            const std::string line = std::string(brief).append(": ").append(tail);
            if (columnsOf(line) <= width) return line;
        }
        return cutToWidth(brief, width);
    }
    const std::string amountRowsLeft = joined({parts.amount, parts.rows, parts.left});
    for (std::string_view tail : {std::string_view(full), std::string_view(amountRowsLeft), std::string_view(amountLeft),
                                  std::string_view(shareLeft)}) {
        if (std::string line = withName(verb, logName, std::string(": ").append(tail), width); !line.empty())
            return line;
    }
    return cutToWidth(shareLeft, width);
}
