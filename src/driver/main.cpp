#include <new>

#include "driver/driver.h"
#include "driver/last_lines.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
    platform::initProcess();
    int status = 1;
    try {
        status = runDriver(platform::argumentList(argc, argv));
    } catch (const std::bad_alloc&) {
        // The run had not yet read its configuration or its log: nothing exists to be removed.
        platform::writeStdout(kOutOfMemoryWhileStarting);
    }
    platform::keepConsoleWindowReadable();
    return status;
}
