// Preloaded into the program by the out-of-memory sweep (LD_PRELOAD). It numbers every allocation the
// program asks of the C library from the moment its main function starts (malloc, calloc, realloc and
// the aligned forms; operator new and the C library's own allocations come here too), whichever thread
// asks, and makes the N-th and every later one fail as exhausted memory does: a null pointer and ENOMEM.
// What the C++ runtime and the loader allocate before main is not counted and never fails, since nothing
// the program does could answer it.
//
// L2S_FAIL_ALLOCATIONS_FROM=N sets N (1: the first allocation fails); unset, nothing fails.
// L2S_FAIL_ALLOCATION_ONLY=N makes the N-th alone fail, and every other succeed.
// L2S_ALLOCATION_REPORT names a file that gets, at exit, the number of allocations asked for after main
// started, in decimal, on its first line; then, for each file opened for reading whose name is one of
// L2S_MARKED_OPENS (names separated by commas, such as "config.tml,traffic.log"), a line with its name and
// the number of allocations asked for before it was first opened: where each stage of the run begins.

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cerrno>
#include <charconv>
#include <cstddef>
#include <cstdlib>
#include <cstring>

extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* block, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
void __libc_free(void* block);
}

namespace {

std::atomic<bool> counting{false};
std::atomic<long long> asked{0};
long long failFrom = 0;  // 0: none fails
bool failOnlyThat = false;  // only the allocation failFrom fails
char reportPath[4096] = "";
char marked[1024] = "";  // L2S_MARKED_OPENS
constexpr int kMostMarks = 8;
char markNames[kMostMarks][256] = {};
long long markCounts[kMostMarks] = {};
std::atomic<int> marks{0};

// Whether this allocation is to fail; counts it when main has started.
bool refused() {
    if (!counting.load(std::memory_order_relaxed)) return false;
    const long long number = asked.fetch_add(1, std::memory_order_relaxed) + 1;
    if (failFrom == 0 || number < failFrom || (failOnlyThat && number != failFrom)) return false;
    errno = ENOMEM;
    return true;
}

void writeReport() {
    if (reportPath[0] == '\0') return;
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, asked.load()).ptr;
    *end = '\n';
    const int fd = ::open(reportPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return;
    [[maybe_unused]] ssize_t written = ::write(fd, digits, static_cast<std::size_t>(end + 1 - digits));
    for (int i = 0; i < std::min(marks.load(), kMostMarks); ++i) {
        written = ::write(fd, markNames[i], std::strlen(markNames[i]));
        digits[0] = ' ';
        char* last = std::to_chars(digits + 1, digits + sizeof digits - 1, markCounts[i]).ptr;
        *last = '\n';
        written = ::write(fd, digits, static_cast<std::size_t>(last + 1 - digits));
    }
    ::close(fd);
}

// The C library's opens, found before counting starts: looking a symbol up may allocate.
using OpenFunction = int (*)(const char*, int, ...);
OpenFunction nextOpen = nullptr, nextOpen64 = nullptr;

using MainFunction = int (*)(int, char**, char**);
MainFunction programMain = nullptr;

// The program's main, counted; the settings are read before it starts, without allocating.
int countedMain(int argc, char** argv, char** envp) {
    if (const char* from = std::getenv("L2S_FAIL_ALLOCATIONS_FROM"))
        std::from_chars(from, from + std::strlen(from), failFrom);
    if (const char* only = std::getenv("L2S_FAIL_ALLOCATION_ONLY")) {
        std::from_chars(only, only + std::strlen(only), failFrom);
        failOnlyThat = true;
    }
    if (const char* names = std::getenv("L2S_MARKED_OPENS"); names && std::strlen(names) < sizeof marked)
        std::strcpy(marked, names);
    if (const char* path = std::getenv("L2S_ALLOCATION_REPORT"); path && std::strlen(path) < sizeof reportPath)
        std::strcpy(reportPath, path);
    nextOpen = reinterpret_cast<OpenFunction>(dlsym(RTLD_NEXT, "open"));
    nextOpen64 = reinterpret_cast<OpenFunction>(dlsym(RTLD_NEXT, "open64"));
    std::atexit(writeReport);  // before counting: registering may allocate
    counting = true;
    return programMain(argc, argv, envp);
}

}  // namespace

