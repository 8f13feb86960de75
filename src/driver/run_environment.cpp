/*
 * Works out the thread count first from the -j value, then from its zero, then from the
 * environment variable. It then fits the settings to an address-space limit and after that to a
 * container's share, and each fit can only lower the thread count. runSettingsForThisRun also caps
 * allocations inside a container and lets the scheduler-sizes variable override the sizes last.
 */
#include "driver/run_environment.h"

#include <algorithm>
#include <charconv>
#include <thread>

#include "driver/options.h"

std::optional<std::size_t> threadsAskedFor(std::string_view text) {
    std::size_t value = 0;
    // The limit of three characters keeps value at 999 at most, so the accumulation cannot
    // overflow. The loop keeps accumulating after a non-digit, but the result is used only when
    // every character is a digit; "007" gives 7.
    bool valid = !text.empty() && text.size() <= 3;
    for (char c : text) {
        valid = valid && c >= '0' && c <= '9';
        value = value * 10 + static_cast<std::size_t>(c - '0');
    }
    if (valid && value >= 1 && value <= kMostThreads) return value;
    return std::nullopt;
}

bool threadsAskForTheProcessors(std::string_view text) {
    return !text.empty() && text.size() <= 3 && text.find_first_not_of('0') == std::string_view::npos;
}

std::string threadsOptionFault(std::string_view value, std::string_view programName) {
    return "invalid value \"" + std::string(value) + "\" for flag -j: not a whole number from 0 to " +
           std::to_string(kMostThreads) + "\n" + usageText(programName);
}

std::size_t threadCountFor(const char* setting, unsigned cores) {
    if (setting != nullptr) {
        if (auto asked = threadsAskedFor(setting)) return *asked;
    }
    return std::clamp<std::size_t>(cores, 1, kDefaultThreadLimit);
}

RunSettings fittedToMemory(RunSettings settings, std::uint64_t limitBytes) {
    const std::uint64_t planned = limitBytes / 4 * 3;
    // Each worker: its block, stack and slots, and 2 MiB of the rows' budget; the budget's own 4 MiB once.
    const std::uint64_t perWorker = kWorkerBytes + (std::uint64_t{2} << 20);
    const std::uint64_t fixed = kRunBaseBytes + (std::uint64_t{4} << 20);
    // Example with a 64 MiB limit: planned is 48 MiB, and at 6 MiB per worker over a fixed 16 MiB,
    // (48 − 16) / 6 = 5 threads fit, so 8 asked become 5. Those five use 12 + 20 = 32 MiB, leaving
    // 16 MiB, and the rows' budget is lowered to that if it would be larger.
    const std::uint64_t fit = planned > fixed + perWorker ? (planned - fixed) / perWorker : 1;
    // settings.threads must be at least 1 here, because clamp needs its lower bound no higher than
    // its upper.
    settings.threads = static_cast<std::size_t>(std::clamp<std::uint64_t>(fit, 1, settings.threads));
    const std::uint64_t budget = std::max<std::uint64_t>(rowBudgetFor(settings, settings.threads), kLeastRowBudgetBytes);
    const std::uint64_t used = kRunBaseBytes + kWorkerBytes * settings.threads;
    const std::uint64_t left = planned > used ? planned - used : 0;
    if (left < budget) settings.rowBudgetBytes = static_cast<std::size_t>(std::max(left, kLeastRowBudgetBytes));
    return settings;
}

std::uint64_t allocationCeilingFor(std::uint64_t limitBytes) {
    // The program's code and the libraries' are resident but no allocation of its own.
    constexpr std::uint64_t kCodeBytes = std::uint64_t{4} << 20;
    // For 1 GiB the margin is 132 MiB and the ceiling 892 MiB. For 8 MiB, which is under twice its
    // 5 MiB margin, the ceiling falls to half, 4 MiB.
    const std::uint64_t margin = limitBytes / 8 + kCodeBytes;
    return limitBytes > 2 * margin ? limitBytes - margin : limitBytes / 2;
}

RunSettings runSettingsFor(std::string_view threadsOption, const std::optional<std::string>& threadsVariable,
                           const platform::ProcessLimits& limits) {
    RunSettings settings;
    const unsigned processors = static_cast<unsigned>(
        std::min<std::size_t>(limits.processors.value_or(std::thread::hardware_concurrency()), kMostThreads));
    if (auto asked = threadsAskedFor(threadsOption)) {
        settings.threads = *asked;  // the option wins over the variable
    } else if (threadsAskForTheProcessors(threadsOption)) {
        settings.threads = threadCountFor(nullptr, processors);  // and so does its 0, which asks for the default
    } else {
        settings.threads = threadCountFor(threadsVariable ? threadsVariable->c_str() : nullptr, processors);
        // A variable that asks for no count, "0" included, is recorded as ignored. When -j gives a
        // count or zero, the variable is not read at all.
        if (threadsVariable && !threadsAskedFor(*threadsVariable)) settings.ignoredThreadSetting = *threadsVariable;
    }
    if (limits.addressSpaceBytes) settings = fittedToMemory(settings, *limits.addressSpaceBytes);
    if (const auto share = containerShare(limits)) settings = fittedToMemory(settings, *share);
    return settings;
}

std::optional<std::uint64_t> containerShare(const platform::ProcessLimits& limits) {
    if (!limits.memoryBytes) return std::nullopt;
    const std::uint64_t free = std::min(*limits.memoryBytes, limits.memoryFreeBytes.value_or(*limits.memoryBytes));
    // Runs that start together each take an even part, though never less than one thread needs while
    // that much is free: the kernel may end some of them, but not every run is left to fail.
    const std::uint64_t even = free / std::max<std::size_t>(limits.runsSharingMemory, 1);
    // With 100 MiB free and eight runs, the even part of 12.5 MiB is raised to kLeastShareBytes,
    // about 22.7 MiB.
    return std::max(even, std::min(free, kLeastShareBytes));
}

RunSettings withSchedulerSizes(RunSettings settings, std::string_view text) {
    std::size_t sizes[4] = {};
    for (std::size_t n = 0; n < 4; ++n) {
        // The first three numbers end at a comma and the fourth takes the rest. So "1,2,3" fails
        // at its third search, and "1,2,3,4,5" fails because ",5" follows the fourth number;
        // either way the settings are returned unchanged.
        const std::size_t comma = n < 3 ? text.find(',') : text.size();
        if (comma == std::string_view::npos) return settings;
        const std::string_view number = text.substr(0, comma);
        const auto [last, fault] = std::from_chars(number.data(), number.data() + number.size(), sizes[n]);
        if (fault != std::errc() || last != number.data() + number.size() || sizes[n] == 0) return settings;
        text.remove_prefix(std::min(comma + 1, text.size()));
    }
    settings.logBlockBytes = sizes[0];
    settings.firstRowPieceBytes = sizes[1];
    settings.rowPieceBytes = sizes[2];
    settings.rowBudgetBytes = sizes[3];
    return settings;
}

RunSettings runSettingsForThisRun(std::string_view threadsOption) {
    const platform::ProcessLimits limits = platform::processLimits();
    // The allocation ceiling is set before the settings are worked out. The sizes variable is
    // applied last, so its budget replaces the one fitted to memory.
    if (const auto share = containerShare(limits)) platform::failAllocationsPast(allocationCeilingFor(*share));
    RunSettings settings = runSettingsFor(threadsOption, platform::environmentValue(kThreadsVariable), limits);
    if (const auto sizes = platform::environmentValue(kSchedulerSizesVariable))
        settings = withSchedulerSizes(settings, *sizes);
    return settings;
}
