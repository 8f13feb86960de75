#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "base/error.h"
#include "platform/platform.h"

// An output file with its buffer. It is written under a temporary name ("PREFIX.<pid>.partial") while the
// log is read, since its final name holds the time at which the log has been read, and takes the final
// name only once all of it is written and closed without an error, so that a final name never holds part
// of a run's output. An output destroyed before that, on any way out of the run, takes its temporary file
// with it; so does an interruption. Error texts name the temporary file until the output is committed:
// namedAs gives them the final name. Data reaches the file in large blocks, and every write is checked.
struct OutputFile {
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

// The temporary name of the output whose final name begins with `prefix`, for this process.
std::string partialNameFor(std::string_view prefix);

// Creates or empties the temporary file (mode 0666), then truncates it once more.
// Errors: "open PARTIAL: ..." and "truncate PARTIAL: ...".
std::expected<OutputFile, Error> createOutputFile(std::string_view prefix);

// Appends bytes: small pieces gather in the buffer, which is written out once it holds a block or more;
// a piece of a quarter block or more goes to the file as it is, after what the buffer holds.
std::expected<void, Error> writeOutput(OutputFile& out, std::string_view bytes);

// Writes out the buffer once it holds a block or more.
std::expected<void, Error> writeFullBlocks(OutputFile& out);

// Writes out whatever the buffer holds.
std::expected<void, Error> flushOutput(OutputFile& out);

// Writes out the buffer, closes the complete file and gives it the name `finalName`, replacing a file of
// that name. Errors, all naming `finalName`: "write ...", "close ..." and "rename ...", after which no
// file of it remains.
std::expected<void, Error> commitOutput(OutputFile& out, std::string_view finalName);
