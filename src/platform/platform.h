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

// Told once when opening a file waits a second for data: a FIFO (named pipe) that no program writes yet.
struct WaitNotice {
    void (*tell)(void* context) = nullptr;
    void* context = nullptr;
};

// Opens an existing file for reading as openForReading does; a FIFO is opened once a program writes to it
// (or opens it to write and closes it again), and after a second without one `notice` is told.
std::expected<File, Error> openForReadingPatiently(std::string_view path, WaitNotice notice);

// Reads up to `capacity` bytes; 0 means end of file. Error: "read PATH: ...".
std::expected<std::size_t, Error> readSome(File& file, char* buffer, std::size_t capacity);

// Reads a whole file into memory. Errors: "open PATH: ..." or "read PATH: ..."; a file of more than
// `mostBytes` is refused with the system's code for a file too large (fileTooLargeCode): a regular file
// by its size before it is read, any other (a pipe, a device) once that much has been read. With a
// notice, the file is opened patiently (a FIFO without a writer is waited for, and the wait told).
std::expected<std::string, Error> readWholeFile(std::string_view path, std::uint64_t mostBytes = UINT64_MAX,
                                                WaitNotice notice = {});

// The error code the system uses for a file too large to be taken (EFBIG; ERROR_FILE_TOO_LARGE).
std::uint32_t fileTooLargeCode();

// What became of a name that was to be claimed by a new file or a move: claimed, or taken already by a
// file, a folder or a link, which is left exactly as it was.
enum class Claim { Done, NameTaken };

// The characters of a name in the form the system's file calls take (UTF-16 on Windows).
#if defined(_WIN32)
using SystemChar = wchar_t;
#else
using SystemChar = char;
#endif

// Whether no file name can hold a double quote (Windows), so that an argument that holds one was quoted
// by mistake; names with it are never opened there ("open PATH: ..." with the system's text for an invalid
// name).
#if defined(_WIN32)
inline constexpr bool kNamesNeverHoldQuotes = true;
#else
inline constexpr bool kNamesNeverHoldQuotes = false;
#endif

// A file's name, made once while memory is at hand, so that removing the file later (after a failure,
// or inside an interruption) needs none: `shown` as the user reads it, `system` zero-terminated in the
// form the system takes at any length. `nextRemoved` links the names an interruption removes; a name
// stays where it is while it is registered.
struct FileName {
    std::string shown;
    std::basic_string<SystemChar> system;
    FileName* nextRemoved = nullptr;
    bool removedOnInterrupt = false;
};

// The path of the file `name` in the folder `folder` (empty: the current folder), as the user can open
// it: joined by the system's separator unless the folder ends in one (on Windows a slash or a backslash,
// the one the folder's name uses last, a backslash where it has none; there a drive alone, "D:", names that
// drive's current folder and takes the name as it is).
std::string joinPath(std::string_view folder, std::string_view name);

// Whether `path` is a folder that exists. Error: "open PATH: ...", the system's text for a path that is
// missing or not a folder.
std::expected<void, Error> checkFolder(std::string_view path);

// The name `path`, ready for the calls below. Windows: a long path is made absolute against the current
// folder here, once.
FileName fileNameFor(std::string_view path);

// Creates a new file for reading and writing, with mode 0666, only where nothing holds the name yet; a
// link of that name is never followed. Nothing when the name is taken. Error texts name the file
// `shownAs` ("open SHOWNAS: ..."), which may differ from the path opened.
std::expected<std::optional<File>, Error> createNewFile(std::string_view path, std::string_view shownAs);

// Gives the closed file `from` the name `to` where nothing holds that name yet; a file, folder or link
// of that name is never replaced. Error: "rename SHOWNAS: ...".
std::expected<Claim, Error> moveToFreeName(std::string_view from, std::string_view to, std::string_view shownAs);

// The file an output is written to before it takes its final name, made so that a process that ends
// in any way, even killed, leaves as little as the system allows. Linux: an unnamed file in the folder of
// its name, which has no name until it takes its final one and vanishes with the process. Windows: a file
// under its temporary name, marked for removal when it is closed (so when the process ends), the mark
// cleared only for the move. Elsewhere, and where the file system has no unnamed files, a plain file
// under its temporary name (`named`), which the interruption removes and a killed process leaves.
struct TemporaryFile {
    File file;            // writes it
    File anchor;          // keeps it once `file` is closed, and gives it its final name: an unnamed file's
                          // (Linux), or a handle of its own on the marked file (Windows)
    bool named = false;   // the temporary name holds it
};

// How a temporary file may be made: unnamed where the system allows, or under its temporary name.
enum class TemporaryForm { UnnamedWherePossible, Named };

