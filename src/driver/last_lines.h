#pragma once

// The lines a run ends with on standard output, made in room prepared before the work starts, so that a
// run whose memory has run out still says so, and says what it was reading.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "platform/platform.h"

// Said when memory runs out before the run knows its log and configuration.
inline constexpr std::string_view kOutOfMemoryWhileStarting = "Out of memory while starting.\n";

struct LastLines {
    std::string readingLog;  // "Out of memory while reading LOG: ", with room for the rest of the line
    std::size_t readingLogStart = 0;  // the size of that beginning
    std::string readingConfig;  // "Out of memory while reading CONFIG.\n"
    std::string line;           // room for any other line, such as the failure of a file with its path
};

// The room for a run of the log `logPath` with the configuration `configPath`; nothing when memory runs
// out already.
std::optional<LastLines> prepareLastLines(std::string_view logPath, std::string_view configPath);

// "Out of memory while reading LOG: N records read.", with its line feed; needs no memory.
std::string_view logOutOfMemoryLine(LastLines& lines, std::uint64_t recordsRead);

// Writes the pieces on standard output as one line in one write: in the prepared room when they fit, else
// in more room when memory allows, else one piece after the other. Gives how the write went.
platform::StreamWrite writeLastLine(LastLines& lines, std::initializer_list<std::string_view> pieces);
