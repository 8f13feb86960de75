#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "base/joined_threads.h"
#include "base/run_progress.h"

// The progress line of a long run on the console: nothing in the first second, then one line rewritten in
// place four times a second, as wide as the terminal is at that moment. Destroying the display erases
// the line, so the screen ends with the run's own messages. `done` counts the bytes of the log's file
// that are done, out of `logSize`.
struct ProgressDisplay {
    ProgressDisplay(const RunProgress& progress, const std::atomic<std::uint64_t>& done, std::string logName,
                    std::optional<std::uint64_t> logSize, std::size_t width);
    ProgressDisplay(const ProgressDisplay&) = delete;
    ProgressDisplay& operator=(const ProgressDisplay&) = delete;
    ~ProgressDisplay();

private:
    void run();

    const RunProgress& progress_;
    const std::atomic<std::uint64_t>& done_;
    std::string logName_;
    std::optional<std::uint64_t> logSize_;
    std::size_t assumedWidth_;  // when the terminal does not tell its width
    std::size_t shown_ = 0;         // the columns of the line on the screen
    std::size_t shownAtWidth_ = 0;  // the terminal's width when it was drawn
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    JoinedThreads thread_;  // last: it starts once everything above is ready
};
