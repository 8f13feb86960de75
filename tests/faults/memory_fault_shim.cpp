// Preloaded into the program by the out-of-memory sweep (LD_PRELOAD). It numbers every allocation the
// program asks of the C library from the moment its main function starts (malloc, calloc, realloc and
// the aligned forms; operator new and the C library's own allocations come here too), whichever thread
// asks, and makes the N-th and every later one fail as exhausted memory does: a null pointer and ENOMEM.
// What the C++ runtime and the loader allocate before main is not counted and never fails, since nothing
// the program does could answer it.
//
// L2S_FAIL_ALLOCATIONS_FROM=N sets N (1: the first allocation fails); unset, nothing fails.
// L2S_ALLOCATION_REPORT names a file that gets, at exit, the number of allocations asked for after main
// started, in decimal.

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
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
char reportPath[4096] = "";

// Whether this allocation is to fail; counts it when main has started.
bool refused() {
    if (!counting.load(std::memory_order_relaxed)) return false;
    const long long number = asked.fetch_add(1, std::memory_order_relaxed) + 1;
    if (failFrom == 0 || number < failFrom) return false;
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
    [[maybe_unused]] const ssize_t written = ::write(fd, digits, static_cast<std::size_t>(end + 1 - digits));
    ::close(fd);
}

using MainFunction = int (*)(int, char**, char**);
MainFunction programMain = nullptr;

// The program's main, counted; the settings are read before it starts, without allocating.
int countedMain(int argc, char** argv, char** envp) {
    if (const char* from = std::getenv("L2S_FAIL_ALLOCATIONS_FROM"))
        std::from_chars(from, from + std::strlen(from), failFrom);
    if (const char* path = std::getenv("L2S_ALLOCATION_REPORT"); path && std::strlen(path) < sizeof reportPath)
        std::strcpy(reportPath, path);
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
