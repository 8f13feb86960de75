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
    auto doneIn = [this](RunProgress::Phase phase) {
        return phase == RunProgress::Phase::Reading ? progress_.logBytesRead.load(std::memory_order_relaxed)
                                                    : progress_.recordsWritten.load(std::memory_order_relaxed);
    };
    // The speed counts only what is done while the display watches: a display made after the writing
    // began must not count the rows written before it.
    RunProgress::Phase phase = progress_.phase.load(std::memory_order_relaxed);
    Clock::time_point phaseStart = Clock::now();
    std::uint64_t doneBefore = doneIn(phase);
    std::unique_lock lock(mutex_);
    auto stopped = [this] { return stopping_; };
    if (wake_.wait_for(lock, kQuietStart, stopped)) return;
    while (!stopping_) {
        ProgressSnapshot snapshot;
        snapshot.phase = progress_.phase.load(std::memory_order_relaxed);
        if (snapshot.phase != phase) {
            phase = snapshot.phase;
            phaseStart = Clock::now();
            doneBefore = doneIn(phase);
        }
        snapshot.done = doneIn(phase);
        snapshot.total = phase == RunProgress::Phase::Reading
                             ? logSize_
                             : std::optional<std::uint64_t>(progress_.recordCount.load(std::memory_order_relaxed));
        snapshot.seconds = secondsSince(phaseStart);
        snapshot.doneBefore = doneBefore;
        const std::string line = progressText(snapshot, logName_, width_);
        // Blanks over what a longer earlier line left, then back to the line's end.
        const std::size_t blanks = shown_ > line.size() ? shown_ - line.size() : 0;
        platform::writeStderr(std::string(1, '\r').append(line).append(blanks, ' ').append(blanks, '\b'));
        shown_ = line.size();
        wake_.wait_for(lock, kInterval, stopped);
    }
}
