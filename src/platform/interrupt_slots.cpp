// What an interruption removes and erases, kept alike on every system: only the handler that reads
// it and the scope that holds it back differ (platform_posix.cpp, windows_interrupts.cpp).

#include "platform/interrupt_slots.h"

namespace platform {

InterruptRegistry unfinishedOnInterrupt;
InterruptErase progressLineOnInterrupt;

void removeOnInterrupt(FileName& name) {
    InterruptsBlocked blocked;
    unfinishedOnInterrupt.add(name);
}

void keepOnInterrupt(FileName& name) {
    InterruptsBlocked blocked;
    unfinishedOnInterrupt.remove(name);
}

void eraseOnInterrupt(std::size_t columns) {
    progressLineOnInterrupt.columns.store(columns, std::memory_order_release);
}

}  // namespace platform
