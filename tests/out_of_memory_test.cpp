// Memory that runs out in the middle of a conversion: the run gives one error that says how far it got,
// and leaves no output behind, on any thread. Allocation fails on purpose here, through a replaced
// operator new: either every allocation larger than a limit (a line too long for the memory there is), or
// the allocation with a given number.

#include <gtest/gtest.h>

#include <atomic>
#include <algorithm>
#include <cstdlib>
#include <functional>
#include <new>
#include <regex>
#ifdef _WIN32
#include <malloc.h>
#endif

#include "conversion_run.h"
#include "deviceconfig/device_config.h"
#include "driver/last_lines.h"
#include "test_files.h"

namespace {

// Negative: no limit. Threads of the program allocate too, hence atomics.
std::atomic<long long> largestAllocation{-1};
std::atomic<long long> allocationsLeft{-1};  // the allocation after this many fails
std::atomic<long long> allocations{0};

void checkAllowed(std::size_t size) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    const long long largest = largestAllocation.load(std::memory_order_relaxed);
    if (largest >= 0 && static_cast<long long>(size) > largest) throw std::bad_alloc();
    if (allocationsLeft.load(std::memory_order_relaxed) >= 0 &&
        allocationsLeft.fetch_sub(1, std::memory_order_relaxed) == 0)
        throw std::bad_alloc();
}

void* allocate(std::size_t size) {
    checkAllowed(size);
    if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
    throw std::bad_alloc();
}

void* allocateAligned(std::size_t size, std::align_val_t alignment) {
    checkAllowed(size);
    const auto align = static_cast<std::size_t>(alignment);
#ifdef _WIN32
    if (void* block = _aligned_malloc(size == 0 ? 1 : size, align)) return block;
#else
    if (void* block = std::aligned_alloc(align, (std::max<std::size_t>(size, 1) + align - 1) / align * align))
        return block;
#endif
    throw std::bad_alloc();
}

void freeAligned(void* block) {
#ifdef _WIN32
    _aligned_free(block);
#else
    std::free(block);
#endif
}

const DeviceConfig kConfig{{"fw", {{"eth1", "10.0.0.1", "trust", "11"}, {"eth2", "10.0.0.2", "dmz", "12"}}}};

// Converts with the limits set for the conversion alone.
RunOutcome limited(long long largest, long long left, const std::string& path, const RunSettings& settings) {
    return convertInFreshFolder(path, &kConfig, settings, [&](const std::function<void()>& conversion) {
        largestAllocation = largest;
        allocationsLeft = left;
        conversion();
        largestAllocation = -1;
        allocationsLeft = -1;
    });
}

// A traffic entry; from 10.0.0.1, the firewall's own address, when `skipped`.
std::string trafficLine(int n, bool skipped = false, std::size_t ruleLength = 2) {
    std::string line;
    for (int field = 0; field < 65; ++field) {
        if (field > 0) line += ',';
        if (field == 3)
            line += "TRAFFIC";
        else if (field == 7)
            line += skipped ? "10.0.0.1" : "192.0.2.7";
        else if (field == 11)
            line.append(ruleLength, 'r');
        else
            line.append("v").append(std::to_string(n));
    }
    return line + "\n";
}

constexpr long long kLongestLine = 16 << 20;
const std::size_t kThreadCounts[] = {1, 3};

// The count is of traffic records alone: comments and entries of other kinds come between them.
TEST(OutOfMemory, ALineLongerThanMemoryAllowsSaysHowManyRecordsCameBefore) {
    std::string log;
    for (int n = 0; n < 20000; ++n) {
        log += trafficLine(n, n % 7 == 0);
        if (n % 5 == 0) log += "##,a comment\n";
        if (n % 3 == 0) log += std::regex_replace(trafficLine(n), std::regex("TRAFFIC"), "SYSTEM");
    }
    log += trafficLine(20000, false, std::size_t{64} << 20);
    TempDir dir;
    const std::string path = dir.write("traffic.log", log);
    for (std::size_t threads : kThreadCounts) {
        RunSettings settings;
        settings.threads = threads;
        const RunOutcome got = limited(kLongestLine, -1, path, settings);
        EXPECT_EQ(got.failure, "Out of memory while reading " + path + ": 20000 records read.") << threads;
        EXPECT_TRUE(got.names.empty()) << threads;
    }
}

