// The whole conversion on any bytes as a log: one thread with blocks of the usual size, and three threads
// with blocks of a few bytes, must come to the same outcome: the same two files, or the same failure with
// the same malformed line, and nothing else left behind.

#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "scenario/conversion.h"

namespace {

namespace fs = std::filesystem;

[[noreturn]] void fail(const char* what, const std::string& detail) {
    std::fprintf(stderr, "conversion: %s\n%s\n", what, detail.c_str());
    std::abort();
}

// Addresses, names and zones that short inputs can hit.
const DeviceConfig kConfig{{"fw",
                            {
                                {"a", "1", "z", "10"},
                                {"bb", "2", "y", "20"},
                                {"cc", "3", "y", "30"},
                            }}};

struct Outcome {
    std::string failure;
    std::optional<std::uint64_t> offset, number;
    std::vector<std::string> names;  // besides the log
    std::vector<std::string> contents;
    bool operator==(const Outcome&) const = default;
};

std::string readAll(const fs::path& path) {
    std::string text;
    if (std::FILE* file = std::fopen(path.c_str(), "rb")) {
        char buffer[65536];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) text.append(buffer, n);
        std::fclose(file);
    }
    return text;
}

Outcome convertIn(const fs::path& dir, const fs::path& log, const RunSettings& settings) {
    fs::remove_all(dir);
    fs::create_directories(dir);
    fs::current_path(dir);
    auto source = openLogSource(log.string());
    if (!source) std::abort();  // the fuzzer wrote it just now
    auto converted = convertLog(**source, &kConfig, settings);
    Outcome outcome;
    if (!converted) {
        outcome.failure = converted.error().error.text;
        if (const auto& malformed = converted.error().malformed) {
            outcome.offset = malformed->line.offset;
            outcome.number = malformed->number;
        }
    }
    for (const auto& entry : fs::directory_iterator(dir)) {
        // The names carry the time: compare what is in them, in name order.
        outcome.names.push_back(entry.path().filename().string().substr(0, 4));
        outcome.contents.push_back(readAll(entry.path()));
    }
    std::sort(outcome.names.begin(), outcome.names.end());
    std::sort(outcome.contents.begin(), outcome.contents.end());
    if (!converted) {
        if (!outcome.names.empty()) fail("a failed conversion left files", outcome.failure);
        // The failure names the outputs by their final names, which hold the time.
        if (outcome.failure.find("CALDERONIX_Scenario_") != std::string::npos ||
            outcome.failure.find("result_") != std::string::npos)
            fail("an output failed on a fuzz input", outcome.failure);
    }
    return outcome;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The fuzzer names its corpus folders relative to where it was started: every input ends there again.
    static const fs::path start = fs::current_path();
    static const fs::path root = fs::temp_directory_path() / ("fuzz_conversion." + std::to_string(getpid()));
    fs::create_directories(root);
    const fs::path log = root / "traffic.log";
    if (std::FILE* file = std::fopen(log.c_str(), "wb")) {
        if (std::fwrite(data, 1, size, file) != size) fail("cannot write the log", log.string());
        std::fclose(file);
    }
    RunSettings one;
    RunSettings three;
    three.threads = 3;
    three.logBlockBytes = 1 + (size == 0 ? 0 : data[0] % 48);
    const Outcome a = convertIn(root / "one", log, one);
    const Outcome b = convertIn(root / "three", log, three);
    fs::current_path(start);
    if (!(a == b)) fail("one thread and three threads disagree", a.failure + " / " + b.failure);
    return 0;
}
