#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "error.h"
#include "platform/platform.h"

// An output file with its buffer. Data reaches the file in large blocks; every write is checked, so a
// full disk is reported instead of leaving a short file behind.
struct OutputFile {
    platform::File file;
    std::string buffer;
};

inline constexpr std::size_t kOutputBlockSize = std::size_t{1} << 20;

// Creates or empties the file `name` (mode 0666), then truncates it once more. The file is closed again
// when truncating fails.
std::expected<OutputFile, Error> createOutputFile(std::string_view name);

// Writes out the buffer once it holds a block or more.
std::expected<void, Error> writeFullBlocks(OutputFile& out);

// Writes out whatever the buffer holds.
std::expected<void, Error> flushOutput(OutputFile& out);

// Closes the file; closing twice does nothing.
std::expected<void, Error> closeOutput(OutputFile& out);