TEST(OutOfMemory, AMalformedLineBeforeComesFirst) {
    std::string log;
    for (int n = 0; n < 5000; ++n) log += trafficLine(n);
    log += "a,b,c\n";
    for (int n = 0; n < 5000; ++n) log += trafficLine(n);
    log += trafficLine(10000, false, std::size_t{64} << 20);
    TempDir dir;
    const std::string path = dir.write("traffic.log", log);
    for (std::size_t threads : {1u, 2u, 3u, 8u})
        for (std::size_t block : {std::size_t{100}, std::size_t{1} << 20}) {
            RunSettings settings;
            settings.threads = threads;
            settings.logBlockBytes = block;
            const RunOutcome got = limited(kLongestLine, -1, path, settings);
            EXPECT_EQ(got.failure, "Unexpected a log format.") << threads << " threads, blocks of " << block;
            EXPECT_EQ(got.malformedNumber, 5001u) << threads << " threads, blocks of " << block;
            EXPECT_TRUE(got.names.empty()) << threads << " threads, blocks of " << block;
        }
}

// Whichever thread's allocation fails, the run fails: no cut scenario file is taken for a complete one.
TEST(OutOfMemory, AnAllocationFailingOnAnyThreadFailsTheRun) {
    std::string log;
    for (int n = 0; n < 20000; ++n) log += trafficLine(n, n % 3 == 0, static_cast<std::size_t>(n % 90));
    TempDir dir;
    const std::string path = dir.write("traffic.log", log);
    const std::regex message("Out of memory while reading " + std::regex_replace(path, std::regex("[.^$|()\\[\\]{}*+?\\\\]"), "\\$&") +
                             ": [0-9]+ records read\\.");
    for (std::size_t threads : kThreadCounts) {
        RunSettings settings;
        settings.threads = threads;
        settings.logBlockBytes = 64 << 10;
        const long long before = allocations;
        ASSERT_EQ(convertInFreshFolder(path, &kConfig, settings).failure, "");
        const long long whole = allocations - before;
        for (long long at : {whole / 4, whole / 2, whole - whole / 8}) {
            const RunOutcome got = limited(-1, at, path, settings);
            EXPECT_TRUE(std::regex_match(got.failure, message)) << threads << " threads, allocation " << at << ": " << got.failure;
            EXPECT_TRUE(got.names.empty()) << threads << " threads, allocation " << at;
        }
    }
}

TEST(OutOfMemory, LoadingTheConfigurationGivesOneFault) {
    TempDir dir;
    std::string text = "[device]\n";
    for (int n = 0; n < 2000; ++n)
        text.append("[[device.interface]]\nifname = 'port").append(std::to_string(n)).append("'\nip = '10.0.0.1'\n");
    // A name longer than any string kept without allocation.
    const std::string path = dir.write("the-configuration-of-the-firewall.tml", text);

    const long long before = allocations;
    ASSERT_TRUE(loadDeviceConfig(path).has_value());
    const long long whole = allocations - before;
    for (long long at : {whole / 2, whole / 10, 1LL}) {
        allocationsLeft = at;
        auto loaded = loadDeviceConfig(path);
        allocationsLeft = -1;
        ASSERT_FALSE(loaded.has_value()) << at;
        EXPECT_EQ(loaded.error().kind, ConfigFaultKind::OutOfMemory) << at;
        EXPECT_EQ(configFaultText(loaded.error()), "Out of memory while reading " + path + ".") << at;
    }
}

// The line for memory that ran out is made in room prepared before: it needs no allocation, however
// large the count and however often it is made.
TEST(OutOfMemory, TheLogsLineNeedsNoMemory) {
    const std::string log = "a log whose name is longer than any string kept without allocation.log";
    std::optional<LastLines> lines = prepareLastLines(log, "the-configuration-of-the-firewall.tml");
    ASSERT_TRUE(lines.has_value());
    std::string_view longest;
    allocationsLeft = 0;  // the next allocation fails, and every one after it succeeds again
    try {
        longest = logOutOfMemoryLine(*lines, UINT64_MAX);
    } catch (const std::bad_alloc&) {
        ADD_FAILURE() << "the line took memory";
    }
    allocationsLeft = -1;
    EXPECT_EQ(std::string(longest), "Out of memory while reading " + log + ": 18446744073709551615 records read.\n");
    EXPECT_EQ(std::string(logOutOfMemoryLine(*lines, 0)), "Out of memory while reading " + log + ": 0 records read.\n");
    EXPECT_EQ(lines->readingConfig, "Out of memory while reading the-configuration-of-the-firewall.tml.\n");
}

}  // namespace

// Every allocation of the test program passes through here, in every form whose block the forms of delete
// below release (a sanitizer checks that they match); only the tests above set a limit.
void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return allocate(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void* operator new(std::size_t size, std::align_val_t alignment) { return allocateAligned(size, alignment); }
void* operator new[](std::size_t size, std::align_val_t alignment) { return allocateAligned(size, alignment); }
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete(void* block, std::align_val_t) noexcept { freeAligned(block); }
void operator delete[](void* block, std::align_val_t) noexcept { freeAligned(block); }
void operator delete(void* block, std::size_t, std::align_val_t) noexcept { freeAligned(block); }
void operator delete[](void* block, std::size_t, std::align_val_t) noexcept { freeAligned(block); }
