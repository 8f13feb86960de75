#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "base/error.h"
#include "platform/platform.h"

// An output file with its buffer. It is written as a temporary file while the log is read, since its final
// name holds the time at which the log has been read, and takes a final name only once all of it is
// written without an error, so that a final name never holds part of a run's output. On Linux the
// temporary file has no name at all where the file system allows, so that a process killed outright
// leaves nothing; elsewhere it has the temporary name "PREFIX.<pid>.partial" (on Windows marked to go
// when the process ends). Neither name replaces anything: a named temporary file is created where its
// name is free, and a final name is taken only where it is free. An output destroyed before it is kept,
// on any way out of the run, takes its file with it, under whichever name it has; so does an
// interruption. Error texts name the temporary name, unnamed file or not, until the output has its
// final name: namedAs gives them the final name. Data reaches the file in large blocks, and every write
// is checked. The names are made once and stay where they are, for the removal that needs no memory.
struct OutputFile {
    std::string prefix;  // the folder and the beginning of the names, from which the temporary names come
    std::unique_ptr<platform::FileName> partialName;  // null once the output is kept or discarded
    std::unique_ptr<platform::FileName> finalName;    // the final name it has, until it is kept; null before
    platform::TemporaryFile temporary;
    std::string buffer;

    OutputFile() = default;
    OutputFile(OutputFile&& other) noexcept = default;
    OutputFile& operator=(OutputFile&&) = delete;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    ~OutputFile();
};

inline constexpr std::size_t kOutputBlockSize = std::size_t{1} << 20;

// Temporary names tried for one output before the run gives up: each is taken only by a file that an
// earlier process of the same number left, or by one made there on purpose.
inline constexpr int kMostPartialNames = 100;

// The temporary name of the output whose final name begins with `prefix`, for this process: "PREFIX.<pid>.partial"
// first, then "PREFIX.<pid>-2.partial" and so on.
std::string partialNameFor(std::string_view prefix, int attempt = 0);

// Creates the temporary file (mode 0666) in `folder` (empty: the current folder): unnamed where the
// system allows and `form` does, else under the first of its names that is free. Errors: "open FOLDER:
// ..." when the folder is missing or no folder, a text that keeps naming the folder; else "open
// PARTIAL: ...", naming the last name tried ("File exists" when every one was taken).
std::expected<OutputFile, Error> createOutputFile(
    std::string_view folder, std::string_view prefix,
    platform::TemporaryForm form = platform::TemporaryForm::UnnamedWherePossible);

// The temporary name of the output, by which its errors name it until it has its final name.
const std::string& temporaryName(const OutputFile& out);

// Appends bytes: small pieces gather in the buffer, which is written out once it holds a block or more;
// a piece of a quarter block or more goes to the file as it is, after what the buffer holds.
std::expected<void, Error> writeOutput(OutputFile& out, std::string_view bytes);

// Writes out the buffer once it holds a block or more.
std::expected<void, Error> writeFullBlocks(OutputFile& out);

// Writes out whatever the buffer holds.
std::expected<void, Error> flushOutput(OutputFile& out);

// Writes out the buffer and ends the writing, after which the file is complete. Errors: "write PARTIAL:
// ..." and "close PARTIAL: ...".
std::expected<void, Error> finishOutput(OutputFile& out);

// Gives the finished output the name `finalName` where that name is free, registered for removal on
// interruption at once; a name taken is left as it is. Error: "rename FINALNAME: ...".
std::expected<platform::Claim, Error> takeFinalName(OutputFile& out, std::string_view finalName);

// Gives an output that has its final name its temporary form again: to try another final name (unnamed
// again where it was), or to be discarded; else under the first of its temporary names that is free.
// Errors: "rename FINALNAME: ..." ("File exists" when every temporary name was taken), or the failure of
// copying it; the output is discarded then.
std::expected<void, Error> takeTemporaryNameAgain(OutputFile& out,
                                                  platform::Release why = platform::Release::ToTakeAnother);

// The output keeps the name it has: nothing removes it any more. Allocates nothing.
void keepOutput(OutputFile& out);

// Closes the output and removes its file, under whichever name it has, unless it was kept. Allocates
// nothing.
void discardOutput(OutputFile& out);
