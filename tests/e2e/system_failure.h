#pragma once

// What the system itself says about a file operation, asked directly and described with the system's
// own message function, so that the texts the end-to-end cases expect come from the system and not from
// the program's platform layer.

#include <optional>
#include <string>

// The description of the failure of `op` on `path`, or nothing when it succeeds:
//   open    opening an existing file for reading
//   read    the first read of it
//   create  creating it as an output file, or emptying it
//   rename  giving a new file the name `path`, replacing a file of that name
// The operations are made as the program makes them, so that the system fails them in the same way.
std::optional<std::string> systemFailure(const std::string& op, const std::string& path);

// The current folder as the system shows it (under Wine: a drive letter and backslashes).
std::string currentFolder();
