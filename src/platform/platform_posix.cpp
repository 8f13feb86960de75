// The POSIX side of the platform layer.

#include <fcntl.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#if defined(__linux__)
#include <sys/syscall.h>
#endif
#include <unistd.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/interrupt_slots.h"
#include "platform/platform.h"

// Logs of 2 GiB and more: the build asks for a 64-bit off_t on 32-bit systems too.
static_assert(sizeof(off_t) >= 8, "file offsets need 64 bits (_FILE_OFFSET_BITS=64)");

namespace platform {
namespace {

int fd(const File& file) { return static_cast<int>(file.handle); }

std::uint32_t lastError() { return static_cast<std::uint32_t>(errno); }

// SIGPIPE is ignored (initProcess), so a closed pipe is EPIPE here.
StreamWrite writeFully(int target, std::string_view text) {
    while (!text.empty()) {
        ssize_t n = ::write(target, text.data(), text.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EPIPE) return StreamWrite::ReaderGone;
        if (n <= 0) return StreamWrite::Failed;
        text.remove_prefix(static_cast<std::size_t>(n));
    }
    return StreamWrite::Written;
}

// rename with RENAME_NOREPLACE: 0, or -1 and errno (ENOSYS where the system has no such rename).
int renameWithoutReplacing(const char* from, const char* to) {
#if defined(__linux__) && defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 28))
    return ::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE);
#elif defined(__linux__) && defined(SYS_renameat2)
    constexpr unsigned kNoReplace = 1;  // RENAME_NOREPLACE, which an older C library does not name
    return static_cast<int>(::syscall(SYS_renameat2, AT_FDCWD, from, AT_FDCWD, to, kNoReplace));
#else
    (void)from;
    (void)to;
    errno = ENOSYS;
    return -1;
#endif
}

constexpr int kInterruptions[] = {SIGINT, SIGTERM, SIGHUP};

extern "C" void removeUnfinishedAndEnd(int which) {
    unfinishedOnInterrupt.removeAllAndHold([](const char* path) { (void)::unlink(path); });
    progressLineOnInterrupt.erase(
        [](const char* bytes, std::size_t count) { (void)!::write(STDERR_FILENO, bytes, count); });
    // End as the signal would have ended the process, so that the caller sees which it was.
    ::signal(which, SIG_DFL);
    ::raise(which);
}

}  // namespace

std::string describeError(std::uint32_t code) {
    std::string text = std::strerror(static_cast<int>(code));
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

std::uint32_t fileNotFoundCode() { return ENOENT; }

std::expected<File, Error> openForReading(std::string_view path) {
    std::string name(path);
    int handle;
    do handle = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    while (handle < 0 && errno == EINTR);
    if (handle < 0) return std::unexpected(fileError("open", path, lastError()));
    return File{handle, std::move(name)};
}

std::expected<std::size_t, Error> readSome(File& file, char* buffer, std::size_t capacity) {
    for (;;) {
        ssize_t n = ::read(fd(file), buffer, capacity);
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno != EINTR) return std::unexpected(fileError("read", file.path, lastError()));
    }
}

std::expected<std::optional<File>, Error> createNewFile(std::string_view path, std::string_view shownAs) {
    std::string name(path);
    File file{-1, std::string(shownAs)};  // made first: a file created always has its owner
    int handle;
    do handle = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    while (handle < 0 && errno == EINTR);
    if (handle < 0 && errno == EEXIST) return std::nullopt;
    if (handle < 0) return std::unexpected(fileError("open", shownAs, lastError()));
    file.handle = handle;
    return file;
}

