#include "console/progress_display.h"

#include <algorithm>
#include <chrono>

#include "console/excerpt.h"
#include "console/progress_line.h"
#include "platform/platform.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kQuietStart = std::chrono::seconds(1);
constexpr auto kInterval = std::chrono::milliseconds(250);

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Blanks out a line of `columns` columns, without memory of its own: the run may end for want of it.
void eraseLine(std::size_t columns) {
    constexpr std::string_view kBlanks = "\r                                                                ";
    platform::writeStderr(kBlanks.substr(0, std::min(columns, kBlanks.size() - 1) + 1));
    for (std::size_t done = kBlanks.size() - 1; done < columns; done += kBlanks.size() - 1)
        platform::writeStderr(kBlanks.substr(1, std::min(columns - done, kBlanks.size() - 1)));
    platform::writeStderr("\r");
}

}  // namespace

ProgressDisplay::ProgressDisplay(const RunProgress& progress, std::string logName, std::optional<std::uint64_t> logSize,
                                 std::size_t width)
    : progress_(progress),
      logName_(std::move(logName)),
      logSize_(logSize),
      width_(width > 1 ? width - 1 : 79),  // the last column would wrap on some consoles
      thread_([this] {
          try {
              run();
          } catch (...) {
              // A line that cannot be shown (memory, a failed write) is not worth the run: it stops alone.
          }
      }) {}

ProgressDisplay::~ProgressDisplay() {
    {
        std::lock_guard guard(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
    platform::eraseOnInterrupt(0);
    if (shown_ > 0) eraseLine(shown_);
}

void ProgressDisplay::run() {
    // The speed counts only what is done while the display watches.
    const Clock::time_point start = Clock::now();
    const std::uint64_t doneBefore = progress_.logBytesDone.load(std::memory_order_relaxed);
    std::unique_lock lock(mutex_);
    auto stopped = [this] { return stopping_; };
    if (wake_.wait_for(lock, kQuietStart, stopped)) return;
    while (!stopping_) {
        ProgressSnapshot snapshot;
        snapshot.done = progress_.logBytesDone.load(std::memory_order_relaxed);
        snapshot.total = logSize_;
        snapshot.rows = progress_.rows.load(std::memory_order_relaxed);
        snapshot.seconds = secondsSince(start);
        snapshot.doneBefore = doneBefore;
        snapshot.held = progress_.held.load(std::memory_order_relaxed);
        const std::string line = progressText(snapshot, logName_, width_);
        // Blanks over what a longer earlier line left, then back to the line's end.
        const std::size_t columns = columnsOf(line);
        const std::size_t blanks = shown_ > columns ? shown_ - columns : 0;
        platform::eraseOnInterrupt(std::max(shown_, columns));
        platform::writeStderr(std::string(1, '\r').append(line).append(blanks, ' ').append(blanks, '\b'));
        shown_ = columns;
        wake_.wait_for(lock, kInterval, stopped);
    }
}
