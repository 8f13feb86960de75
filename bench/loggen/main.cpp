// loggen: writes a traffic log of a given size with the matching device configuration, and
// what the converter must make of them, for the benchmark scripts.
//
//   loggen --size 1G [--seed 1] [--interfaces 4] [--zones Z] [--marker-every 64Mi] [--crlf] [--fan-out]
//          --out DIR
//
// DIR receives traffic.log, config.tml, expect.txt (counts), expected_markers.csv (the rows of
// the marker records, the first and the last record of the log among them), marker_offsets.txt
// (each marker's record number and byte offset) and expected_result.txt (the whole skip
// report). The same parameters always give the same files.

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "log_lines.h"
#include "network.h"
#include "text_out.h"

namespace {

struct Params {
    std::uint64_t size = 0;
    std::uint64_t seed = 1;
    std::uint64_t interfaces = 4;
    std::uint64_t zones = 0;  // 0: three zones for every four interfaces
    std::uint64_t markerEvery = std::uint64_t{64} << 20;
    bool crlf = false;
    bool fanOut = false;
    std::string outDir;
};

// A count with an optional unit: K, M, G, T are powers of 1000, Ki, Mi, Gi, Ti of 1024.
std::optional<std::uint64_t> parseSize(std::string_view text) {
    std::uint64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end == text.data()) return std::nullopt;
    std::string_view unit(end, static_cast<std::size_t>(text.data() + text.size() - end));
    const bool binary = unit.size() == 2 && unit[1] == 'i';
    if (unit.empty()) return value;
    if (unit.size() > 2 || (unit.size() == 2 && !binary)) return std::nullopt;
    const std::uint64_t base = binary ? 1024 : 1000;
    const std::string_view units = "KMGT";
    const auto power = units.find(unit[0]);
    if (power == std::string_view::npos) return std::nullopt;
    for (std::size_t i = 0; i <= power; ++i) value *= base;
    return value;
}

constexpr const char* kUsage =
    "usage: loggen --size N[K|M|G|Ki|Mi|Gi] [--seed S] [--interfaces N] [--zones Z] [--marker-every N] [--crlf] [--fan-out] "
    "--out DIR\n";

int usage(const char* why) {
    std::fprintf(stderr, "loggen: %s\n%s", why, kUsage);
    return 2;
}

std::optional<Params> parseArgs(const std::vector<std::string_view>& args, const char*& why) {
    Params p;
    bool haveSize = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        if (arg == "--crlf") {
            p.crlf = true;
            continue;
        }
        if (arg == "--fan-out") {  // every traffic record takes the zone rule: a row per interface of its zone
            p.fanOut = true;
            continue;
        }
        if (i + 1 >= args.size()) {
            why = "option without value";
            return std::nullopt;
        }
        const std::string_view value = args[++i];
        if (arg == "--out") {
            p.outDir = std::string(value);
            continue;
        }
        const auto number = parseSize(value);
        if (!number) {
            why = "not a number";
            return std::nullopt;
        }
        if (arg == "--size") {
            p.size = *number;
            haveSize = true;
        } else if (arg == "--seed") {
            p.seed = *number;
        } else if (arg == "--interfaces") {
            p.interfaces = *number;
        } else if (arg == "--zones") {
            p.zones = *number;
        } else if (arg == "--marker-every") {
            p.markerEvery = *number;
        } else {
            why = "unknown option";
            return std::nullopt;
        }
    }
    if (!haveSize || p.outDir.empty())
        why = "--size and --out are required";
    else if (p.interfaces < 1 || p.interfaces > 60000)
        why = "--interfaces must be 1 to 60000";
    else if (p.markerEvery < 4096)
        why = "--marker-every must be at least 4096";
    else
        return p;
    return std::nullopt;
}

bool writeFile(const std::filesystem::path& path, std::string_view text) {
    std::FILE* f = std::fopen(path.string().c_str(), "wb");
    if (f == nullptr) return false;
    const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    return std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string_view> args(argv + 1, argv + argc);
    for (std::string_view arg : args) {
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
    }
    const char* why = "";
    const auto parsed = parseArgs(args, why);
    if (!parsed) return usage(why);
    const Params& p = *parsed;

    const std::size_t interfaces = static_cast<std::size_t>(p.interfaces);
    std::size_t zones = static_cast<std::size_t>(p.zones);
    if (zones == 0) zones = (3 * interfaces + 3) / 4;
    if (zones > interfaces) zones = interfaces;
    const Network network = makeNetwork(interfaces, zones);

    const std::filesystem::path dir(p.outDir);
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (!writeFile(dir / "config.tml", configText(network, "fw-bench-01"))) {
        std::fprintf(stderr, "loggen: cannot write %s\n", (dir / "config.tml").string().c_str());
        return 1;
    }

    const std::filesystem::path logPath = dir / "traffic.log";
    BlockWriter log;
    log.file = std::fopen(logPath.string().c_str(), "wb");
    if (log.file == nullptr) {
        std::fprintf(stderr, "loggen: cannot write %s\n", logPath.string().c_str());
        return 1;
    }
    LogGenerator gen = makeGenerator(network, p.seed, p.crlf, p.fanOut);
    std::uint64_t lines = 0;
    std::string markerOffsets;  // record number and byte offset of each marker line
    auto marker = [&] {
        markerOffsets += std::to_string(gen.expect.records + 1) + " " + std::to_string(log.written) + "\n";
        markerLine(gen);
    };
    auto emit = [&] {
        log.put(gen.line.text);
        ++lines;
    };

    // Lines stay well below 1 KiB, so stopping that far before the size keeps the log within it.
    constexpr std::uint64_t reserve = 1024;
    headerComment(gen);
    emit();
    std::uint64_t nextMarker = 0;
    while (log.written + reserve < p.size) {
        if (log.written >= nextMarker) {
            marker();
            nextMarker += p.markerEvery;
        } else {
            anyLine(gen);
        }
        emit();
    }
    marker();
    emit();
    log.flush();
    const bool closed = std::fclose(log.file) == 0;
    if (log.failed || !closed) {
        std::fprintf(stderr, "loggen: cannot write %s\n", logPath.string().c_str());
        return 1;
    }

    const Expectation& e = gen.expect;
    const std::string counts = "log_bytes=" + std::to_string(log.written) + "\nlines=" + std::to_string(lines) +
                               "\ntraffic_records=" + std::to_string(e.records) +
                               "\nskip_notices=" + std::to_string(e.notices) +
                               "\nscenario_rows=" + std::to_string(e.rows) + "\nmarkers=" + std::to_string(e.markers) +
                               "\nseed=" + std::to_string(p.seed) + "\ninterfaces=" + std::to_string(interfaces) +
                               "\nzones=" + std::to_string(zones) + "\n";
    if (!writeFile(dir / "expect.txt", counts) || !writeFile(dir / "expected_markers.csv", e.markerRows) ||
        !writeFile(dir / "marker_offsets.txt", markerOffsets) ||
        !writeFile(dir / "expected_result.txt", e.skipReport)) {
        std::fprintf(stderr, "loggen: cannot write the expectation files in %s\n", dir.string().c_str());
        return 1;
    }
    return 0;
}
