// The POSIX side of the threads the program starts: pthreads, with a stack of the size asked for.

#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "platform/platform.h"

// Thread's id keeps the pthread_t as raw bytes, copied in and out with memcpy, so the handle must
// fit in it.
static_assert(sizeof(pthread_t) <= sizeof(std::uintptr_t), "a thread's handle fits its slot");

namespace platform {

namespace {

struct ThreadStart {
    void (*run)(void*);
    void* context;
};

// Copies the start out and frees it before running, so the heap block never lasts as long as the
// thread. startThread frees it itself only when no thread was made.
extern "C" void* runThread(void* start) {
    const ThreadStart what = *static_cast<ThreadStart*>(start);
    delete static_cast<ThreadStart*>(start);
    what.run(what.context);
    return nullptr;
}

}  // namespace

std::optional<Thread> startThread(std::size_t stackBytes, void (*run)(void*), void* context) {
    auto* start = new (std::nothrow) ThreadStart{run, context};
    if (start == nullptr) return std::nullopt;
    pthread_attr_t attributes;
    if (::pthread_attr_init(&attributes) != 0) {
        delete start;
        return std::nullopt;
    }
    const long page = ::sysconf(_SC_PAGESIZE);
    const std::size_t pageBytes = page > 0 ? static_cast<std::size_t>(page) : 4096;
    // The size is never below PTHREAD_STACK_MIN and is rounded up to whole pages. With 4096-byte
    // pages, a 20000-byte request above that minimum becomes 20480.
    std::size_t size = std::max(stackBytes, static_cast<std::size_t>(PTHREAD_STACK_MIN));
    size = (size + pageBytes - 1) / pageBytes * pageBytes;
    pthread_t thread;
    // The && skips pthread_create when the size is refused. The attributes are destroyed on both
    // paths.
    const bool started = ::pthread_attr_setstacksize(&attributes, size) == 0 &&
                         ::pthread_create(&thread, &attributes, runThread, start) == 0;
    ::pthread_attr_destroy(&attributes);
    if (!started) {
        delete start;
        return std::nullopt;
    }
    Thread made;
    std::memcpy(&made.id, &thread, sizeof thread);
    return made;
}

void joinThread(Thread thread) {
    pthread_t id;
    std::memcpy(&id, &thread.id, sizeof id);
    ::pthread_join(id, nullptr);
}

}  // namespace platform
