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

}  // namespace platform
