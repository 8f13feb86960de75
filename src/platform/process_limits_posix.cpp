// The POSIX side of the limits the system sets the process: its processors, its memory.

#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace platform {

namespace {

constexpr std::size_t kMostSettingBytes = 64 << 10;

// A small file of the system's (a cgroup's setting) as text; empty when it cannot be read.
std::string smallFile(const std::string& path) {
    std::string text;
    const int handle = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (handle < 0) return text;
    text.reserve(kMostSettingBytes);  // once: the system's files come in reads of any size
    char bytes[4096];
    for (;;) {
        const ssize_t got = ::read(handle, bytes, std::min(sizeof bytes, kMostSettingBytes - text.size()));
        if (got <= 0) break;
        text.append(bytes, static_cast<std::size_t>(got));
    }
    ::close(handle);
    return text;
}

bool holds(std::string_view list, std::string_view item) {
    for (std::size_t at = 0; at <= list.size();) {
        const std::size_t end = std::min(list.find(',', at), list.size());
        if (list.substr(at, end - at) == item) return true;
        at = end + 1;
    }
    return false;
}

// Cuts `text` at each `separator` into `parts` (the rest of the text in the last one); gives how many.
// No memory is taken, so that what a run allocates does not depend on the system's files.
std::size_t cut(std::string_view text, char separator, std::span<std::string_view> parts) {
    std::size_t count = 0;
    while (count < parts.size()) {
        const std::size_t end = count + 1 == parts.size() ? text.size() : std::min(text.find(separator), text.size());
        parts[count++] = text.substr(0, end);
        if (end == text.size()) break;
        text.remove_prefix(end + 1);
    }
    return count;
}

// Calls `use` with each line of `text`.
template <typename Use>
void eachLine(std::string_view text, Use use) {
    while (!text.empty()) {
        const std::size_t end = std::min(text.find('\n'), text.size());
        use(text.substr(0, end));
        text.remove_prefix(std::min(end + 1, text.size()));
    }
}

std::optional<std::uint64_t> number(std::string_view text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.remove_suffix(1);
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return value;
}

// The folders of the cgroups this process belongs to, for one controller (`controller`; empty: the
// unified hierarchy of cgroup v2), each from the process's own up to its hierarchy's root as this
// system has it mounted.
std::vector<std::string> cgroupFolders(std::string_view controller) {
    std::string path;  // the process's cgroup in that hierarchy
    const std::string groups = smallFile("/proc/self/cgroup");
    eachLine(groups, [&](std::string_view line) {  // ID:CONTROLLERS:PATH
        std::string_view parts[3];
        if (cut(line, ':', parts) < 3) return;
        const bool wanted = controller.empty() ? parts[0] == "0" && parts[1].empty() : holds(parts[1], controller);
        if (wanted) path = parts[2];
    });
    if (path.empty()) return {};
    std::vector<std::string> folders;
    const std::string mounts = smallFile("/proc/self/mountinfo");
    eachLine(mounts,
             [&](std::string_view line) {  // ID PARENT DEV ROOT MOUNTPOINT OPTIONS ... - TYPE SOURCE SUPEROPTIONS
                 if (!folders.empty()) return;
                 const std::size_t dash = line.find(" - ");
                 if (dash == std::string_view::npos) return;
                 std::string_view fields[6], after[3];
                 if (cut(line.substr(0, dash), ' ', fields) < 5 || cut(line.substr(dash + 3), ' ', after) < 3) return;
                 const bool matches =
                     controller.empty() ? after[0] == "cgroup2" : after[0] == "cgroup" && holds(after[2], controller);
                 if (!matches) return;
                 std::string_view root = fields[3], inside = path;
                 if (root != "/") {
                     if (!inside.starts_with(root)) return;
                     inside.remove_prefix(root.size());
                 }
                 std::string folder = std::string(fields[4]) + std::string(inside);
                 while (!folder.empty() && folder.back() == '/') folder.pop_back();
                 for (;;) {
                     folders.push_back(folder);
                     if (folder.size() <= fields[4].size()) break;
                     folder.resize(folder.rfind('/'));
                 }
             });
    return folders;
}

// The least of a setting over a cgroup and the cgroups above it.
template <typename Read>
std::optional<std::uint64_t> leastOver(const std::vector<std::string>& folders, Read read) {
    std::optional<std::uint64_t> least;
    for (const std::string& folder : folders) {
        if (const std::optional<std::uint64_t> value = read(folder)) least = std::min(least.value_or(*value), *value);
    }
    return least;
}

constexpr std::uint64_t kNoLimit = std::uint64_t{1} << 60;  // what cgroup v1 shows for none

// The memory limit of one cgroup's folder, v2 (memory.max: "max" for none) or v1.
std::optional<std::uint64_t> memoryLimitOf(const std::string& folder, bool v2) {
    const auto value = number(smallFile(folder + (v2 ? "/memory.max" : "/memory.limit_in_bytes")));
    return value && *value < kNoLimit ? value : std::nullopt;
}

// The value of `key` among the "KEY VALUE" lines of a cgroup's memory.stat.
std::optional<std::uint64_t> statValue(std::string_view stat, std::string_view key) {
    std::optional<std::uint64_t> found;
    eachLine(stat, [&](std::string_view line) {
        std::string_view parts[2];
        if (cut(line, ' ', parts) == 2 && parts[0] == key) found = number(parts[1]);
    });
    return found;
}

// What a limited cgroup has free: its limit less what it holds, the page cache on the inactive list
// (which the system drops before it ends a process) counted as free, but for the pages not yet written
// back, which it cannot drop at once. Nothing without a limit.
std::optional<std::uint64_t> memoryFreeOf(const std::string& folder, bool v2) {
    const auto limit = memoryLimitOf(folder, v2);
    if (!limit) return std::nullopt;
    const auto used = number(smallFile(folder + (v2 ? "/memory.current" : "/memory.usage_in_bytes")));
    if (!used) return limit;
    // v1 counts the cgroups below in its "total_" lines; v2 counts them in every line.
    const std::string stat = smallFile(folder + "/memory.stat");
    const std::uint64_t inactive = statValue(stat, v2 ? "inactive_file" : "total_inactive_file").value_or(0);
    const std::uint64_t unwritten = statValue(stat, v2 ? "file_dirty" : "total_dirty").value_or(0) +
                                    statValue(stat, v2 ? "file_writeback" : "total_writeback").value_or(0);
    const std::uint64_t droppable = inactive > unwritten ? inactive - unwritten : 0;
    const std::uint64_t held = *used - std::min(*used, droppable);
    return *limit > held ? *limit - held : 0;
}

// The least of a memory reading over the cgroups of v2 and of v1 this process is in, and those above.
template <typename Read>
std::optional<std::uint64_t> leastOverCgroups(Read read) {
    auto v2 = leastOver(cgroupFolders(""), [&](const std::string& folder) { return read(folder, true); });
    auto v1 = leastOver(cgroupFolders("memory"), [&](const std::string& folder) { return read(folder, false); });
    if (v2 && v1) return std::min(*v2, *v1);
    return v2 ? v2 : v1;
}

// Whole processors a CPU quota allows, at least one.
std::optional<std::uint64_t> quotaProcessors(std::uint64_t quota, std::uint64_t period) {
    if (period == 0) return std::nullopt;
    return std::max<std::uint64_t>((quota + period - 1) / period, 1);
}

std::optional<std::uint64_t> cgroupProcessors() {
    auto v2 = leastOver(cgroupFolders(""), [](const std::string& folder) -> std::optional<std::uint64_t> {
        const std::string text = smallFile(folder + "/cpu.max");  // "max 100000" or "QUOTA PERIOD"
        std::string_view parts[2];
        if (cut(text, ' ', parts) != 2) return std::nullopt;
        const auto quota = number(parts[0]), period = number(parts[1]);
        return quota && period ? quotaProcessors(*quota, *period) : std::nullopt;
    });
    auto v1 = leastOver(cgroupFolders("cpu"), [](const std::string& folder) -> std::optional<std::uint64_t> {
        const auto quota = number(smallFile(folder + "/cpu.cfs_quota_us"));  // -1 for none: no number
        const auto period = number(smallFile(folder + "/cpu.cfs_period_us"));
        return quota && period ? quotaProcessors(*quota, *period) : std::nullopt;
    });
    if (v2 && v1) return std::min(*v2, *v1);
    return v2 ? v2 : v1;
}

std::optional<std::size_t> affinityProcessors() {
#if defined(__linux__)
    constexpr int kMostProcessors = 4096;
    cpu_set_t* set = CPU_ALLOC(kMostProcessors);
    if (set == nullptr) return std::nullopt;
    const std::size_t size = CPU_ALLOC_SIZE(kMostProcessors);
    CPU_ZERO_S(size, set);
    std::optional<std::size_t> count;
    if (::sched_getaffinity(0, size, set) == 0) count = static_cast<std::size_t>(CPU_COUNT_S(size, set));
    CPU_FREE(set);
    return count;
#else
    const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
    if (online <= 0) return std::nullopt;
    return static_cast<std::size_t>(online);
#endif
}

// The program file a process runs, as its link in /proc names it; empty when it cannot be read.
std::string executableOf(const std::string& process) {
    char target[4096];
    const ssize_t size = ::readlink(("/proc/" + process + "/exe").c_str(), target, sizeof target);
    return size > 0 && static_cast<std::size_t>(size) < sizeof target ? std::string(target, static_cast<std::size_t>(size))
                                                                     : std::string();
}

// How many processes in this process's own memory cgroup run this program, itself among them: runs
// started together see the same memory free, and share it.
std::size_t runsInOwnCgroup() {
    std::vector<std::string> folders = cgroupFolders("memory");
    if (folders.empty()) folders = cgroupFolders("");
    const std::string self = executableOf("self");
    if (folders.empty() || self.empty()) return 1;
    std::size_t runs = 0;
    eachLine(smallFile(folders.front() + "/cgroup.procs"),
             [&](std::string_view process) { runs += executableOf(std::string(process)) == self; });
    return std::max<std::size_t>(runs, 1);
}

std::optional<std::uint64_t> softLimit(int resource) {
    rlimit limit{};
    if (::getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return std::nullopt;
    return static_cast<std::uint64_t>(limit.rlim_cur);
}

}  // namespace

ProcessLimits processLimits() {
    ProcessLimits limits;
    limits.processors = affinityProcessors();
    if (const auto quota = cgroupProcessors())
        limits.processors = std::min<std::size_t>(limits.processors.value_or(*quota), *quota);
    const auto addressSpace = softLimit(RLIMIT_AS), data = softLimit(RLIMIT_DATA);
    if (addressSpace || data)
        limits.addressSpaceBytes = std::min(addressSpace.value_or(UINT64_MAX), data.value_or(UINT64_MAX));
#if defined(__linux__)
    limits.memoryBytes = leastOverCgroups(memoryLimitOf);
    limits.memoryFreeBytes = leastOverCgroups(memoryFreeOf);
    if (limits.memoryBytes) limits.runsSharingMemory = runsInOwnCgroup();
#endif
    return limits;
}

void failAllocationsPast(std::uint64_t bytes) {
    rlimit limit{};
    if (::getrlimit(RLIMIT_DATA, &limit) != 0) return;
    if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur <= bytes) return;
    limit.rlim_cur = static_cast<rlim_t>(bytes);
    (void)::setrlimit(RLIMIT_DATA, &limit);
}

}  // namespace platform
