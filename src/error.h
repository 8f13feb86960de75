#pragma once

#include <string>

// The failure of one step of a run. `text` is exactly what the user reads.
struct Error {
    std::string text;
};
