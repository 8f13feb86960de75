// The Windows side of the platform layer's interruptions (Ctrl+C, the console closed, the session
// ending): the handler that removes what interrupt_slots.cpp keeps, and the scopes that hold it back.

#include <windows.h>

#include <atomic>

#include "platform/interrupt_slots.h"
#include "platform/platform.h"
#include "platform/windows_shared.h"

namespace platform {
namespace {

// The lock of InterruptsBlocked, which the control handler takes too and never gives back.
// Initialised where it stays: a critical section may not be copied once initialised.
CRITICAL_SECTION& interruptLock() {
    struct Lock {
        CRITICAL_SECTION section;
        Lock() { ::InitializeCriticalSection(&section); }
    };
    static Lock lock;
    return lock.section;
}

}  // namespace

// Runs on a thread of its own while the program goes on, once the main thread is out of any step that
// holds interruptions back; the main thread stops at the next one. The temporary files go by themselves
// when the process ends and closes them; the final names taken are removed here (the outputs are open
// with FILE_SHARE_DELETE, so an open one can be deleted: it goes when the process ends).
BOOL WINAPI removeUnfinishedAndEnd(DWORD event) {
    switch (event) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
        case CTRL_CLOSE_EVENT:
        case CTRL_LOGOFF_EVENT:
        case CTRL_SHUTDOWN_EVENT:
            break;
        default:
            return FALSE;
    }
    ::EnterCriticalSection(&interruptLock());
    unfinishedOnInterrupt.removeAllAndHold([](const wchar_t* path) { (void)::DeleteFileW(path); });
    progressLineOnInterrupt.erase([](const char* bytes, std::size_t count) {
        DWORD written = 0;
        (void)::WriteFile(::GetStdHandle(STD_ERROR_HANDLE), bytes, static_cast<DWORD>(count), &written, nullptr);
    });
    // The status a console program ends with after Ctrl+C; at once, with no exit handler run while the
    // main thread goes on.
    ::TerminateProcess(::GetCurrentProcess(), static_cast<UINT>(STATUS_CONTROL_C_EXIT));
    return TRUE;
}

// A critical section may be entered again by the thread that holds it, so scopes nest.
InterruptsBlocked::InterruptsBlocked() : previous_{} { ::EnterCriticalSection(&interruptLock()); }

InterruptsBlocked::~InterruptsBlocked() { ::LeaveCriticalSection(&interruptLock()); }

}  // namespace platform
