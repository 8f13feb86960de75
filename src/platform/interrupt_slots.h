#pragma once

// The files that an interruption removes, kept where a signal handler (or, on Windows, the console's
// control handler thread) can read them without taking a lock or allocating: the one state of the
// process that is not passed around, because a handler receives nothing but the signal.

#include <algorithm>
#include <atomic>
#include <cstddef>

#include "platform/platform.h"

namespace platform {

template <typename Char>
struct InterruptSlots {
    static constexpr std::size_t kLongestPath = 1024;
    std::atomic<bool> used[kMostRemovedOnInterrupt] = {};
    Char paths[kMostRemovedOnInterrupt][kLongestPath] = {};

    // `path` must end with a zero; paths too long for a slot are not kept.
    void add(const Char* path, std::size_t length) {
        if (length >= kLongestPath) return;
        for (std::size_t i = 0; i < kMostRemovedOnInterrupt; ++i) {
            if (used[i].load(std::memory_order_acquire)) continue;
            std::copy(path, path + length + 1, paths[i]);
            used[i].store(true, std::memory_order_release);
            return;
        }
    }

    void remove(const Char* path, std::size_t length) {
        for (std::size_t i = 0; i < kMostRemovedOnInterrupt; ++i) {
            if (used[i].load(std::memory_order_acquire) && std::equal(path, path + length + 1, paths[i]))
                used[i].store(false, std::memory_order_release);
        }
    }

    // Calls `removeOne` for each kept path; safe inside a signal handler.
    template <typename Remove>
    void forEach(Remove removeOne) {
        for (std::size_t i = 0; i < kMostRemovedOnInterrupt; ++i)
            if (used[i].load(std::memory_order_acquire)) removeOne(paths[i]);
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

}  // namespace platform