extern "C" {

// The C library starts the program's main through here; the shim puts its counted main in between.
using StartMain = int (*)(MainFunction, int, char**, void (*)(), void (*)(), void (*)(), void*);
int __libc_start_main(MainFunction main, int argc, char** argv, void (*init)(), void (*fini)(),
                      void (*rtldFini)(), void* stackEnd) {
    programMain = main;
    auto next = reinterpret_cast<StartMain>(dlsym(RTLD_NEXT, "__libc_start_main"));
    return next(countedMain, argc, argv, init, fini, rtldFini, stackEnd);
}

// The opens of the marked files, counted once each: the program opens its files through these.
namespace {

bool isMarked(const char* path) {
    const char* name = std::strrchr(path, '/');
    name = name ? name + 1 : path;
    const std::size_t length = std::strlen(name);
    for (const char* at = marked; *at != '\0';) {
        const char* comma = std::strchr(at, ',');
        const std::size_t size = comma ? static_cast<std::size_t>(comma - at) : std::strlen(at);
        if (size == length && std::strncmp(at, name, size) == 0) return true;
        at += size + (comma ? 1 : 0);
    }
    return false;
}

void markOpen(const char* path) {
    if (!counting.load(std::memory_order_relaxed) || marked[0] == '\0' || !isMarked(path)) return;
    const char* name = std::strrchr(path, '/');
    name = name ? name + 1 : path;
    const int seen = marks.load();
    for (int i = 0; i < std::min(seen, kMostMarks); ++i)
        if (std::strcmp(markNames[i], name) == 0) return;
    const int slot = marks.fetch_add(1);
    if (slot >= kMostMarks || std::strlen(name) >= sizeof markNames[0]) return;
    markCounts[slot] = asked.load();
    std::strcpy(markNames[slot], name);
}

int openThrough(const char* symbol, const char* path, int flags, mode_t mode) {
    markOpen(path);
    return (std::strcmp(symbol, "open") == 0 ? nextOpen : nextOpen64)(path, flags, mode);
}

}  // namespace

int open(const char* path, int flags, ...) {
    va_list rest;
    va_start(rest, flags);
    const mode_t mode = (flags & (O_CREAT | O_TMPFILE)) ? va_arg(rest, mode_t) : 0;
    va_end(rest);
    return openThrough("open", path, flags, mode);
}

int open64(const char* path, int flags, ...) {
    va_list rest;
    va_start(rest, flags);
    const mode_t mode = (flags & (O_CREAT | O_TMPFILE)) ? va_arg(rest, mode_t) : 0;
    va_end(rest);
    return openThrough("open64", path, flags, mode);
}

void* malloc(std::size_t size) { return refused() ? nullptr : __libc_malloc(size); }
void* calloc(std::size_t count, std::size_t size) { return refused() ? nullptr : __libc_calloc(count, size); }
void* realloc(void* block, std::size_t size) { return refused() ? nullptr : __libc_realloc(block, size); }
void free(void* block) { __libc_free(block); }
void* memalign(std::size_t alignment, std::size_t size) {
    return refused() ? nullptr : __libc_memalign(alignment, size);
}
void* aligned_alloc(std::size_t alignment, std::size_t size) {
    return refused() ? nullptr : __libc_memalign(alignment, size);
}
int posix_memalign(void** result, std::size_t alignment, std::size_t size) {
    if (alignment < sizeof(void*) || (alignment & (alignment - 1)) != 0) return EINVAL;
    if (refused()) return ENOMEM;
    void* block = __libc_memalign(alignment, size);
    if (block == nullptr) return ENOMEM;
    *result = block;
    return 0;
}
void* valloc(std::size_t size) {
    return refused() ? nullptr : __libc_memalign(static_cast<std::size_t>(sysconf(_SC_PAGESIZE)), size);
}

}  // extern "C"
