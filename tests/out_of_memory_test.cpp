// Memory that runs out in the middle of a stage: the stage gives one error that says how far it got,
// and leaves no output behind. Allocation fails on purpose here, through a replaced operator new.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <regex>

#include "deviceconfig/device_config.h"
#include "scenario/gen_scenario.h"
#include "test_files.h"
#include "trafficlog/log_reader.h"

namespace {

// Bytes that may still be allocated before allocation fails; negative: no limit. Threads of the program
// allocate too, hence atomics.
std::atomic<long long> allocationBudget{-1};
std::atomic<long long> allocatedInAll{0};

void* allocate(std::size_t size) {
    const auto bytes = static_cast<long long>(size);
    allocatedInAll.fetch_add(bytes, std::memory_order_relaxed);
    // An allocation larger than what is left fails; smaller ones later may still succeed, as memory given
    // back by the unwinding would let them.
    for (long long left = allocationBudget.load(std::memory_order_relaxed); left >= 0;) {
        if (left < bytes) throw std::bad_alloc();
        if (allocationBudget.compare_exchange_weak(left, left - bytes, std::memory_order_relaxed)) break;
    }
    if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
    throw std::bad_alloc();
}

// Runs `stage` with `budget` bytes to allocate from.
template <typename Stage>
auto withBudget(long long budget, Stage stage) {
    allocationBudget = budget;
    auto result = stage();
    allocationBudget = -1;
    return result;
}

// A traffic entry from 10.0.0.1, the firewall's own address in the tests' configuration.
std::string trafficLine(int n) {
    std::string line;
    for (int field = 0; field < 65; ++field) {
        if (field > 0) line += ',';
        if (field == 3)
            line += "TRAFFIC";
        else if (field == 7)
            line += "10.0.0.1";
        else
            line.append("v").append(std::to_string(n));  // not "v" + ...: GCC 12 -O3 warns falsely (-Wrestrict)
    }
    return line + "\n";
}

struct CurrentDirectory {
    std::filesystem::path previous = std::filesystem::current_path();
    explicit CurrentDirectory(const std::filesystem::path& dir) { std::filesystem::current_path(dir); }
    ~CurrentDirectory() { std::filesystem::current_path(previous); }
};

TEST(OutOfMemory, ReadingSaysHowManyRecordsWereRead) {
    TempDir dir;
    std::string log;
    for (int n = 0; n < 20000; ++n) log += trafficLine(n);
    const std::string path = dir.write("traffic.log", log);

    // Half of what reading the whole log takes.
    const long long before = allocatedInAll;
    ASSERT_TRUE(readTrafficLog(path).has_value());
    const long long whole = allocatedInAll - before;
    auto read = withBudget(whole / 2, [&] { return readTrafficLog(path); });
    ASSERT_FALSE(read.has_value());
    EXPECT_TRUE(std::regex_match(read.error().text, std::regex("Out of memory while reading .*traffic\\.log: [0-9]+ "
                                                               "records read\\.")))
        << read.error().text;
}

TEST(OutOfMemory, WritingLeavesNoOutputBehind) {
    TempDir dir;
    std::string log;
    for (int n = 0; n < 20000; ++n) log += trafficLine(n);
    auto records = readTrafficLog(dir.write("traffic.log", log));
    ASSERT_TRUE(records.has_value()) << records.error().text;
    const std::string config = dir.write("config.tml", "[device]\n[[device.interface]]\nip = '10.0.0.1'\n");
    CurrentDirectory inside(dir.path);

    // Half of what a whole run takes: the configuration and the scenario file's buffer fit, not every
    // skip notice and the skip report.
    TempDir scratch;
    long long whole = 0;
    {
        CurrentDirectory elsewhere(scratch.path);
        const long long before = allocatedInAll;
        ASSERT_TRUE(genScenario(*records, config).has_value());
        whole = allocatedInAll - before;
    }
    auto exported = withBudget(whole / 2, [&] { return genScenario(*records, config); });
    ASSERT_FALSE(exported.has_value());
    EXPECT_TRUE(std::regex_match(exported.error().text,
                                 std::regex("Out of memory while writing CALDERONIX_Scenario_[0-9]{14}\\.csv: "
                                            "[0-9]+ of 20000 records written\\.")))
        << exported.error().text;
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path))
        left.push_back(entry.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"config.tml", "traffic.log"}));
}

TEST(OutOfMemory, LoadingTheConfigurationGivesOneFault) {
    TempDir dir;
    std::string text = "[device]\n";
    for (int n = 0; n < 2000; ++n)
        text.append("[[device.interface]]\nifname = 'port").append(std::to_string(n)).append("'\nip = '10.0.0.1'\n");
    // A name longer than any string kept without allocation.
    const std::string path = dir.write("the-configuration-of-the-firewall.tml", text);

    const long long before = allocatedInAll;
    ASSERT_TRUE(loadDeviceConfig(path).has_value());
    const long long whole = allocatedInAll - before;
    for (long long budget : {whole / 2, whole / 10, static_cast<long long>(path.size()) + 1}) {
        auto loaded = withBudget(budget, [&] { return loadDeviceConfig(path); });
        ASSERT_FALSE(loaded.has_value()) << budget;
        EXPECT_EQ(loaded.error().kind, ConfigFaultKind::OutOfMemory) << budget;
        EXPECT_EQ(configFaultText(loaded.error()), "Out of memory while reading " + path + ".") << budget;
    }
}

}  // namespace

// Every allocation of the test program passes through here, in every form whose block the forms of delete
// below release (a sanitizer checks that they match); only the tests above set a budget.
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
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { std::free(block); }
