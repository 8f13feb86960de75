#include "driver/driver.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
    platform::initProcess();
    return runDriver(platform::argumentList(argc, argv));
}
