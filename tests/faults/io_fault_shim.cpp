// Preloaded into the program by the fault walk (LD_PRELOAD). It sees every open, read, truncate, write,
// close and rename of a file (descriptors 0 to 2 are left alone), numbers them from 1, and makes the one
// whose number is in L2S_FAULT_AT fail: EIO, or ENOSPC for a write. A failed close still releases the
// descriptor, as close does on Linux. At exit it writes to the file named by L2S_FAULT_REPORT one line
// per operation ("N OP PATH", with "FAILED" behind the one made to fail) and one line "OPEN PATH" per
// descriptor that was never closed. With L2S_PAUSE_AT, the operation of that number waits instead, after
// creating the file named by L2S_PAUSE_READY, until a signal ends the process: a test can interrupt a
// run at a known point.
//
// The moves that never replace (renameat2 with RENAME_NOREPLACE, and link, which stands in for it) count
// as "rename", like rename itself. With L2S_TAKEN_AT, the move of that number finds its name taken
// (EEXIST) and moves nothing: another program took the name a moment before. L2S_NO_NOREPLACE makes
// renameat2 refuse the flag (EINVAL) and L2S_NO_LINKS makes link refuse (EPERM), as file systems without
// them do; those refusals are not counted.

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Operation {
    const char* op;
    std::string path;
    bool failed;
};

struct State {
    long failAt = 0;
    long pauseAt = 0;
    long takenAt = 0;
    bool noNoReplace = false, noLinks = false;
    long count = 0;
    std::vector<Operation> operations;
    std::vector<std::string> openPaths;  // by descriptor; empty when not open
};

State& state() {
    static State* s = [] {
        auto* made = new State;  // never destroyed: other exit handlers may still close files
        if (const char* at = std::getenv("L2S_FAULT_AT")) made->failAt = std::strtol(at, nullptr, 10);
        if (const char* at = std::getenv("L2S_PAUSE_AT")) made->pauseAt = std::strtol(at, nullptr, 10);
        if (const char* at = std::getenv("L2S_TAKEN_AT")) made->takenAt = std::strtol(at, nullptr, 10);
        made->noNoReplace = std::getenv("L2S_NO_NOREPLACE") != nullptr;
        made->noLinks = std::getenv("L2S_NO_LINKS") != nullptr;
        return made;
    }();
    return *s;
}

template <typename F>
F next(const char* name) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

std::string pathOf(int fd) {
    State& s = state();
    return fd >= 0 && static_cast<std::size_t>(fd) < s.openPaths.size() ? s.openPaths[static_cast<std::size_t>(fd)]
                                                                        : "?";
}

void pauseForSignal() {
    if (const char* ready = std::getenv("L2S_PAUSE_READY")) {
        if (std::FILE* marker = std::fopen(ready, "w")) std::fclose(marker);
    }
    for (;;) ::pause();
}

// Counts one operation; true when it is the one to fail.
bool count(const char* op, const std::string& path) {
    State& s = state();
    if (s.count + 1 == s.pauseAt) pauseForSignal();
    const bool fail = ++s.count == s.failAt;
    s.operations.push_back({op, path, fail});
    return fail;
}

// Counts one move; -1 with errno set when it is to fail or to find its name taken, else 0.
int countMove(const char* from) {
    if (count("rename", from)) {
        errno = EIO;
        return -1;
    }
    if (state().count == state().takenAt) {
        errno = EEXIST;
        return -1;
    }
    return 0;
}

void opened(int fd, const char* path) {
    if (fd < 0) return;
    State& s = state();
    if (s.openPaths.size() <= static_cast<std::size_t>(fd)) s.openPaths.resize(static_cast<std::size_t>(fd) + 1);
    s.openPaths[static_cast<std::size_t>(fd)] = path;
}

bool watched(int fd) { return fd > 2; }

mode_t modeArgument(int flags, va_list args) {
    return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE ? static_cast<mode_t>(va_arg(args, int)) : 0;
}

// The open functions without and with a directory descriptor.
int openPath(const char* name, const char* path, int flags, mode_t mode) {
    if (count("open", path)) {
        errno = EIO;
        return -1;
    }
    int fd = next<int (*)(const char*, int, ...)>(name)(path, flags, mode);
    opened(fd, path);
    return fd;
}

int openAt(const char* name, int dirfd, const char* path, int flags, mode_t mode) {
    if (count("open", path)) {
        errno = EIO;
        return -1;
    }
    int fd = next<int (*)(int, const char*, int, ...)>(name)(dirfd, path, flags, mode);
    opened(fd, path);
    return fd;
}

struct Report {
    ~Report() {
        const char* file = std::getenv("L2S_FAULT_REPORT");
        if (file == nullptr) return;
        State& s = state();
        std::FILE* out = std::fopen(file, "w");
        if (out == nullptr) return;
        long n = 0;
        for (const Operation& o : s.operations)
            std::fprintf(out, "%ld %s %s%s\n", ++n, o.op, o.path.c_str(), o.failed ? " FAILED" : "");
        for (const std::string& path : s.openPaths)
            if (!path.empty()) std::fprintf(out, "OPEN %s\n", path.c_str());
        std::fclose(out);
    }
};
Report report;  // its destructor runs at exit, after the program's own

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
    if (watched(fd) && count("read", pathOf(fd))) {
        errno = EIO;
        return -1;
    }
    return next<ssize_t (*)(int, void*, size_t)>("read")(fd, buffer, size);
}

ssize_t write(int fd, const void* buffer, size_t size) {
    if (watched(fd) && count("write", pathOf(fd))) {
        errno = ENOSPC;
        return -1;
    }
    return next<ssize_t (*)(int, const void*, size_t)>("write")(fd, buffer, size);
}

int ftruncate(int fd, off_t length) {
    if (watched(fd) && count("truncate", pathOf(fd))) {
        errno = EIO;
        return -1;
    }
    return next<int (*)(int, off_t)>("ftruncate")(fd, length);
}

int ftruncate64(int fd, off_t length) {
    if (watched(fd) && count("truncate", pathOf(fd))) {
        errno = EIO;
        return -1;
    }
    return next<int (*)(int, off_t)>("ftruncate64")(fd, length);
}

int close(int fd) {
    if (!watched(fd)) return next<int (*)(int)>("close")(fd);
    const bool fail = count("close", pathOf(fd));
    const std::string path = pathOf(fd);
    int result = next<int (*)(int)>("close")(fd);
    if (result == 0 && static_cast<std::size_t>(fd) < state().openPaths.size())
        state().openPaths[static_cast<std::size_t>(fd)].clear();
    if (fail) {
        errno = EIO;
        return -1;
    }
    return result;
}

int rename(const char* from, const char* to) {
    if (countMove(from) != 0) return -1;
    return next<int (*)(const char*, const char*)>("rename")(from, to);
}

int renameat2(int fromDir, const char* from, int toDir, const char* to, unsigned flags) {
    if (state().noNoReplace && flags != 0) {
        errno = EINVAL;
        return -1;
    }
    if (countMove(from) != 0) return -1;
    return next<int (*)(int, const char*, int, const char*, unsigned)>("renameat2")(fromDir, from, toDir, to, flags);
}

int link(const char* from, const char* to) {
    if (state().noLinks) {
        errno = EPERM;
        return -1;
    }
    if (countMove(from) != 0) return -1;
    return next<int (*)(const char*, const char*)>("link")(from, to);
}

}  // extern "C"
