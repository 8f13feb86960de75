/*
 * Moving into a File closes its current handle quietly before taking another; destruction closes
 * quietly too.
 */
#include "platform/platform.h"

namespace platform {

File& File::operator=(File&& other) noexcept {
    if (this != &other) {
        (void)closeFile(*this);
        handle = std::exchange(other.handle, -1);
        path = std::move(other.path);
    }
    return *this;
}

File::~File() { (void)closeFile(*this); }

}  // namespace platform