std::expected<Claim, Error> moveToFreeName(std::string_view from, std::string_view to, std::string_view shownAs) {
    const std::string source(from), target(to);
    auto failed = [&](std::uint32_t code) { return std::unexpected(fileError("rename", shownAs, code)); };
    if (renameWithoutReplacing(source.c_str(), target.c_str()) == 0) return Claim::Done;
    if (errno == EEXIST) return Claim::NameTaken;
    if (errno != EINVAL && errno != ENOSYS) return failed(lastError());

    // The file system cannot refuse in a rename (EINVAL), or the system has no such rename (ENOSYS): a
    // second link refuses a taken name too, and the first one then goes.
    if (::link(source.c_str(), target.c_str()) == 0) {
        if (::unlink(source.c_str()) == 0) return Claim::Done;
        const std::uint32_t code = lastError();
        (void)::unlink(target.c_str());  // the file is not to be known by its new name when the move failed
        return failed(code);
    }
    if (errno == EEXIST) return Claim::NameTaken;
    if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS) return failed(lastError());

    // No links either (FAT, some network file systems): the name is looked at, then the file renamed. A
    // file that another program makes under that name in the moment between is replaced; nothing closer
    // is to be had there.
    struct stat info {};
    if (::lstat(target.c_str(), &info) == 0) return Claim::NameTaken;
    if (errno != ENOENT) return failed(lastError());
    if (::rename(source.c_str(), target.c_str()) == 0) return Claim::Done;
    // A folder made there in that moment refuses the file: that name is taken too.
    if (errno == EEXIST || errno == ENOTEMPTY || errno == EISDIR) return Claim::NameTaken;
    return failed(lastError());
}

std::string joinPath(std::string_view folder, std::string_view name) {
    std::string path(folder);
    if (!path.empty() && path.back() != '/') path.push_back('/');
    return path.append(name);
}

std::expected<void, Error> checkFolder(std::string_view path) {
    struct stat info {};
    if (::stat(std::string(path).c_str(), &info) != 0) return std::unexpected(fileError("open", path, lastError()));
    if (!S_ISDIR(info.st_mode)) return std::unexpected(fileError("open", path, ENOTDIR));
    return {};
}

FileName fileNameFor(std::string_view path) { return FileName{std::string(path), std::string(path)}; }

namespace {

// Closes without a word, and without building one: what was written is complete already, or is dropped.
void closeQuietly(File& file) {
    if (file.handle < 0) return;
    (void)::close(fd(file));
    file.handle = -1;
}

// An unnamed file in the folder of `name` with the descriptor that keeps it and names it; nothing where
// the file system has no unnamed files (EOPNOTSUPP, EISDIR, EINVAL) or /proc is missing, through which
// alone an unnamed file takes a name.
std::expected<std::optional<TemporaryFile>, Error> createUnnamedFile(const FileName& name) {
#if defined(__linux__) && defined(O_TMPFILE)
    const std::size_t slash = name.system.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : name.system.substr(0, slash + 1);
    int handle;
    do handle = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
    while (handle < 0 && errno == EINTR);
    if (handle < 0) {
        if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL) return std::nullopt;
        return std::unexpected(fileError("open", name.shown, lastError()));
    }
    TemporaryFile made{File{handle, name.shown}, {}, false};
    char through[32];
    std::snprintf(through, sizeof through, "/proc/self/fd/%d", handle);
    int anchor;
    do anchor = ::open(through, O_PATH | O_CLOEXEC);
    while (anchor < 0 && errno == EINTR);
    if (anchor < 0) {
        if (errno == ENOENT) return std::nullopt;
        return std::unexpected(fileError("open", name.shown, lastError()));
    }
    made.anchor = File{anchor, name.shown};
    return made;
#else
    (void)name;
    return std::nullopt;
#endif
}

}  // namespace

std::expected<std::optional<TemporaryFile>, Error> createTemporaryFile(FileName& name, TemporaryForm form) {
    if (form == TemporaryForm::UnnamedWherePossible) {
        auto unnamed = createUnnamedFile(name);
        if (!unnamed || *unnamed) return unnamed;
    }
    // Created and registered in one step: an interruption between would leave the file.
    InterruptsBlocked blocked;
    auto created = createNewFile(name.system, name.shown);
    if (!created) return std::unexpected(std::move(created.error()));
    if (!*created) return std::nullopt;
    removeOnInterrupt(name);
    return TemporaryFile{std::move(**created), {}, true};
}

