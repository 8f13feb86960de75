#pragma once

#include <cstdint>
#include <string>
#include <utility>

// The failure of one step of a run. `text` is exactly what the user reads.
struct Error {
    std::string text;
    // A file operation's failure also keeps what failed and the system's code, so that its text can be
    // made again for another name of the file: an output is known by its final name only at the end.
    std::string operation;
    std::uint32_t systemCode = 0;

    Error() = default;
    explicit Error(std::string message) : text(std::move(message)) {}
    Error(std::string message, std::string failedOperation, std::uint32_t code)
        : text(std::move(message)), operation(std::move(failedOperation)), systemCode(code) {}
};

// The failure when memory runs out: what the run was doing, as one sentence. It takes memory itself: the
// run, once its memory has run out, makes its last line in room it prepared before.
inline Error outOfMemory(const std::string& doing) { return Error{"Out of memory while " + doing + "."}; }

// The failure when something the program does not expect goes wrong, such as a thread the system refuses
// while the run needs it.
inline Error unexpectedFailure(const std::string& doing, const std::string& what) {
    return Error{"Unexpected failure while " + doing + ": " + what + "."};
}
