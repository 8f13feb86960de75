// The Windows side of the limits the system sets the process: its processors, its memory (a job object's).

#include <windows.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <optional>

#include "platform/platform.h"

namespace platform {
namespace {

// What Windows shows of the jobs a process runs in. Jobs nest (a CI runner's job around a container's
// around a test's), and every enclosing job's limits bind, but a process can query only its innermost
// job (a null handle): no call opens an outer one from inside. Two figures fold them all, and are taken
// as well: the processors the affinity lets the process run on (an outer job's affinity narrows it), and
// the memory it may still commit (GlobalMemoryStatusEx, which takes the jobs' commit limits into
// account). An outer job's CPU rate alone is not seen.
bool inJob() {
    BOOL inside = FALSE;
    return ::IsProcessInJob(::GetCurrentProcess(), nullptr, &inside) && inside;
}

// The innermost job's memory limit on a process or on the whole job, the smaller where both are set.
std::optional<std::uint64_t> innermostJobMemory() {
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION job{};
    if (!::QueryInformationJobObject(nullptr, JobObjectExtendedLimitInformation, &job, sizeof job, nullptr))
        return std::nullopt;
    const DWORD flags = job.BasicLimitInformation.LimitFlags;
    std::optional<std::uint64_t> least;
    if (flags & JOB_OBJECT_LIMIT_PROCESS_MEMORY) least = job.ProcessMemoryLimit;
    if (flags & JOB_OBJECT_LIMIT_JOB_MEMORY)
        least = std::min<std::uint64_t>(least.value_or(job.JobMemoryLimit), job.JobMemoryLimit);
    return least;
}

// What the process may still commit, every job's limit counted; nothing where the system does not say.
std::optional<std::uint64_t> committableMemory() {
    MEMORYSTATUSEX status{};
    status.dwLength = sizeof status;
    if (!::GlobalMemoryStatusEx(&status) || status.ullAvailPageFile == 0) return std::nullopt;
    return status.ullAvailPageFile;
}

// Whole processors a job's CPU rate allows (in hundredths of a percent of all of them), at least one.
std::optional<std::size_t> jobRateProcessors() {
    JOBOBJECT_CPU_RATE_CONTROL_INFORMATION rate{};
    if (!::QueryInformationJobObject(nullptr, JobObjectCpuRateControlInformation, &rate, sizeof rate, nullptr))
        return std::nullopt;
    const DWORD flags = rate.ControlFlags;
    if (!(flags & JOB_OBJECT_CPU_RATE_CONTROL_ENABLE) || !(flags & JOB_OBJECT_CPU_RATE_CONTROL_HARD_CAP))
        return std::nullopt;
    SYSTEM_INFO system{};
    ::GetSystemInfo(&system);
    const std::uint64_t all = system.dwNumberOfProcessors;
    const std::uint64_t share = std::uint64_t{rate.CpuRate} * all;  // in 1/10000 of one processor
    return static_cast<std::size_t>(std::max<std::uint64_t>((share + 9999) / 10000, 1));
}

}  // namespace

ProcessLimits processLimits() {
    ProcessLimits limits;
    DWORD_PTR process = 0, system = 0;
    if (::GetProcessAffinityMask(::GetCurrentProcess(), &process, &system) && process != 0)
        limits.processors = static_cast<std::size_t>(std::popcount(static_cast<std::uint64_t>(process)));
    // Outside a job the system's own limits apply, as they always have: nothing is taken from them.
    if (!inJob()) return limits;
    if (const auto rate = jobRateProcessors()) limits.processors = std::min(limits.processors.value_or(*rate), *rate);
    // A job's limit is on committed memory: an allocation past it fails, as under an address-space limit.
    std::optional<std::uint64_t> least = innermostJobMemory();
    if (const auto committable = committableMemory()) least = std::min(least.value_or(*committable), *committable);
    limits.addressSpaceBytes = least;
    return limits;
}

// A job object's limit already makes allocations past it fail.
void failAllocationsPast(std::uint64_t) {}

}  // namespace platform
