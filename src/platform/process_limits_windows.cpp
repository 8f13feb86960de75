// The Windows side of the limits the system sets the process: its processors, its memory (a job object's).

#include <windows.h>

#include <algorithm>
#include <bit>

#include "platform/platform.h"

namespace platform {
namespace {

// The job object the process runs in, with its limits, when it runs in one.
bool jobLimits(JOBOBJECT_EXTENDED_LIMIT_INFORMATION& limits) {
    BOOL inJob = FALSE;
    if (!::IsProcessInJob(::GetCurrentProcess(), nullptr, &inJob) || !inJob) return false;
    return ::QueryInformationJobObject(nullptr, JobObjectExtendedLimitInformation, &limits, sizeof limits, nullptr);
}

// Whole processors a job's CPU rate allows (in hundredths of a percent of all of them), at least one.
std::optional<std::size_t> jobRateProcessors() {
    BOOL inJob = FALSE;
    if (!::IsProcessInJob(::GetCurrentProcess(), nullptr, &inJob) || !inJob) return std::nullopt;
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
    if (const auto rate = jobRateProcessors()) limits.processors = std::min(limits.processors.value_or(*rate), *rate);
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION job{};
    if (jobLimits(job)) {
        const DWORD flags = job.BasicLimitInformation.LimitFlags;
        std::optional<std::uint64_t> least;
        if (flags & JOB_OBJECT_LIMIT_PROCESS_MEMORY) least = job.ProcessMemoryLimit;
        if (flags & JOB_OBJECT_LIMIT_JOB_MEMORY)
            least = std::min<std::uint64_t>(least.value_or(job.JobMemoryLimit), job.JobMemoryLimit);
        // A job's limit is on committed memory: an allocation past it fails, as under an address-space limit.
        limits.addressSpaceBytes = least;
    }
    return limits;
}

// A job object's limit already makes allocations past it fail.
void failAllocationsPast(std::uint64_t) {}

}  // namespace platform
