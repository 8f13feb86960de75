#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "error.h"
#include "platform/platform.h"

// An output file with its buffer. It is written under a temporary name beside its final one
// ("NAME.<pid>.partial") and takes the final name only once all of it is written and closed without an
// error, so that a final name never holds part of a run's output. An output destroyed before that,
// on any way out of the run, takes its temporary file with it; so does an interruption.
// Error texts name the final name. Data reaches the file in large blocks, and every write is checked.
struct OutputFile {
    std::string name;         // the final name
    std::string partialName;  // empty once the file has its final name
    platform::File file;
    std::string buffer;

    OutputFile() = default;
    OutputFile(OutputFile&& other) noexcept;
    OutputFile& operator=(OutputFile&&) = delete;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    ~OutputFile();
};

inline constexpr std::size_t kOutputBlockSize = std::size_t{1} << 20;

// The temporary name of the output `name` for this process.
std::string partialNameFor(std::string_view name);

// Creates or empties the temporary file (mode 0666), then truncates it once more.
// Errors: "open NAME: ..." and "truncate NAME: ...".
std::expected<OutputFile, Error> createOutputFile(std::string_view name);

// Writes out the buffer once it holds a block or more.
std::expected<void, Error> writeFullBlocks(OutputFile& out);

// Writes out whatever the buffer holds.
std::expected<void, Error> flushOutput(OutputFile& out);

// Closes the complete file and gives it its final name, replacing a file of that name.
// Errors: "close NAME: ..." and "rename NAME: ...", after which no file of it remains.
std::expected<void, Error> commitOutput(OutputFile& out);
