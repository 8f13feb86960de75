// Preloaded into the program by the fault tests (LD_PRELOAD). It sees every open, read, truncate, write,
// close, rename and unlink of a file (descriptors 0 to 2 are left alone) and numbers the operations of
// each kind from 1, in the order they happen, whichever thread makes them.
//
// L2S_FAULTS lists the faults to inject, separated by commas, each OP:N:KIND, N being the number of the
// operation of kind OP or * for every one:
//   error  the operation fails: EIO, or ENOSPC for a write. A failed close still releases the
//          descriptor, as close does on Linux.
//   eintr  the operation is interrupted before it does anything and fails with EINTR; a close is made
//          and then reports EINTR, as Linux does.
//   short  a read or write moves only half the bytes asked for (at least one).
//   taken  a move finds its name taken (EEXIST) and moves nothing, as when another program took the
//          name a moment before.
//
// The moves that never replace (renameat2 with RENAME_NOREPLACE, and link, which stands in for it) count
// as "rename", like rename itself, and so does linkat, which gives an unnamed file its name. L2S_NO_NOREPLACE
// makes renameat2 refuse the flag (EINVAL), L2S_NO_LINKS makes link refuse (EPERM) and L2S_NO_TMPFILE
// makes an unnamed file refused (EOPNOTSUPP), as file systems without them do; those refusals are not
// counted. A copy inside the kernel (copy_file_range) counts as a "write" of the file it writes to;
// L2S_NO_COPY_RANGE makes it refused (ENOSYS, not counted), as an older kernel does.
//
// An unnamed file (O_TMPFILE) is known as "#unnamed-K", K counting them from 1 in the order they are
// made; a path "/proc/self/fd/N" as the file open as N; a file that linkat names is known by that name
// from then on.
//
// L2S_READ_FAILS_AT=OFFSET: a read at an offset (pread) stops short before byte OFFSET of the file, and
// one that begins at or after it fails with EIO, whichever thread reads and in whatever order: the file
// cannot be read past that byte. Reads at an offset count as "read", like read itself.
//
// L2S_PAUSE_AT=OP:PREFIX holds the first operation OP on a file whose name begins with PREFIX: it creates
// the file named by L2S_PAUSE_READY, then waits until a signal ends the process or, when L2S_PAUSE_GO is
// set, until the file it names exists, and then goes on. A test can so act on a run at a known point.
//
// At exit the shim writes to the file named by L2S_FAULT_REPORT one line per operation, in the order
// they happened: "OP<tab>N<tab>PATH<tab>KIND", KIND the fault injected into it or empty; then one line
// "OPEN<tab>PATH" per descriptor that was never closed.

#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iterator>
#include <mutex>
#include <string>

