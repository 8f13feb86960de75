#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/run_progress.h"
#include "platform/joined_threads.h"

// The bytes that draw `line` on the row that shows an earlier line of `shownColumns` columns, drawn when
// the terminal was `shownAtWidth` wide (0: none yet), on a terminal `width` columns wide: afterwards the row
// holds exactly `line`, and the cursor stands at its end.
std::string progressFrame(std::string_view line, std::size_t shownColumns, std::size_t shownAtWidth,
                          std::size_t width);

// The progress line of a long run on the console: nothing in the first second, then one line rewritten in
// place four times a second, as wide as the terminal is at that moment. Destroying the display erases
// the line, so the screen ends with the run's own messages. `done` counts the bytes of the log's file
// that are done, out of `logSize`. An output that fails while the log is still read is told at once, in
// full, on a line of its own above the progress line; a terminal that cannot rewrite a line
// (`drawsLine` false) gets that line alone.
struct ProgressDisplay {
    ProgressDisplay(const RunProgress& progress, const std::atomic<std::uint64_t>& done, std::string logName,
                    std::optional<std::uint64_t> logSize, std::size_t width, bool drawsLine = true);
    ProgressDisplay(const ProgressDisplay&) = delete;
    ProgressDisplay& operator=(const ProgressDisplay&) = delete;
    ~ProgressDisplay();

private:
    void run();
    void draw();
    void tellHeldFailure();

    const RunProgress& progress_;
    const std::atomic<std::uint64_t>& done_;
    std::string logName_;
    std::optional<std::uint64_t> logSize_;
    std::size_t assumedWidth_;  // when the terminal does not tell its width
    bool drawsLine_;
    bool deferredTold_ = false;
    std::uint64_t doneBefore_ = 0;  // when the display began to watch, for the speed
    std::chrono::steady_clock::time_point start_;
    std::size_t shown_ = 0;         // the columns of the line on the screen
    std::size_t shownAtWidth_ = 0;  // the terminal's width when it was drawn
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    JoinedThreads thread_;  // last: it starts once everything above is ready
};