std::expected<void, Error> finishTemporaryFile(TemporaryFile& temporary) { return closeFile(temporary.file); }

std::expected<Claim, Error> claimFinalName(TemporaryFile& temporary, FileName& from, FileName& to) {
    InterruptsBlocked blocked;
    if (temporary.named) {
        auto moved = moveToFreeName(from.system, to.system, to.shown);
        if (!moved || *moved == Claim::NameTaken) return moved;
        keepOnInterrupt(from);
        removeOnInterrupt(to);
        return Claim::Done;
    }
    char through[32];
    std::snprintf(through, sizeof through, "/proc/self/fd/%d", fd(temporary.anchor));
    if (::linkat(AT_FDCWD, through, AT_FDCWD, to.system.c_str(), AT_SYMLINK_FOLLOW) != 0) {
        if (errno == EEXIST) return Claim::NameTaken;
        return std::unexpected(fileError("rename", to.shown, lastError()));
    }
    removeOnInterrupt(to);
    return Claim::Done;
}

namespace {

// Moves the file that has the name `from` to the free temporary name `to`; an unnamed file that has a
// name is a named one from then on.
std::expected<Claim, Error> moveBackToTemporaryName(TemporaryFile& temporary, FileName& from, FileName& to) {
    InterruptsBlocked blocked;
    auto moved = moveToFreeName(from.system, to.system, from.shown);
    if (!moved || *moved == Claim::NameTaken) return moved;
    temporary.named = true;
    keepOnInterrupt(from);
    removeOnInterrupt(to);
    return Claim::Done;
}

// Copies what `from` holds from its start to `to`: inside the kernel where it can, else through a buffer.
std::expected<void, Error> copyWhole(File& from, File& to) {
#if defined(__linux__) && defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 27))
    for (;;) {
        const ssize_t n = ::copy_file_range(fd(from), nullptr, fd(to), nullptr, std::size_t{1} << 30, 0);
        if (n == 0) return {};
        if (n > 0 || errno == EINTR) continue;
        // A kernel or file system that cannot copy so: the rest goes through the buffer, from where this
        // left both files.
        if (errno == ENOSYS || errno == EXDEV || errno == EINVAL || errno == EOPNOTSUPP) break;
        return std::unexpected(fileError("write", to.path, lastError()));
    }
#endif
    char buffer[1 << 16];
    for (;;) {
        auto got = readSome(from, buffer, sizeof buffer);
        if (!got) return std::unexpected(std::move(got.error()));
        if (*got == 0) return {};
        if (auto written = writeAll(to, std::string_view(buffer, *got)); !written) return written;
    }
}

// The failure of a file that is to give its name back: the file goes, under that name too while it has it.
std::unexpected<Error> dropped(TemporaryFile& temporary, FileName* stillNamed, Error error) {
    dropTemporaryFile(temporary, stillNamed);
    return std::unexpected(std::move(error));
}

}  // namespace

std::expected<Claim, Error> releaseFinalName(TemporaryFile& temporary, FileName& from, FileName& to, Release why) {
    auto moveBack = [&]() -> std::expected<Claim, Error> {
        auto moved = moveBackToTemporaryName(temporary, from, to);
        if (!moved) return dropped(temporary, &from, std::move(moved.error()));
        return moved;
    };
    if (temporary.named || why == Release::ToDrop) return moveBack();
    // An unnamed file that had a name once cannot lose it and be named again: its bytes go to a new
    // unnamed file, and the name goes before they are copied, so that a run killed while it waits for
    // another second leaves nothing. Without unnamed files now, it takes its temporary name.
    auto copy = createUnnamedFile(from);
    if (!copy) return dropped(temporary, &from, std::move(copy.error()));
    if (!*copy) return moveBack();
    char through[32];
    std::snprintf(through, sizeof through, "/proc/self/fd/%d", fd(temporary.anchor));
    int handle;
    do handle = ::open(through, O_RDONLY | O_CLOEXEC);
    while (handle < 0 && errno == EINTR);
    if (handle < 0) return dropped(temporary, &from, fileError("open", from.shown, lastError()));
    File original{handle, from.shown};
    {
        InterruptsBlocked blocked;
        if (::unlink(from.system.c_str()) != 0) return moveBack();  // the name must go all the same
        keepOnInterrupt(from);
    }
    auto copied = copyWhole(original, (*copy)->file);
    if (copied) copied = closeFile((*copy)->file);
    if (!copied) return dropped(temporary, nullptr, std::move(copied.error()));
    closeQuietly(temporary.anchor);
    temporary = std::move(**copy);
    return Claim::Done;
}

