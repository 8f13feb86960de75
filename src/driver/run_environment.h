#pragma once

// The run's settings from its command line, its environment and what the system lets it use: the thread
// count (-j, the variable, the processors) and the memory the work may hold (fitted to a memory limit).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/run_settings.h"
#include "platform/platform.h"

inline constexpr std::string_view kThreadsVariable = "LOG2SCENARIO_THREADS";

// For the tests that run the program itself: the scheduler's sizes in bytes, "BLOCK,FIRST,PIECE,BUDGET"
// (the log's blocks, a block's rows first looked at, then every piece, the rows held together), so that a
// small log takes every way of the rows. They change how fast a run is and the memory it holds, never
// what it writes. A value that is not four whole numbers from 1 up is ignored.
inline constexpr std::string_view kSchedulerSizesVariable = "LOG2SCENARIO_SCHEDULER_SIZES";

// The settings with the sizes `text` asks for, where it asks for four.
RunSettings withSchedulerSizes(RunSettings settings, std::string_view text);

// The thread count a setting asks for (decimal digits alone, from 1 to kMostThreads), or nothing when it
// asks for none that can be had: empty, 0, a sign, blanks, letters, a larger number.
std::optional<std::size_t> threadsAskedFor(std::string_view text);

// Whether a -j value asks for as many threads as the processors the run may use: 0, as zstd's -T0 does.
bool threadsAskForTheProcessors(std::string_view text);

// What standard error gets for a -j value that asks for no thread count: the fault, then the usage text
// of `programName`.
std::string threadsOptionFault(std::string_view value, std::string_view programName);

// The thread count from the environment variable kThreadsVariable (`setting`, null when it is not
// set) and the processors the process may run on (`cores`, 0 when unknown). A setting that asks for a
// count sets it; anything else is ignored, and the count is the processors, at most kDefaultThreadLimit
// and at least 1.
std::size_t threadCountFor(const char* setting, unsigned cores);

// What a run's memory is worked out from, measured on the benchmark's logs: the program, its libraries,
// the outputs' buffers and the configuration; each worker's block, stack and rows; and the share of a
// memory limit left unplanned, as room to spare.
inline constexpr std::uint64_t kRunBaseBytes = std::uint64_t{12} << 20;
inline constexpr std::uint64_t kWorkerBytes = std::uint64_t{4} << 20;
inline constexpr std::uint64_t kLeastRowBudgetBytes = std::uint64_t{1} << 20;

// The settings fitted to a memory limit of `limitBytes` (an address-space limit or a container's): the
// threads, each with its share of the rows' budget, in three quarters of it, and the budget no larger
// than what is left. At least one thread: a limit too small for it ends the run when memory runs out.
RunSettings fittedToMemory(RunSettings settings, std::uint64_t limitBytes);

// The memory past which allocations are made to fail under a container's limit of `limitBytes`, which
// would otherwise end the process without a word: the limit less what the program's own code and a
// margin hold.
std::uint64_t allocationCeilingFor(std::uint64_t limitBytes);

// What one thread with the least rows' budget plans for, as three quarters of a share.
inline constexpr std::uint64_t kLeastShareBytes = (kRunBaseBytes + kWorkerBytes + kLeastRowBudgetBytes) / 3 * 4;

// The part of a container's memory limit this run may plan for: what the container has free as the run
// starts (other runs in it hold the rest), at most its limit, shared evenly with the runs of this
// program in it now, but never less than kLeastShareBytes of what is free; nothing outside a limited
// container.
std::optional<std::uint64_t> containerShare(const platform::ProcessLimits& limits);

// The settings of a run with the thread count `threadsOption` (-j; empty: not given) and the variable's
// value `threadsVariable`, under the system's limits.
RunSettings runSettingsFor(std::string_view threadsOption, const std::optional<std::string>& threadsVariable,
                           const platform::ProcessLimits& limits);

// The settings of this run, from its -j value, the environment and the system. Under a container's memory
// limit it also makes allocations fail before the run's share of it is spent (allocationCeilingFor).
RunSettings runSettingsForThisRun(std::string_view threadsOption);
