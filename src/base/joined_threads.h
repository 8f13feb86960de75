#pragma once

#include <cstddef>
#include <thread>
#include <vector>

// Threads that are joined when this goes out of scope (std::jthread, which is missing from some standard
// libraries the fuzz build uses).
class JoinedThreads {
public:
    JoinedThreads() = default;
    JoinedThreads(const JoinedThreads&) = delete;
    JoinedThreads& operator=(const JoinedThreads&) = delete;
    ~JoinedThreads() { joinAll(); }

    // Starts up to `count` threads running `work`; when the system refuses more, or memory runs out for
    // them, those already running are all there is. Gives how many run.
    template <typename Work>
    std::size_t start(std::size_t count, Work work) {
        try {
            threads_.reserve(threads_.size() + count);
            for (std::size_t n = 0; n < count; ++n) threads_.emplace_back(work, n);
        } catch (...) {
        }
        return threads_.size();
    }

    void joinAll() {
        for (std::thread& thread : threads_) thread.join();
        threads_.clear();
    }

private:
    std::vector<std::thread> threads_;
};