void keepTemporaryFile(TemporaryFile& temporary, FileName& name) {
    keepOnInterrupt(name);
    closeQuietly(temporary.file);
    closeQuietly(temporary.anchor);  // the file has its name now
}

void dropTemporaryFile(TemporaryFile& temporary, FileName* current) {
    closeQuietly(temporary.file);
    closeQuietly(temporary.anchor);  // an unnamed file goes with it
    if (current == nullptr) return;
    removeFile(*current);
    keepOnInterrupt(*current);
}

std::uint32_t nameTakenCode() { return EEXIST; }
std::uint32_t fileTooLargeCode() { return EFBIG; }

bool heldByAnotherProgram(std::uint32_t) { return false; }  // opening a file never locks it against others here

bool nameIsFree(std::string_view path) {
    struct stat info {};
    return ::lstat(std::string(path).c_str(), &info) != 0 && errno == ENOENT;
}

bool noRoomLeft(std::uint32_t code) { return code == ENOSPC || code == EDQUOT; }

void removeFile(const FileName& name) { (void)::unlink(name.system.c_str()); }

std::uint64_t processId() { return static_cast<std::uint64_t>(::getpid()); }

InterruptsBlocked::InterruptsBlocked() {
    static_assert(sizeof(sigset_t) <= sizeof previous_ && alignof(sigset_t) <= 8);
    sigset_t interruptions;
    ::sigemptyset(&interruptions);
    for (int which : kInterruptions) ::sigaddset(&interruptions, which);
    ::pthread_sigmask(SIG_BLOCK, &interruptions, new (previous_) sigset_t);
}

InterruptsBlocked::~InterruptsBlocked() { ::pthread_sigmask(SIG_SETMASK, reinterpret_cast<sigset_t*>(previous_), nullptr); }

std::expected<void, Error> writeAll(File& file, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd(file), bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(fileError("write", file.path, lastError()));
        }
        // A write that takes nothing and reports nothing would be tried for ever.
        if (n == 0) return std::unexpected(fileError("write", file.path, EIO));
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

std::expected<void, Error> closeFile(File& file) {
    if (file.handle < 0) return {};
    int handle = fd(file);
    file.handle = -1;
    // After close fails with EINTR the descriptor is gone on Linux: never close twice.
    if (::close(handle) != 0 && errno != EINTR) return std::unexpected(fileError("close", file.path, lastError()));
    return {};
}

StreamWrite writeStdout(std::string_view text) { return writeFully(STDOUT_FILENO, text); }
StreamWrite writeStderr(std::string_view text) { return writeFully(STDERR_FILENO, text); }

bool stderrIsConsole() { return ::isatty(STDERR_FILENO) == 1; }

bool stdinIsConsole() { return ::isatty(STDIN_FILENO) == 1; }

std::string_view eraseToRowEnd() { return "\x1b[K"; }

std::size_t consoleWidth() {
    winsize size{};
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) != 0) return 0;
    return size.ws_col;
}