namespace {

// Counting must not allocate nor be interrupted while it holds the lock: the program's interruption
// handler removes files, and its unlink comes here from inside a signal handler. So the records live in
// fixed arrays made before the program starts, and signals wait while the lock is held.
constexpr const char* kOps[] = {"open", "read", "write", "truncate", "close", "rename", "unlink"};
constexpr std::size_t kOpKinds = sizeof kOps / sizeof kOps[0];
enum : std::size_t { kOpen, kRead, kWrite, kTruncate, kClose, kRename, kUnlink };
constexpr std::size_t kMostOperations = 8192, kMostFaults = 16, kMostDescriptors = 1024, kPathRoom = 512;

enum class Kind { none, error, eintr, shortened, taken };
constexpr const char* kKindNames[] = {"", "error", "eintr", "short", "taken"};

struct Fault {
    std::size_t op;
    long at;  // 0: every operation of that kind
    Kind kind;
};

struct Operation {
    std::size_t op;
    long number;
    Kind fault;
    char path[kPathRoom];
};

struct State {
    std::mutex lock;
    Fault faults[kMostFaults];
    std::size_t faultCount = 0;
    std::size_t pauseOp = kOpKinds;
    char pausePrefix[kPathRoom] = "";
    bool paused = false;
    long counts[kOpKinds] = {};
    Operation operations[kMostOperations];
    std::size_t operationCount = 0;
    char openPaths[kMostDescriptors][kPathRoom] = {};  // by descriptor; empty when not open
    bool noNoReplace = false, noLinks = false, noUnnamed = false, noCopyRange = false;
    int unnamedMade = 0;
    long long readFailsAt = -1;  // none
};

// The path cut to the room, always terminated (strncpy's warning at -O3 is about the cut it may make).
void copyPath(char (&to)[kPathRoom], const char* from) {
    std::size_t n = 0;
    while (n < kPathRoom - 1 && from[n] != '\0') ++n;
    std::memcpy(to, from, n);
    to[n] = '\0';
}

std::size_t opNumber(const std::string& name) {
    std::size_t op = 0;
    while (op < kOpKinds && name != kOps[op]) ++op;
    return op;
}

Kind kindNamed(const std::string& name) {
    for (std::size_t k = 1; k < std::size(kKindNames); ++k)
        if (name == kKindNames[k]) return static_cast<Kind>(k);
    return Kind::none;
}

void readFaults(State& s, const char* list) {
    std::string rest = list != nullptr ? list : "";
    while (!rest.empty() && s.faultCount < kMostFaults) {
        const std::size_t comma = rest.find(',');
        const std::string item = rest.substr(0, comma);
        rest = comma == std::string::npos ? "" : rest.substr(comma + 1);
        const std::size_t first = item.find(':'), second = item.rfind(':');
        if (first == std::string::npos || first == second) continue;
        const std::string number = item.substr(first + 1, second - first - 1);
        s.faults[s.faultCount++] = {opNumber(item.substr(0, first)),
                                    number == "*" ? 0 : std::strtol(number.c_str(), nullptr, 10),
                                    kindNamed(item.substr(second + 1))};
    }
}

State& state() {
    static State* s = [] {
        auto* made = new State;  // never destroyed: other exit handlers may still close files
        readFaults(*made, std::getenv("L2S_FAULTS"));
        made->noNoReplace = std::getenv("L2S_NO_NOREPLACE") != nullptr;
        made->noLinks = std::getenv("L2S_NO_LINKS") != nullptr;
        made->noUnnamed = std::getenv("L2S_NO_TMPFILE") != nullptr;
        made->noCopyRange = std::getenv("L2S_NO_COPY_RANGE") != nullptr;
        if (const char* at = std::getenv("L2S_READ_FAILS_AT")) made->readFailsAt = std::strtoll(at, nullptr, 10);
        if (const char* at = std::getenv("L2S_PAUSE_AT")) {
            const std::string pause = at;
            const std::size_t colon = pause.find(':');
            made->pauseOp = opNumber(pause.substr(0, colon));
            if (colon != std::string::npos) copyPath(made->pausePrefix, pause.substr(colon + 1).c_str());
        }
        return made;
    }();
    return *s;
}
// Made while the program loads, before any of its threads or signal handlers exist.
[[maybe_unused]] State& made = state();

template <typename F>
F next(const char* name) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

bool exists(const char* path) { return next<int (*)(const char*, int)>("access")(path, F_OK) == 0; }

void waitHere() {
    if (const char* ready = std::getenv("L2S_PAUSE_READY")) {
        if (std::FILE* marker = std::fopen(ready, "w")) std::fclose(marker);
    }
    const char* go = std::getenv("L2S_PAUSE_GO");
    const timespec tick{0, 2'000'000};
    while (go == nullptr || !exists(go)) ::nanosleep(&tick, nullptr);
}

const char* baseName(const char* path) {
    const char* slash = std::strrchr(path, '/');
    return slash != nullptr ? slash + 1 : path;
}

// The lock, with every signal held back on this thread while it is taken.
struct Held {
    sigset_t before;
    explicit Held(State& s) : state(s) {
        sigset_t all;
        sigfillset(&all);
        pthread_sigmask(SIG_BLOCK, &all, &before);
        state.lock.lock();
    }
    ~Held() {
        state.lock.unlock();
        pthread_sigmask(SIG_SETMASK, &before, nullptr);
    }
    State& state;
};

const char* pathOf(State& s, int fd) {
    return fd >= 0 && static_cast<std::size_t>(fd) < kMostDescriptors ? s.openPaths[fd] : "?";
}

// The file open as N when `path` is "/proc/self/fd/N", else -1.
int descriptorThrough(const char* path) {
    constexpr const char kThrough[] = "/proc/self/fd/";
    if (path == nullptr || std::strncmp(path, kThrough, sizeof kThrough - 1) != 0) return -1;
    return static_cast<int>(std::strtol(path + sizeof kThrough - 1, nullptr, 10));
}

bool isUnnamed(int flags) { return (flags & O_TMPFILE) == O_TMPFILE; }

// The name by which an open of `path` is known: an unnamed file by its number, a file reached through
// /proc/self/fd by the name of the file open there.
void labelFor(char (&label)[kPathRoom], const char* path, int flags) {
    State& s = state();
    Held hold(s);
    if (isUnnamed(flags)) {
        std::snprintf(label, kPathRoom, "#unnamed-%d", ++s.unnamedMade);
    } else if (const int through = descriptorThrough(path); through >= 0) {
        copyPath(label, pathOf(s, through));
    } else {
        copyPath(label, path);
    }
}

// Counts one operation on `path` (or on the file open as `fd`); gives the fault to inject into it.
Kind count(std::size_t op, const char* path, int fd = -1) {
    State& s = state();
    bool pause = false;
    Kind fault = Kind::none;
    {
        Held hold(s);
        const char* name = path != nullptr ? path : pathOf(s, fd);
        const long number = ++s.counts[op];
        for (std::size_t i = 0; i < s.faultCount; ++i)
            if (s.faults[i].op == op && (s.faults[i].at == 0 || s.faults[i].at == number)) fault = s.faults[i].kind;
        if (s.operationCount < kMostOperations) {
            Operation& o = s.operations[s.operationCount++];
            o.op = op, o.number = number, o.fault = fault;
            copyPath(o.path, name);
        }
        if (!s.paused && s.pauseOp == op &&
            std::strncmp(baseName(name), s.pausePrefix, std::strlen(s.pausePrefix)) == 0)
            pause = s.paused = true;
    }
    if (pause) waitHere();
    return fault;
}

void opened(int fd, const char* path) {
    if (fd < 0 || static_cast<std::size_t>(fd) >= kMostDescriptors) return;
    State& s = state();
    Held hold(s);
    copyPath(s.openPaths[fd], path);
}

void closed(int fd) {
    if (fd < 0 || static_cast<std::size_t>(fd) >= kMostDescriptors) return;
    State& s = state();
    Held hold(s);
    s.openPaths[fd][0] = '\0';
}

bool watched(int fd) { return fd > 2; }

// The result of an operation that failed with `code`.
int failWith(int code) {
    errno = code;
    return -1;
}

std::size_t shortened(std::size_t size) { return size > 1 ? size / 2 : size; }

mode_t modeArgument(int flags, va_list args) {
    return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE ? static_cast<mode_t>(va_arg(args, int)) : 0;
}

// The open functions without and with a directory descriptor.
int openPath(const char* name, const char* path, int flags, mode_t mode) {
    if (isUnnamed(flags) && state().noUnnamed) return failWith(EOPNOTSUPP);
    char label[kPathRoom];
    labelFor(label, path, flags);
    const Kind fault = count(kOpen, label);
    if (fault == Kind::error) return failWith(EIO);
    if (fault == Kind::eintr) return failWith(EINTR);
    int fd = next<int (*)(const char*, int, ...)>(name)(path, flags, mode);
    opened(fd, label);
    return fd;
}

int openAt(const char* name, int dirfd, const char* path, int flags, mode_t mode) {
    if (isUnnamed(flags) && state().noUnnamed) return failWith(EOPNOTSUPP);
    char label[kPathRoom];
    labelFor(label, path, flags);
    const Kind fault = count(kOpen, label);
    if (fault == Kind::error) return failWith(EIO);
    if (fault == Kind::eintr) return failWith(EINTR);
    int fd = next<int (*)(int, const char*, int, ...)>(name)(dirfd, path, flags, mode);
    opened(fd, label);
    return fd;
}

// Offset is off_t or, for the 64-bit call of a 32-bit system, off64_t.
template <typename Offset>
int truncateWith(const char* name, int fd, Offset length) {
    if (watched(fd) && count(kTruncate, nullptr, fd) == Kind::error) return failWith(EIO);
    return next<int (*)(int, Offset)>(name)(fd, length);
}

struct Report {
    ~Report() {
        const char* file = std::getenv("L2S_FAULT_REPORT");
        if (file == nullptr) return;
        State& s = state();
        Held hold(s);
        std::FILE* out = std::fopen(file, "w");
        if (out == nullptr) return;
        for (std::size_t i = 0; i < s.operationCount; ++i) {
            const Operation& o = s.operations[i];
            std::fprintf(out, "%s\t%ld\t%s\t%s\n", kOps[o.op], o.number, o.path, kKindNames[static_cast<int>(o.fault)]);
        }
        for (const char* path : s.openPaths)
            if (path[0] != '\0') std::fprintf(out, "OPEN\t%s\n", path);
        std::fclose(out);
    }
};
Report report;  // its destructor runs at exit, after the program's own

// A read at an offset, with the faults asked for.
template <typename Offset>
ssize_t readAt(const char* name, int fd, void* buffer, size_t size, Offset offset) {
    const Kind fault = watched(fd) ? count(kRead, nullptr, fd) : Kind::none;
    if (fault == Kind::error) return failWith(EIO);
    if (fault == Kind::eintr) return failWith(EINTR);
    if (fault == Kind::shortened) size = shortened(size);
    const long long failsAt = state().readFailsAt;
    if (watched(fd) && failsAt >= 0) {
        if (offset >= failsAt) return failWith(EIO);
        size = static_cast<size_t>(std::min<long long>(static_cast<long long>(size), failsAt - offset));
    }
    return next<ssize_t (*)(int, void*, size_t, Offset)>(name)(fd, buffer, size, offset);
}

}  // namespace

