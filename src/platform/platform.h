#pragma once

// The thin layer over the operating system. Nothing outside this folder knows which system it runs on.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"

namespace platform {

// An open file, owned: destroying it closes it quietly, which is all a file that was only read needs.
// An output is closed with closeFile instead, whose outcome says whether all its data arrived. `path`
// names the file in error texts, exactly as it was passed.
struct File {
    std::intptr_t handle = -1;
    std::string path;

    File() = default;
    File(std::intptr_t openHandle, std::string name) : handle(openHandle), path(std::move(name)) {}
    File(File&& other) noexcept : handle(std::exchange(other.handle, -1)), path(std::move(other.path)) {}
    File& operator=(File&& other) noexcept;
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    ~File();
};

// "OP PATH: DESCRIPTION", the one form of every file-system error.
Error fileError(std::string_view op, std::string_view path, std::uint32_t code);

// The same failure of a file operation, naming the file `path`; any other error as it is.
Error namedAs(const Error& error, std::string_view path);

// The system's own text for an error code, without trailing line breaks.
std::string describeError(std::uint32_t code);

// The error code the system uses for a file that does not exist (for tests that expect its text).
std::uint32_t fileNotFoundCode();

// Opens an existing file for reading. Error: "open PATH: ...".
std::expected<File, Error> openForReading(std::string_view path);

// Reads up to `capacity` bytes; 0 means end of file. Error: "read PATH: ...".
std::expected<std::size_t, Error> readSome(File& file, char* buffer, std::size_t capacity);

// Reads a whole file into memory. Errors: "open PATH: ..." or "read PATH: ...".
std::expected<std::string, Error> readWholeFile(std::string_view path);

// What became of a name that was to be claimed by a new file or a move: claimed, or taken already by a
// file, a folder or a link, which is left exactly as it was.
enum class Claim { Done, NameTaken };

// Creates a new file for reading and writing, with mode 0666, only where nothing holds the name yet; a
// link of that name is never followed. Nothing when the name is taken. Error texts name the file
// `shownAs` ("open SHOWNAS: ..."), which may differ from the path opened.
std::expected<std::optional<File>, Error> createNewFile(std::string_view path, std::string_view shownAs);

// Gives the closed file `from` the name `to` where nothing holds that name yet; a file, folder or link
// of that name is never replaced. Error: "rename SHOWNAS: ...".
std::expected<Claim, Error> moveToFreeName(std::string_view from, std::string_view to, std::string_view shownAs);

// The system's code for a name that is taken, for the failure of a run that found its names taken.
std::uint32_t nameTakenCode();

// Whether a failure's code says that another program holds the file open (on Windows a sharing or lock
// violation: a virus scanner, an indexer or a sync client that opened a fresh file). Such a failure of
// creating, moving or removing a file has been tried again for about two seconds before it is given.
bool heldByAnotherProgram(std::uint32_t code);

// Removes a file; a file that is not there is no failure, and nothing is reported.
void removeFile(std::string_view path);

// The process's own number, which makes names unique among the programs running at once.
std::uint64_t processId();

// Files that an interruption removes (SIGINT, SIGTERM, SIGHUP; on Windows Ctrl+C, Ctrl+Break and
// closing the console) before the process ends as the interruption would have ended it. A run holds
// at most kMostRemovedOnInterrupt such files at once; further ones are not removed on interruption.
inline constexpr std::size_t kMostRemovedOnInterrupt = 4;
void removeOnInterrupt(std::string_view path);
void keepOnInterrupt(std::string_view path);

// The line of `columns` columns that an interruption blanks out on standard error before the process ends
// (0: none), so that the progress line does not stay on the screen.
void eraseOnInterrupt(std::size_t columns);

// Writes all bytes or fails. Error: "write PATH: ...".
std::expected<void, Error> writeAll(File& file, std::string_view bytes);

// Closes the file; a closed file may be closed again, which does nothing. Error: "close PATH: ...".
std::expected<void, Error> closeFile(File& file);

// Each call is one write of the whole text; failures are ignored.
void writeStdout(std::string_view text);
void writeStderr(std::string_view text);

// Whether standard error goes to a terminal (on Windows: a console), where a person reads it.
bool stderrIsConsole();

// The width in columns of the terminal behind standard error; 0 when there is none or it cannot tell.
std::size_t consoleWidth();

// What erases the rest of a terminal's row from the cursor on, the last column included, which blanks
// cannot reach without wrapping: after a window was made narrower, a longer line's end may stand there.
// The terminal's own sequence on POSIX; nothing on Windows, whose console shows escape sequences as text
// unless asked to take them.
std::string_view eraseToRowEnd();

// The value of an environment variable as UTF-8, or nothing when it is not set.
std::optional<std::string> environmentValue(std::string_view name);

// The size of the file at `path` when it is a regular file; nothing for a pipe, a device, a directory or
// a path that cannot be examined. Never opens the file, so a pipe is left untouched.
std::optional<std::uint64_t> regularFileSize(std::string_view path);

// Local date and time to the second as 14 digits: YYYYMMDDhhmmss.
std::string localTimestamp();

// Prepares the process: standard streams in binary mode where the system has text modes, a closed pipe
// on standard output or standard error reported as a failed write instead of ending the process, and
// the removal of unfinished outputs when the process is interrupted.
void initProcess();

// Called as the process ends. When its console window is its own and closes with it (the program was
// started by a double-click), says in one line how the program is run and waits for Enter, so that the
// run's lines can be read. Does nothing when started from a shell or a script, or with a stream
// redirected, and on systems without console windows.
void keepConsoleWindowReadable();

// The process's arguments as UTF-8 words; argument zero is the program's name as typed.
std::vector<std::string> argumentList(int argc, char** argv);

}  // namespace platform