std::optional<std::string> environmentValue(std::string_view name) {
    const char* value = std::getenv(std::string(name).c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

std::optional<std::uint64_t> regularFileSize(std::string_view path) {
    struct stat info {};
    if (::stat(std::string(path).c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    return static_cast<std::uint64_t>(info.st_size);
}

bool isFolder(std::string_view path) {
    struct stat info {};
    return ::stat(std::string(path).c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::string localTimestamp() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%d%H%M%S", &local);
    return text;
}

void initProcess() {
#if defined(__GLIBC__)
    // Rows of a block that fans out are held in buffers of megabytes that come and go on every thread.
    // The C library would raise its threshold for mapping such buffers apart each time one is given back,
    // and then keep them in the heap of the thread that made them, where the heaps of eight threads hold
    // twice the memory the rows need; a fixed threshold gives each back to the system when it goes.
    ::mallopt(M_MMAP_THRESHOLD, 256 * 1024);
    // Each thread would get a heap of its own that reserves 64 MiB of address space, so that eight threads
    // need some 600 MiB of it where they use twenty: under an address-space limit, memory would run out
    // at random. The threads allocate little (their buffers are kept and the large ones mapped apart),
    // so they share one heap.
    ::mallopt(M_ARENA_MAX, 1);
#endif
    // A reader that has gone away makes writes fail with EPIPE, which the writers ignore, and a file-size
    // limit makes a write fail with EFBIG, which ends the run with its message and without the unfinished
    // output: neither ends the process where it stands.
    ::signal(SIGPIPE, SIG_IGN);
    ::signal(SIGXFSZ, SIG_IGN);
    struct sigaction action {};
    action.sa_handler = removeUnfinishedAndEnd;
    ::sigemptyset(&action.sa_mask);
    for (int which : kInterruptions) ::sigaddset(&action.sa_mask, which);  // one handler at a time
    for (int which : kInterruptions) {
        struct sigaction previous {};
        ::sigaction(which, nullptr, &previous);
        if (previous.sa_handler == SIG_IGN) continue;  // started to ignore it (nohup, a background job)
        ::sigaction(which, &action, nullptr);
    }
}

// A terminal here outlives the program that runs in it.
void keepConsoleWindowReadable() {}

std::vector<std::string> argumentList(int argc, char** argv) { return std::vector<std::string>(argv, argv + argc); }

namespace {

// A pipe holds 64 KiB by default: the program that writes into it then waits for every 64 KiB read, and
// each read gives no more. As much as an unprivileged process may ask for (1 MiB on Linux) lets the
// writer run ahead by a block's worth. Where the pipe stays as it was, it is only slower.
void widenPipe([[maybe_unused]] int handle) {
#ifdef F_SETPIPE_SZ
    struct stat info {};
    if (::fstat(handle, &info) != 0 || !S_ISFIFO(info.st_mode)) return;
    constexpr int kPipeBytes = 1 << 20;
    if (::fcntl(handle, F_GETPIPE_SZ) < kPipeBytes) ::fcntl(handle, F_SETPIPE_SZ, kPipeBytes);
#endif
}

}  // namespace

std::expected<File, Error> openStandardInput(std::string_view shownAs) {
    const int handle = ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0);
    if (handle < 0) return std::unexpected(fileError("open", shownAs, lastError()));
    widenPipe(handle);
    return File{handle, std::string(shownAs)};
}

std::expected<std::size_t, Error> readSomeAt(const File& file, std::uint64_t offset, char* buffer, std::size_t capacity) {
    for (;;) {
        ssize_t n = ::pread(fd(file), buffer, capacity, static_cast<off_t>(offset));
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno != EINTR) return std::unexpected(fileError("read", file.path, lastError()));
    }
}

// Reads through one descriptor with pread run at once.
std::expected<std::optional<File>, Error> reopenForReading(const File&) { return std::nullopt; }

std::optional<std::uint64_t> regularFileSizeOf(const File& file) {
    struct stat info {};
    if (::fstat(fd(file), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    return static_cast<std::uint64_t>(info.st_size);
}

}  // namespace platform
