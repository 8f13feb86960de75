#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// How a run divides its work among threads. Read once at the start of the run; nothing of it changes an
// output or a failure, only how fast they come.
struct RunSettings {
    std::size_t threads = 1;                           // 1: everything on the calling thread
    std::size_t logBlockBytes = std::size_t{1} << 20;  // the log is read in blocks of about this size
    std::optional<std::string> ignoredThreadSetting;   // a thread count asked for that could not be used
};

// More threads than this do not help by default: the reading of the log and the writing of the
// outputs stay on one thread at a time.
inline constexpr std::size_t kDefaultThreadLimit = 8;
inline constexpr std::size_t kMostThreads = 64;
