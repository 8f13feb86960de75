#include "console/progress_display.h"

#include <algorithm>
#include <chrono>
#include <system_error>

#include "console/excerpt.h"
#include "console/progress_line.h"
#include "platform/platform.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kQuietStart = std::chrono::seconds(1);
constexpr auto kInterval = std::chrono::milliseconds(250);

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// The terminal's width now, read again at each refresh so that a window made narrower or wider is
// followed; `assumed` when the terminal does not tell.
std::size_t currentWidth(std::size_t assumed) {
    const std::size_t width = platform::consoleWidth();
    return width > 0 ? width : assumed;
}

// The columns the line may fill: the last column is left free, since some consoles wrap as soon as it
// is filled, and two more for the "^C" a terminal echoes where the line ends, so that an interruption
// never pushes the line onto a second row.
constexpr std::size_t kEchoedInterrupt = 2;
std::size_t lineRoom(std::size_t width) { return width > kEchoedInterrupt + 2 ? width - kEchoedInterrupt - 1 : 1; }

// Blanks out a line of `columns` columns, without memory of its own: the run may end for want of it.
void eraseLine(std::size_t columns) {
    constexpr std::string_view kBlanks = "\r                                                                ";
    platform::writeStderr(kBlanks.substr(0, std::min(columns, kBlanks.size() - 1) + 1));
    for (std::size_t done = kBlanks.size() - 1; done < columns; done += kBlanks.size() - 1)
        platform::writeStderr(kBlanks.substr(1, std::min(columns - done, kBlanks.size() - 1)));
    platform::writeStderr("\r");
}

// The whole reason an output failed while the log is still read, told at once.
std::string deferredOutputText(RunProgress::Deferred failure, std::uint32_t code) {
    const bool scenario = failure == RunProgress::Deferred::ScenarioFile;
    std::string text = scenario ? "The scenario file of this run cannot be written" : "The skip report of this run cannot be written";
    if (code != 0) text.append(": ").append(platform::describeError(code));
    text.append(scenario ? ". The log is still checked to its end, since a fault of the log would come first.\n"
                         : ". The scenario file is still written to its end.\n");
    return text;
}

}  // namespace

std::string progressFrame(std::string_view line, std::size_t shownColumns, std::size_t shownAtWidth,
                          std::size_t width) {
    // Blanks over what a longer earlier line left, then back to the line's end. After the window was
    // made narrower, the blanks stop short of its last column, which would wrap.
    const std::size_t columns = columnsOf(line);
    const std::size_t reach = std::min(shownColumns, width - 1);
    const std::size_t blanks = reach > columns ? reach - columns : 0;
    std::string draw = std::string(1, '\r').append(line).append(blanks, ' ');
    // After a narrowing, the longer line may still stand in the last column, where no blank reaches.
    if (width < shownAtWidth) draw.append(platform::eraseToRowEnd());
    return draw.append(blanks, '\b');
}

ProgressDisplay::ProgressDisplay(const RunProgress& progress, const std::atomic<std::uint64_t>& done,
                                 std::string logName, std::optional<std::uint64_t> logSize, std::size_t width,
                                 bool drawsLine)
    : progress_(progress),
      done_(done),
      logName_(std::move(logName)),
      logSize_(logSize),
      assumedWidth_(width),
      drawsLine_(drawsLine) {
    // Started with the interruptions held, which it inherits: an interruption comes to the main thread alone.
    platform::InterruptsBlocked blocked;
    const std::size_t started = thread_.start(1, [this](std::size_t) {
        try {
            run();
        } catch (...) {
            // A line that cannot be shown (memory, a failed write) is not worth the run: it stops alone.
        }
    });
    if (started == 0) throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
}

ProgressDisplay::~ProgressDisplay() {
    {
        std::lock_guard guard(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.joinAll();
    platform::eraseOnInterrupt(0);
    if (shown_ > 0) eraseLine(std::min(shown_, currentWidth(assumedWidth_) - 1));
}

void ProgressDisplay::run() {
    // The speed counts only what is done while the display watches.
    start_ = Clock::now();
    doneBefore_ = done_.load(std::memory_order_relaxed);
    std::unique_lock lock(mutex_);
    auto stopped = [this] { return stopping_; };
    while (!stopping_) {
        tellHeldFailure();
        if (drawsLine_ && Clock::now() - start_ >= kQuietStart) draw();
        wake_.wait_for(lock, kInterval, stopped);
    }
}

void ProgressDisplay::tellHeldFailure() {
    if (deferredTold_) return;
    const RunProgress::Deferred failure = progress_.deferred.load(std::memory_order_acquire);
    if (failure != RunProgress::Deferred::ScenarioFile && failure != RunProgress::Deferred::SkipReport) return;
    deferredTold_ = true;
    const std::string text = deferredOutputText(failure, progress_.deferredCode.load(std::memory_order_relaxed));
    // Above the progress line: the line is blanked, the text takes its row, the line comes back below.
    if (shown_ > 0) eraseLine(std::min(shown_, currentWidth(assumedWidth_) - 1));
    shown_ = 0;
    platform::writeStderr(text);
}

void ProgressDisplay::draw() {
    ProgressSnapshot snapshot;
    snapshot.done = done_.load(std::memory_order_relaxed);
    snapshot.total = logSize_;
    snapshot.rows = progress_.rows.load(std::memory_order_relaxed);
    snapshot.seconds = secondsSince(start_);
    snapshot.doneBefore = doneBefore_;
    snapshot.deferred = progress_.deferred.load(std::memory_order_relaxed);
    snapshot.waitingForSecond = progress_.waitingForSecond.load(std::memory_order_relaxed);
    snapshot.onlyChecking = progress_.onlyChecking.load(std::memory_order_relaxed);
    const std::size_t width = currentWidth(assumedWidth_);
    const std::string line = progressText(snapshot, logName_, lineRoom(width));
    const std::size_t columns = columnsOf(line);
    // An interruption blanks the widest of the two lines, and the "^C" echoed after this one.
    const std::size_t reach = std::min(shown_, width - 1);
    platform::eraseOnInterrupt(std::min(std::max(reach, columns + kEchoedInterrupt), width - 1));
    platform::writeStderr(progressFrame(line, shown_, shownAtWidth_, width));
    shownAtWidth_ = width;
    shown_ = columns;
}