// Creates the temporary file `name` (mode 0666 before the umask), which for a named one must be free:
// nothing when it is taken. Error: "open NAME: ...". A named file is registered for removal on
// interruption before it can be interrupted.
std::expected<std::optional<TemporaryFile>, Error> createTemporaryFile(FileName& name, TemporaryForm form);

// Ends the writing: the file is complete once this succeeds. Closes `file` ("close NAME: ..."), on
// Windows after its data has been flushed to the disk ("write NAME: ..." when that fails); the anchor
// stays open for the move.
std::expected<void, Error> finishTemporaryFile(TemporaryFile& temporary);

// Gives the finished file the final name `to` where nothing holds that name yet, and registers it for
// removal on interruption, both with interruptions held. Error: "rename TO: ...".
std::expected<Claim, Error> claimFinalName(TemporaryFile& temporary, FileName& from, FileName& to);

// Why a file gives its final name back: to take another later, or to be dropped.
enum class Release { ToTakeAnother, ToDrop };

// Gives a file that has its final name `from` its temporary form again. A named file, and one that is
// to be dropped, takes the name `to` where nothing holds it (else NameTaken, and it keeps `from`), so
// that a removal that fails after it leaves no final name. An unnamed file that is to take another name,
// which it cannot once it had one, gives its bytes to a new unnamed file in the same folder after `from`
// is removed, so that nothing of it has a name while the run waits (`to` is used only where that
// removal fails). On an error the file is dropped, and `from` removed. Errors: "rename FROM: ...", or
// the open, read, write or close of the copy that failed, naming FROM.
std::expected<Claim, Error> releaseFinalName(TemporaryFile& temporary, FileName& from, FileName& to, Release why);

// The file keeps the final name it has: nothing removes it any more. Allocates nothing.
void keepTemporaryFile(TemporaryFile& temporary, FileName& name);

// Closes the file and removes it, under the name `current` when it has one. Allocates nothing.
void dropTemporaryFile(TemporaryFile& temporary, FileName* current);

// The system's code for a name that is taken, for the failure of a run that found its names taken.
std::uint32_t nameTakenCode();

// Whether nothing holds the path `path` now (no file, folder or link of that name): a look that saves a
// move bound to fail, never a promise, since another program may take the name the moment after.
bool nameIsFree(std::string_view path);

// Whether a failure's code says that the file system has no room left (a full disk, a used-up quota).
bool noRoomLeft(std::uint32_t code);

// Whether a failure's code says that another program holds the file open (on Windows a sharing or lock
// violation: a virus scanner, an indexer or a sync client that opened a fresh file). Such a failure of
// creating, moving or removing a file has been tried again for about two seconds before it is given.
bool heldByAnotherProgram(std::uint32_t code);

// Removes a file; a file that is not there is no failure, and nothing is reported. Allocates nothing.
void removeFile(const FileName& name);

// The process's own number, which makes names unique among the programs running at once.
std::uint64_t processId();

// Files that an interruption removes (SIGINT, SIGTERM, SIGHUP; on Windows Ctrl+C, Ctrl+Break and
// closing the console) before the process ends as the interruption would have ended it. Any number of
// names of any length; each stays registered until it is kept, and must not move meanwhile. Neither
// allocates.
void removeOnInterrupt(FileName& name);
void keepOnInterrupt(FileName& name);

// The interruptions held back while it lives: POSIX blocks SIGINT, SIGTERM and SIGHUP in the calling
// thread and restores the thread's mask at the end; Windows takes the lock that the console's control
// handler takes before it removes anything. A thread started inside it inherits the blocked signals
// (POSIX), so every thread the program starts is started inside one: an interruption then always comes
// to the main thread, never while it is inside one, and never between the steps one holds together
// (a move and the registration of its new name, the keeping of both outputs). Scopes may nest.
struct InterruptsBlocked {
    InterruptsBlocked();
    ~InterruptsBlocked();
    InterruptsBlocked(const InterruptsBlocked&) = delete;
    InterruptsBlocked& operator=(const InterruptsBlocked&) = delete;

private:
    alignas(8) unsigned char previous_[128];  // the thread's signal mask before (POSIX)
};

// The line of `columns` columns that an interruption blanks out on standard error before the process ends
// (0: none), so that the progress line does not stay on the screen.
void eraseOnInterrupt(std::size_t columns);

// Writes all bytes or fails. Error: "write PATH: ...".
std::expected<void, Error> writeAll(File& file, std::string_view bytes);

// Closes the file; a closed file may be closed again, which does nothing. Error: "close PATH: ...".
std::expected<void, Error> closeFile(File& file);

