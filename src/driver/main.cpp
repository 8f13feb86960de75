#include "driver/driver.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
    platform::initProcess();
    const int status = runDriver(platform::argumentList(argc, argv));
    platform::keepConsoleWindowReadable();
    return status;
}
