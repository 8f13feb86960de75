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
    std::optional<std::string> ignoredThreadSetting;   // a value of kThreadsVariable that was not used
};

inline constexpr std::string_view kThreadsVariable = "LOG2SCENARIO_THREADS";

// More threads than this do not help by default: the reading of the log and the writing of the
// outputs stay on one thread at a time.
inline constexpr std::size_t kDefaultThreadLimit = 8;
inline constexpr std::size_t kMostThreads = 64;

// The thread count from the environment variable kThreadsVariable (`setting`, null when it is not
// set) and the machine's core count (`cores`, 0 when unknown). A value of decimal digits alone from 1 to
// kMostThreads sets the count; anything else (empty, 0, a sign, blanks, letters, a larger number) is
// ignored, and the count is the core count, at most kDefaultThreadLimit and at least 1.
std::size_t threadCountFor(const char* setting, unsigned cores);

// The settings of this run, from the environment and the machine.
RunSettings runSettingsForThisRun();
