#include "console/progress_display.h"

#include <chrono>

#include "console/progress_line.h"
#include "platform/platform.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kQuietStart = std::chrono::seconds(1);
constexpr auto kInterval = std::chrono::milliseconds(250);

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

}  // namespace

ProgressDisplay::ProgressDisplay(const RunProgress& progress, std::string logName, std::optional<std::uint64_t> logSize,
                                 std::size_t width)
    : progress_(progress),
      logName_(std::move(logName)),
      logSize_(logSize),
      width_(width > 1 ? width - 1 : 79),  // the last column would wrap on some consoles
      thread_([this] { run(); }) {}

ProgressDisplay::~ProgressDisplay() {
    {
        std::lock_guard guard(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
    if (shown_ > 0) platform::writeStderr(std::string(1, '\r').append(shown_, ' ').append(1, '\r'));
}

void ProgressDisplay::run() {
    const Clock::time_point start = Clock::now();
    Clock::time_point phaseStart = start;
    RunProgress::Phase phase = RunProgress::Phase::Reading;
    std::unique_lock lock(mutex_);
    auto stopped = [this] { return stopping_; };
    if (wake_.wait_for(lock, kQuietStart, stopped)) return;
    while (!stopping_) {
        ProgressSnapshot snapshot;
        snapshot.phase = progress_.phase.load(std::memory_order_relaxed);
        if (snapshot.phase != phase) {
            phase = snapshot.phase;
            phaseStart = Clock::now();
        }
        if (phase == RunProgress::Phase::Reading) {
            snapshot.done = progress_.logBytesRead.load(std::memory_order_relaxed);
            snapshot.total = logSize_;
        } else {
            snapshot.done = progress_.recordsWritten.load(std::memory_order_relaxed);
            snapshot.total = progress_.recordCount.load(std::memory_order_relaxed);
        }
        snapshot.seconds = secondsSince(phaseStart);
        const std::string line = progressText(snapshot, logName_, width_);
        // Blanks over what a longer earlier line left, then back to the line's end.
        const std::size_t blanks = shown_ > line.size() ? shown_ - line.size() : 0;
        platform::writeStderr(std::string(1, '\r').append(line).append(blanks, ' ').append(blanks, '\b'));
        shown_ = line.size();
        wake_.wait_for(lock, kInterval, stopped);
    }
}
