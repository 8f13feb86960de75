/*
 * Works out a run's thread count from an optional setting of decimal digits, or else from the core
 * count kept between 1 and kDefaultThreadLimit.
 */
#include "run_settings.h"

#include <algorithm>
#include <cstdlib>
#include <string_view>
#include <thread>

std::size_t threadCountFor(const char* setting, unsigned cores) {
    if (setting != nullptr) {
        const std::string_view text = setting;
        std::size_t value = 0;
        // Three characters at most keep value below 1000, so it cannot overflow; a non-digit still
        // feeds value, but valid stays false and value is dropped.
        bool valid = !text.empty() && text.size() <= 3;
        for (char c : text) {
            valid = valid && c >= '0' && c <= '9';
            value = value * 10 + static_cast<std::size_t>(c - '0');
        }
        if (valid && value >= 1 && value <= kMostThreads) return value;
    }
    // For example, 16 cores gives 8, and 0 (unknown) gives 1.
    return std::clamp<std::size_t>(cores, 1, kDefaultThreadLimit);
}

RunSettings runSettingsForThisRun() {
    RunSettings settings;
    settings.threads = threadCountFor(std::getenv("LOG2SCENARIO_THREADS"), std::thread::hardware_concurrency());
    return settings;
}