// How a write to a standard stream went. A reader that has gone (a closed pipe, as `| head` leaves) is
// told apart from any other failure (a full disk): a command-line tool then ends quietly.
enum class StreamWrite { Written, Failed, ReaderGone };

// The worse of two: a reader gone, then a failure, then written.
constexpr StreamWrite worseOf(StreamWrite a, StreamWrite b) { return a > b ? a : b; }

// Each call is one write of the whole text, or as much of it as the stream takes before it fails.
// Standard output's callers act on the outcome; standard error's is for people and may be ignored.
StreamWrite writeStdout(std::string_view text);
StreamWrite writeStderr(std::string_view text);

// Whether standard error goes to a terminal (on Windows: a console), where a person reads it.
bool stderrIsConsole();

// Whether standard input comes from a terminal (a console), where a person types it.
bool stdinIsConsole();

// The width in columns of the terminal behind standard error; 0 when there is none or it cannot tell.
std::size_t consoleWidth();

// What erases the rest of a terminal's row from the cursor on, the last column included, which blanks
// cannot reach without wrapping: after a window was made narrower, a longer line's end may stand there.
// The terminal's own sequence on POSIX and on a Windows console that takes escape sequences (Windows 10
// and later); nothing on an older console, which would show it as text.
std::string_view eraseToRowEnd();

// The value of an environment variable as UTF-8, or nothing when it is not set.
std::optional<std::string> environmentValue(std::string_view name);

// The size of the file at `path` when it is a regular file; nothing for a pipe, a device, a directory or
// a path that cannot be examined. Never opens the file, so a pipe is left untouched.
std::optional<std::uint64_t> regularFileSize(std::string_view path);

// Local date and time to the second as 14 digits: YYYYMMDDhhmmss.
std::string localTimestamp();

// A thread of the program's own. `id` is the system's handle of it while it runs.
struct Thread {
    std::uintptr_t id = 0;
};

// Starts `run(context)` on a new thread whose stack has room for `stackBytes` (rounded up to what the
// system takes); nothing when the system refuses the thread or the memory for it. Every thread started
// is joined once.
std::optional<Thread> startThread(std::size_t stackBytes, void (*run)(void*), void* context);
void joinThread(Thread thread);

// What the system lets this process use, where it tells: the processors it may run on (its affinity,
// less a CPU quota such as a cgroup's cpu.max or a job object's rate), and the memory it may have (an
// address-space or data limit, a cgroup's memory.max or memory.limit_in_bytes, a job object's limit).
struct ProcessLimits {
    std::optional<std::size_t> processors;
    std::optional<std::uint64_t> addressSpaceBytes;  // every mapping counts: RLIMIT_AS, RLIMIT_DATA
    std::optional<std::uint64_t> memoryBytes;        // what is resident counts: a container's limit
    // What that container has free now: its limit less what its processes hold, page cache that the
    // system can drop not counted (the least over the cgroups above too). Runs that share it share this.
    std::optional<std::uint64_t> memoryFreeBytes;
    // The runs of this program in that container now, this one among them, which share what is free.
    std::size_t runsSharingMemory = 1;
};
ProcessLimits processLimits();

// Makes allocations fail once the process holds `bytes` of memory of its own, so that a container's
// limit, which ends a process without a word, is met by memory running out instead; never raises a
// limit. Nothing where the system has no such limit.
void failAllocationsPast(std::uint64_t bytes);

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

// Standard input as a file of its own (a duplicate of the handle), named `shownAs` in error texts; read
// as bytes, without any translation of line ends. Error: "open SHOWNAS: ..." when there is none.
std::expected<File, Error> openStandardInput(std::string_view shownAs);

// Reads up to `capacity` bytes from `offset` of the file without moving a position that other reads
// share, so that several threads may read one file at once; 0 means the offset is at or past the end.
// Error: "read PATH: ...".
std::expected<std::size_t, Error> readSomeAt(const File& file, std::uint64_t offset, char* buffer, std::size_t capacity);

// Whether `path` names a folder: one opens like a file on some systems, and then reading fails with a
// text that does not say why ("Incorrect function." on Windows).
bool isFolder(std::string_view path);

// The size of the open file when it is a regular file; nothing for a pipe, a terminal or a device.
std::optional<std::uint64_t> regularFileSizeOf(const File& file);

// A handle of its own on the file that `file` has open, for one of several threads that read it at
// offsets at once, where the system needs one: on Windows, reads through one handle wait for each other,
// reads through handles of their own do not. Nothing where reads through one handle run at once (POSIX:
// pread), and where the new handle would have another file open (a log renamed since it was opened, on
// a system that looks its name up again). Error: "open PATH: ...".
std::expected<std::optional<File>, Error> reopenForReading(const File& file);

}  // namespace platform
