// Linked into the fuzzers of the log reader and the conversion only. Their output buffers are a megabyte
// or more, fresh for every input; under AddressSanitizer each such block costs a poisoning of megabytes of
// shadow memory on allocation and release, which holds a fuzzer to a few inputs a second. Here blocks of
// a megabyte or more from the plain forms of operator new come straight from mmap and are kept for reuse
// after release; all smaller allocations still go through malloc, which AddressSanitizer watches as
// before. What is lost: an overrun past the end of such a block is not reported. The log's block
// buffers, which the line scan reads past their text, come from the aligned form, which is left to
// AddressSanitizer: an overrun there is seen.

#include <sanitizer/lsan_interface.h>
#include <sys/mman.h>

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace {

constexpr std::size_t kLarge = std::size_t{1} << 20;
constexpr std::size_t kSlots = 1024;

// The blocks handed out by mmap; a fuzz input never holds more than a handful at once.
struct LargeBlock {
    void* start = nullptr;
    std::size_t size = 0;
};
LargeBlock blocks[kSlots];
LargeBlock spares[8];                      // released blocks kept for the next input
std::atomic_flag busy = ATOMIC_FLAG_INIT;  // libFuzzer's watchdog thread allocates too
std::atomic<std::size_t> live{0};

struct Lock {
    Lock() {
        while (busy.test_and_set(std::memory_order_acquire)) {
        }
    }
    ~Lock() { busy.clear(std::memory_order_release); }
};

// Records a block as handed out; with the lock held. A block that finds no free slot is refused, as a
// full memory would refuse it.
void* handOut(void* block, std::size_t size) {
    for (LargeBlock& slot : blocks) {
        if (slot.start == nullptr) {
            slot = {block, size};
            live.fetch_add(1);
            // Pointers kept in such a block still count as references for the leak checker.
            __lsan_register_root_region(block, size);
            return block;
        }
    }
    munmap(block, size);
    return nullptr;
}

void* allocate(std::size_t size) {
    if (size < kLarge) return std::malloc(size == 0 ? 1 : size);
    {
        // Each input asks for blocks of the same sizes again: reuse them, and no page is mapped anew.
        Lock lock;
        for (LargeBlock& spare : spares) {
            if (spare.start != nullptr && spare.size == size) {
                void* block = spare.start;
                spare = {};
                return handOut(block, size);
            }
        }
    }
    void* block = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED) return nullptr;
    Lock lock;
    return handOut(block, size);
}

void release(void* p) {
    if (p == nullptr) return;
    if (live.load() != 0) {
        Lock lock;
        for (LargeBlock& slot : blocks) {
            if (slot.start == p) {
                __lsan_unregister_root_region(slot.start, slot.size);
                LargeBlock* keep = nullptr;
                for (LargeBlock& spare : spares)
                    if (spare.start == nullptr) keep = &spare;
                if (keep != nullptr)
                    *keep = slot;
                else
                    munmap(slot.start, slot.size);
                slot = {};
                live.fetch_sub(1);
                return;
            }
        }
    }
    std::free(p);
}

void* allocateOrThrow(std::size_t size) {
    if (void* p = allocate(size)) return p;
    throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t size) { return allocateOrThrow(size); }
void* operator new[](std::size_t size) { return allocateOrThrow(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { release(p); }
