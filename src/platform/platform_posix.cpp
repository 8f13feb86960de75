// The POSIX side of the platform layer.

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#if defined(__linux__)
#include <sys/syscall.h>
#endif
#include <unistd.h>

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

void writeFully(int target, std::string_view text) {
    while (!text.empty()) {
        ssize_t n = ::write(target, text.data(), text.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        text.remove_prefix(static_cast<std::size_t>(n));
    }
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

InterruptSlots<char> unfinished;
InterruptErase progressLine;

constexpr int kInterruptions[] = {SIGINT, SIGTERM, SIGHUP};

extern "C" void removeUnfinishedAndEnd(int which) {
    unfinished.forEach([](const char* path) { (void)::unlink(path); });
    progressLine.erase([](const char* bytes, std::size_t count) { (void)!::write(STDERR_FILENO, bytes, count); });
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
    int handle;
    do handle = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    while (handle < 0 && errno == EINTR);
    if (handle < 0 && errno == EEXIST) return std::nullopt;
    if (handle < 0) return std::unexpected(fileError("open", shownAs, lastError()));
    return File{handle, std::string(shownAs)};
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
    if (::rename(source.c_str(), target.c_str()) != 0) return failed(lastError());
    return Claim::Done;
}

std::uint32_t nameTakenCode() { return EEXIST; }

bool heldByAnotherProgram(std::uint32_t) { return false; }  // opening a file never locks it against others here

void removeFile(std::string_view path) { (void)::unlink(std::string(path).c_str()); }

std::uint64_t processId() { return static_cast<std::uint64_t>(::getpid()); }

void removeOnInterrupt(std::string_view path) { unfinished.add(std::string(path).c_str(), path.size()); }

void keepOnInterrupt(std::string_view path) { unfinished.remove(std::string(path).c_str(), path.size()); }

void eraseOnInterrupt(std::size_t columns) { progressLine.columns.store(columns, std::memory_order_release); }

std::expected<void, Error> writeAll(File& file, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd(file), bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(fileError("write", file.path, lastError()));
        }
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

void writeStdout(std::string_view text) { writeFully(STDOUT_FILENO, text); }
void writeStderr(std::string_view text) { writeFully(STDERR_FILENO, text); }

bool stderrIsConsole() { return ::isatty(STDERR_FILENO) == 1; }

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

std::string localTimestamp() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%d%H%M%S", &local);
    return text;
}

void initProcess() {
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

}  // namespace platform
