#pragma once

// The files that an interruption removes, kept where a signal handler (or, on Windows, the console's
// control handler thread) can read them without allocating and without waiting on a lock that its own
// thread may hold: the one state of the process that is not passed around, because a handler receives
// nothing but the signal.

#include <algorithm>
#include <atomic>
#include <cstddef>

#include "platform/platform.h"

namespace platform {

// The names an interruption removes: a list linked through the names themselves, so that it holds any
// number of names of any length without memory of its own. The list is changed only under a flag that
// the handler takes too, and only by a thread whose interruptions are held: the handler, which runs on
// a thread that is not inside such a scope, waits at most for another thread's short change and never
// for its own thread, so it never sees a name half linked.
struct InterruptRegistry {
    std::atomic_flag changing = ATOMIC_FLAG_INIT;
    FileName* first = nullptr;

    void take() {
        while (changing.test_and_set(std::memory_order_acquire)) {
        }
    }
    void release() { changing.clear(std::memory_order_release); }

    void add(FileName& name) {
        take();
        if (!name.removedOnInterrupt) {
            name.nextRemoved = first;
            name.removedOnInterrupt = true;
            first = &name;
        }
        release();
    }

    void remove(FileName& name) {
        take();
        for (FileName** link = &first; *link != nullptr; link = &(*link)->nextRemoved) {
            if (*link != &name) continue;
            *link = name.nextRemoved;
            break;
        }
        name.nextRemoved = nullptr;
        name.removedOnInterrupt = false;
        release();
    }

    // Calls `removeOne` with each registered name's system form, and keeps the list taken: nothing is
    // registered after the process has begun to end. Safe inside a signal handler.
    template <typename Remove>
    void removeAllAndHold(Remove removeOne) {
        take();
        for (FileName* name = first; name != nullptr; name = name->nextRemoved) removeOne(name->system.c_str());
    }
};

// The progress line that an interruption erases before the process ends, so that the shell's prompt does
// not follow it on the same line: the columns to blank out, 0 when no line is shown.
struct InterruptErase {
    static constexpr std::size_t kMostColumns = 512;
    std::atomic<std::size_t> columns{0};

    // Calls `write(bytes, count)` with the bytes that erase the line; safe inside a signal handler.
    template <typename Write>
    void erase(Write write) {
        struct Line {
            char bytes[kMostColumns + 1];
        };
        static constexpr Line kLine = [] {
            Line line{};
            line.bytes[0] = '\r';
            for (std::size_t i = 1; i <= kMostColumns; ++i) line.bytes[i] = ' ';
            return line;
        }();
        const std::size_t count = std::min(columns.load(std::memory_order_acquire), kMostColumns);
        if (count == 0) return;
        write(kLine.bytes, count + 1);  // back to the line's start, blanks over it
        write(kLine.bytes, 1);          // and back again
    }
};

// The one registry and the one progress line of the process, which the handler of each system reads.
extern InterruptRegistry unfinishedOnInterrupt;
extern InterruptErase progressLineOnInterrupt;

}  // namespace platform
