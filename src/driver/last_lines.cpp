#include "driver/last_lines.h"

#include <charconv>
#include <new>

#include "platform/platform.h"

namespace {

constexpr std::string_view kOutOfMemoryWhileReading = "Out of memory while reading ";
constexpr std::string_view kRecordsRead = " records read.\n";
constexpr std::size_t kMostDigits = 20;  // of a 64-bit count
// Room for the other lines: a file-system error names a path and adds the system's description.
constexpr std::size_t kLineRoom = 1024;

}  // namespace

std::optional<LastLines> prepareLastLines(std::string_view logPath, std::string_view configPath) {
    try {
        LastLines lines;
        lines.readingLog.reserve(kOutOfMemoryWhileReading.size() + logPath.size() + 2 + kMostDigits + kRecordsRead.size());
        lines.readingLog.append(kOutOfMemoryWhileReading).append(logPath).append(": ");
        lines.readingLogStart = lines.readingLog.size();
        lines.readingConfig.append(kOutOfMemoryWhileReading).append(configPath).append(".\n");
        lines.line.reserve(kLineRoom + logPath.size() + configPath.size());
        return lines;
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

std::string_view logOutOfMemoryLine(LastLines& lines, std::uint64_t recordsRead) {
    // The reserved room holds the count and the end: nothing here allocates.
    char digits[kMostDigits];
    const auto end = std::to_chars(digits, digits + sizeof digits, recordsRead).ptr;
    lines.readingLog.resize(lines.readingLogStart);
    lines.readingLog.append(digits, end).append(kRecordsRead);
    return lines.readingLog;
}

platform::StreamWrite writeLastLine(LastLines& lines, std::initializer_list<std::string_view> pieces) {
    std::size_t size = 0;
    for (std::string_view piece : pieces) size += piece.size();
    try {
        lines.line.clear();
        lines.line.reserve(size);  // allocates only for a line longer than the room
        for (std::string_view piece : pieces) lines.line.append(piece);
        return platform::writeStdout(lines.line);
    } catch (const std::bad_alloc&) {
        platform::StreamWrite outcome = platform::StreamWrite::Written;
        for (std::string_view piece : pieces) outcome = platform::worseOf(outcome, platform::writeStdout(piece));
        return outcome;
    }
}
