#pragma once

#include <cstddef>
#include <memory>
#include <new>
#include <vector>

#include "platform/platform.h"

// The stack of each thread the program starts. Every test, and the benchmark's logs plain, packed and
// fanning out, pass with stacks of 16 KiB (the least the system gives) in a debug build: this is 32
// times that, for sanitizers and what no test reaches. The system's default (8 MiB a thread on Linux)
// would make eight threads reserve more address space than the rest of the run together.
inline constexpr std::size_t kThreadStackBytes = std::size_t{512} << 10;

// Threads that are joined when this goes out of scope (std::thread cannot be given a stack size, and
// std::jthread is missing from some standard libraries the fuzz build uses).
class JoinedThreads {
public:
    JoinedThreads() = default;
    JoinedThreads(const JoinedThreads&) = delete;
    JoinedThreads& operator=(const JoinedThreads&) = delete;
    ~JoinedThreads() { joinAll(); }

    // Starts up to `count` threads running `work(n)`, n from 0; when the system refuses more, or memory
    // runs out for them, those already running are all there is. Gives how many run. `work` lives until
    // they are joined.
    template <typename Work>
    std::size_t start(std::size_t count, Work work) {
        try {
            auto shared = std::make_shared<Work>(std::move(work));
            threads_.reserve(threads_.size() + count);
            tasks_.reserve(tasks_.size() + count);
            for (std::size_t n = 0; n < count; ++n) {
                auto task = std::make_unique<Task>(Task{shared, n, &runTask<Work>});
                auto thread = platform::startThread(kThreadStackBytes, task->run, task.get());
                if (!thread) break;
                tasks_.push_back(std::move(task));
                threads_.push_back(*thread);
            }
        } catch (const std::bad_alloc&) {
        }
        return threads_.size();
    }

    void joinAll() {
        for (platform::Thread thread : threads_) platform::joinThread(thread);
        threads_.clear();
        tasks_.clear();
    }

private:
    struct Task {
        std::shared_ptr<void> work;
        std::size_t n;
        void (*run)(void*);
    };

    template <typename Work>
    static void runTask(void* task) {
        Task& what = *static_cast<Task*>(task);
        (*static_cast<Work*>(what.work.get()))(what.n);
    }

    std::vector<platform::Thread> threads_;
    std::vector<std::unique_ptr<Task>> tasks_;
};
