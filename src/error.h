#pragma once

#include <string>

// The failure of one step of a run. `text` is exactly what the user reads.
struct Error {
    std::string text;
};

// The failure when memory runs out: what the run was doing and how far it got, as one sentence.
inline Error outOfMemory(const std::string& doing, const std::string& howFar) {
    return Error{"Out of memory while " + doing + ": " + howFar + "."};
}

// The same, when there is nothing to count.
inline Error outOfMemory(const std::string& doing) { return Error{"Out of memory while " + doing + "."}; }
