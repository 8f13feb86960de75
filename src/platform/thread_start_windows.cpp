// The Windows side of the threads the program starts, with a stack of the size asked for.

#include <windows.h>

#include <new>

#include "platform/platform.h"

namespace platform {
namespace {

struct ThreadStart {
    void (*run)(void*);
    void* context;
};

// Copies the start out and frees it before running. startThread frees it only when CreateThread
// fails.
DWORD WINAPI runThread(LPVOID start) {
    const ThreadStart what = *static_cast<ThreadStart*>(start);
    delete static_cast<ThreadStart*>(start);
    what.run(what.context);
    return 0;
}

}  // namespace

std::optional<Thread> startThread(std::size_t stackBytes, void (*run)(void*), void* context) {
    auto* start = new (std::nothrow) ThreadStart{run, context};
    if (start == nullptr) return std::nullopt;
    // The flag makes stackBytes the stack's reserved size, not its initial commit.
    HANDLE thread = ::CreateThread(nullptr, stackBytes, runThread, start, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (thread == nullptr) {
        delete start;
        return std::nullopt;
    }
    return Thread{reinterpret_cast<std::uintptr_t>(thread)};
}

// Thread's id is the HANDLE itself. The handle is closed after the wait, so each thread is joined
// once.
void joinThread(Thread thread) {
    const HANDLE handle = reinterpret_cast<HANDLE>(thread.id);
    ::WaitForSingleObject(handle, INFINITE);
    ::CloseHandle(handle);
}

}  // namespace platform
