#pragma once

// The run's settings from its environment: the variable that sets the thread count, and the machine.

#include <cstddef>
#include <string_view>

#include "base/run_settings.h"

inline constexpr std::string_view kThreadsVariable = "LOG2SCENARIO_THREADS";

// The thread count from the environment variable kThreadsVariable (`setting`, null when it is not
// set) and the machine's core count (`cores`, 0 when unknown). A value of decimal digits alone from 1 to
// kMostThreads sets the count; anything else (empty, 0, a sign, blanks, letters, a larger number) is
// ignored, and the count is the core count, at most kDefaultThreadLimit and at least 1.
std::size_t threadCountFor(const char* setting, unsigned cores);

// The settings of this run, from the environment and the machine.
RunSettings runSettingsForThisRun();