extern "C" {

int open(const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    mode_t mode = modeArgument(flags, args);
    va_end(args);
    return openPath("open", path, flags, mode);
}

int open64(const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    mode_t mode = modeArgument(flags, args);
    va_end(args);
    return openPath("open64", path, flags, mode);
}

int openat(int dirfd, const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    mode_t mode = modeArgument(flags, args);
    va_end(args);
    return openAt("openat", dirfd, path, flags, mode);
}

int openat64(int dirfd, const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    mode_t mode = modeArgument(flags, args);
    va_end(args);
    return openAt("openat64", dirfd, path, flags, mode);
}

ssize_t read(int fd, void* buffer, size_t size) {
    const Kind fault = watched(fd) ? count(kRead, nullptr, fd) : Kind::none;
    if (fault == Kind::error) return failWith(EIO);
    if (fault == Kind::eintr) return failWith(EINTR);
    return next<ssize_t (*)(int, void*, size_t)>("read")(fd, buffer, fault == Kind::shortened ? shortened(size) : size);
}

ssize_t pread(int fd, void* buffer, size_t size, off_t offset) { return readAt("pread", fd, buffer, size, offset); }

ssize_t pread64(int fd, void* buffer, size_t size, off64_t offset) {
    return readAt("pread64", fd, buffer, size, offset);
}

ssize_t write(int fd, const void* buffer, size_t size) {
    const Kind fault = watched(fd) ? count(kWrite, nullptr, fd) : Kind::none;
    if (fault == Kind::error) return failWith(ENOSPC);
    if (fault == Kind::eintr) return failWith(EINTR);
    return next<ssize_t (*)(int, const void*, size_t)>("write")(fd, buffer,
                                                                fault == Kind::shortened ? shortened(size) : size);
}

ssize_t copy_file_range(int from, off64_t* fromOffset, int to, off64_t* toOffset, size_t size, unsigned flags) {
    if (state().noCopyRange) return failWith(ENOSYS);
    const Kind fault = watched(to) ? count(kWrite, nullptr, to) : Kind::none;
    if (fault == Kind::error) return failWith(ENOSPC);
    if (fault == Kind::eintr) return failWith(EINTR);
    return next<ssize_t (*)(int, off64_t*, int, off64_t*, size_t, unsigned)>("copy_file_range")(
        from, fromOffset, to, toOffset, fault == Kind::shortened ? shortened(size) : size, flags);
}

int ftruncate(int fd, off_t length) { return truncateWith("ftruncate", fd, length); }

int ftruncate64(int fd, off64_t length) { return truncateWith("ftruncate64", fd, length); }

int close(int fd) {
    if (!watched(fd)) return next<int (*)(int)>("close")(fd);
    const Kind fault = count(kClose, nullptr, fd);
    int result = next<int (*)(int)>("close")(fd);
    if (result == 0) closed(fd);
    if (fault == Kind::error) return failWith(EIO);
    if (fault == Kind::eintr) return failWith(EINTR);
    return result;
}

// Counts one move; -1 with errno set when it is to fail or to find its name taken, else 0.
int countMove(const char* from) {
    const Kind fault = count(kRename, from);
    if (fault == Kind::error) return failWith(EIO);
    if (fault == Kind::taken) return failWith(EEXIST);
    return 0;
}

int rename(const char* from, const char* to) {
    if (countMove(from) != 0) return -1;
    return next<int (*)(const char*, const char*)>("rename")(from, to);
}

int renameat2(int fromDir, const char* from, int toDir, const char* to, unsigned flags) {
    if (state().noNoReplace && flags != 0) return failWith(EINVAL);
    if (countMove(from) != 0) return -1;
    return next<int (*)(int, const char*, int, const char*, unsigned)>("renameat2")(fromDir, from, toDir, to, flags);
}

int link(const char* from, const char* to) {
    if (state().noLinks) return failWith(EPERM);
    if (countMove(from) != 0) return -1;
    return next<int (*)(const char*, const char*)>("link")(from, to);
}

// Names an unnamed file through /proc/self/fd/N: a move of that file, which is known by its new name
// from then on.
int linkat(int fromDir, const char* from, int toDir, const char* to, int flags) {
    const int through = descriptorThrough(from);
    char label[kPathRoom];
    {
        State& s = state();
        Held hold(s);
        copyPath(label, through >= 0 ? pathOf(s, through) : from);
    }
    if (countMove(label) != 0) return -1;
    const int result = next<int (*)(int, const char*, int, const char*, int)>("linkat")(fromDir, from, toDir, to, flags);
    if (result == 0 && through >= 0) opened(through, to);
    return result;
}

// A removal that fails leaves the file where it is.
int unlink(const char* path) {
    if (count(kUnlink, path) == Kind::error) return failWith(EIO);
    return next<int (*)(const char*)>("unlink")(path);
}

int unlinkat(int dirfd, const char* path, int flags) {
    if (count(kUnlink, path) == Kind::error) return failWith(EIO);
    return next<int (*)(int, const char*, int)>("unlinkat")(dirfd, path, flags);
}

}  // extern "C"
