#include "driver/run_environment.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <thread>

#include "platform/platform.h"

namespace {

// The thread count a setting asks for, or nothing when it asks for none that can be had.
std::optional<std::size_t> threadsAskedFor(std::string_view text) {
    std::size_t value = 0;
    bool valid = !text.empty() && text.size() <= 3;
    for (char c : text) {
        valid = valid && c >= '0' && c <= '9';
        value = value * 10 + static_cast<std::size_t>(c - '0');
    }
    if (valid && value >= 1 && value <= kMostThreads) return value;
    return std::nullopt;
}

}  // namespace

std::size_t threadCountFor(const char* setting, unsigned cores) {
    if (setting != nullptr) {
        if (auto asked = threadsAskedFor(setting)) return *asked;
    }
    return std::clamp<std::size_t>(cores, 1, kDefaultThreadLimit);
}

RunSettings runSettingsForThisRun() {
    RunSettings settings;
    const std::optional<std::string> setting = platform::environmentValue(kThreadsVariable);
    settings.threads = threadCountFor(setting ? setting->c_str() : nullptr, std::thread::hardware_concurrency());
    if (setting && !threadsAskedFor(*setting)) settings.ignoredThreadSetting = *setting;
    return settings;
}
