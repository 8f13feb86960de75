// Preloaded into the program by the tests of a log that changes while it is read (LD_PRELOAD). The read
// at an offset (pread) of the file named L2S_PAUSE_READ_OF (its last path component) that begins at byte
// L2S_PAUSE_AT_OFFSET (default 0) waits: the shim creates the file L2S_PAUSE_MARKER and lets the read go on once that
// file is removed (or after 30 s), so that a test can change the log at a known moment of the run. One read waits,
// once; every other call goes through as it is.

#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

std::atomic<bool> paused{false};

bool isTheLog(int fd) {
    const char* wanted = std::getenv("L2S_PAUSE_READ_OF");
    if (wanted == nullptr) return false;
    char link[64], target[PATH_MAX];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t size = ::readlink(link, target, sizeof target - 1);
    if (size <= 0) return false;
    target[size] = '\0';
    const char* name = std::strrchr(target, '/');
    return std::strcmp(name ? name + 1 : target, wanted) == 0;
}

void pauseAt(int fd, long long offset) {
    const char* marker = std::getenv("L2S_PAUSE_MARKER");
    const char* at = std::getenv("L2S_PAUSE_AT_OFFSET");
    if (marker == nullptr || offset != (at ? std::atoll(at) : 0) || paused.load() || !isTheLog(fd)) return;
    if (paused.exchange(true)) return;
    const int made = ::open(marker, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (made >= 0) ::close(made);
    for (int waited = 0; waited < 3000 && ::access(marker, F_OK) == 0; ++waited) {
        const timespec tenth{0, 10'000'000};
        ::nanosleep(&tenth, nullptr);
    }
}

using Pread = ssize_t (*)(int, void*, size_t, off_t);

}  // namespace

extern "C" {

ssize_t pread64(int fd, void* buffer, size_t count, off_t offset) {
    static const Pread next = reinterpret_cast<Pread>(dlsym(RTLD_NEXT, "pread64"));
    pauseAt(fd, offset);
    return next(fd, buffer, count, offset);
}

ssize_t pread(int fd, void* buffer, size_t count, off_t offset) {
    static const Pread next = reinterpret_cast<Pread>(dlsym(RTLD_NEXT, "pread"));
    pauseAt(fd, offset);
    return next(fd, buffer, count, offset);
}

}  // extern "C"
