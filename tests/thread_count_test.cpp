// The number of threads changes nothing a caller can see: the same logs read and converted with 1, 2, 3
// and 8 threads, in blocks and pieces small enough that every line and record meets a boundary, give
// the same records, the same scenario file and skip report, and the same failure.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "run_settings.h"
#include "scenario/gen_scenario.h"
#include "test_files.h"
#include "trafficlog/log_line.h"
#include "trafficlog/log_reader.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <csignal>
#endif

namespace {

// A random log and where its first malformed line begins, if it has one.
struct Log {
    std::string text;
    std::optional<std::uint64_t> firstMalformed;
};

template <typename T>
const T& pickFrom(std::mt19937& random, const std::vector<T>& values) {
    return values[random() % values.size()];
}

std::string trafficLine(std::mt19937& random) {
    static const std::vector<std::string> addresses = {"10.0.0.1", "10.0.0.2", "1.1.1.1", "2.2.2.2", "3.3.3.3", ""};
    static const std::vector<std::string> names = {"eth1", "eth2", "eth3", "tun", "", "x"};
    static const std::vector<std::string> zones = {"trust", "untrust", "dmz"};
    static const std::vector<std::string> times = {"2026/12/01 10:00:00", "2026/12/01 10:00:01"};
    static const std::vector<std::string> actions = {"allow", "deny", "drop", "reset-both", "Allow"};
    static const std::vector<std::string> protocols = {"tcp", "udp", "icmp", "sctp"};
    static const std::vector<std::string> natDestinations = {"", "", "0.0.0.0", "3.3.3.3"};
    static const std::vector<std::string> ports = {"0", "80", "443", ""};
    static const std::vector<std::string> rules = {"r1", "r2", "say \"hi\"", " lead", "cr\rin"};
    std::map<int, std::string> f = {{6, pickFrom(random, times)},     {7, pickFrom(random, addresses)},
                                    {8, pickFrom(random, addresses)}, {10, pickFrom(random, natDestinations)},
                                    {11, pickFrom(random, rules)},    {17, pickFrom(random, zones)},
                                    {18, pickFrom(random, names)},    {19, pickFrom(random, names)},
                                    {24, pickFrom(random, ports)},    {25, pickFrom(random, ports)},
                                    {27, pickFrom(random, ports)},    {29, pickFrom(random, protocols)},
                                    {30, pickFrom(random, actions)}};
    if (random() % 10 == 0) f[11] = std::string(200 + random() % 900, 'L');  // longer than a block
    return logLine(f);
}

// Lines of every kind, with CRLF or LF ends; `malformed` lines with the wrong number of fields go at
// random places, so some logs have several, in one block or in many.
Log randomLog(std::mt19937& random, int lines, int malformed) {
    Log log;
    std::vector<bool> bad(static_cast<std::size_t>(lines), false);
    for (int m = 0; m < malformed && lines > 0; ++m) bad[random() % bad.size()] = true;
    for (int n = 0; n < lines; ++n) {
        if (bad[static_cast<std::size_t>(n)] && !log.firstMalformed) log.firstMalformed = log.text.size();
        std::string line;
        if (bad[static_cast<std::size_t>(n)]) {
            switch (random() % 5) {
                case 0:
                    line = logLine({}, 64);
                    break;
                case 1:
                    line = logLine({}, 66);
                    break;
                case 2:
                    line = "";
                    break;
                case 3:
                    line = "## no comma";
                    break;
                default:
                    line = logLine({{11, std::string(3000, 'm')}}, 90);  // too many fields, long
            }
        } else {
            switch (random() % 8) {
                case 0:
                    line = "##," + std::string(random() % 1500, ',') + "comment";
                    break;
                case 1:
                    line = logLine({{3, "SYSTEM"}});
                    break;
                default:
                    line = trafficLine(random);
            }
        }
        log.text += line;
        const bool last = n + 1 == lines;
        if (!last || random() % 2) log.text += random() % 3 ? "\n" : "\r\n";
    }
    return log;
}

// What a reading gave, in a form that compares as a whole.
struct ReadOutcome {
    std::string failure;
    std::optional<std::uint64_t> malformedLineOffset;
    std::vector<std::string> records;  // every field of a record, joined, and its quote mark
    bool operator==(const ReadOutcome&) const = default;
};

ReadOutcome outcomeOf(const std::expected<RecordList, LogFailure>& read) {
    ReadOutcome outcome;
    if (!read) {
        outcome.failure = read.error().error.text;
        if (read.error().badLine) outcome.malformedLineOffset = read.error().badLine->offset;
        return outcome;
    }
    RecordCursor cursor;
    for (std::size_t n = 0; n < recordCount(*read); ++n) {
        const ScenarioLine r = nextRecord(*read, cursor);
        std::string flat = r.quoteOrReturn ? "q" : "-";
        for (auto field : kScenarioLineFields) flat.append("\x1f").append(r.*field);
        outcome.records.push_back(std::move(flat));
    }
    return outcome;
}

constexpr std::string_view kConfig = R"([device]
devicename = 'fw'
[[device.interface]]
ifname = 'eth1'
ip = '10.0.0.1'
zone = 'trust'
vlanid = '11'
[[device.interface]]
ifname = 'eth2'
ip = '10.0.0.2'
zone = 'untrust'
vlanid = '12'
[[device.interface]]
ifname = 'eth3'
ip = '10.0.0.3'
zone = 'untrust'
vlanid = '13'
)";

// The two output files of converting `records` in a fresh folder, the scenario file first.
std::vector<std::string> convert(const RecordList& records, const std::string& config, const RunSettings& settings) {
    TempDir dir;
    const auto before = std::filesystem::current_path();
    std::filesystem::current_path(dir.path);
    auto done = genScenario(records, config, settings);
    std::filesystem::current_path(before);
    EXPECT_TRUE(done) << done.error().text;
    std::vector<std::string> files;
    for (const char* prefix : {"CALDERONIX_Scenario_", "result_"})
        for (const auto& entry : std::filesystem::directory_iterator(dir.path))
            if (entry.path().filename().string().starts_with(prefix)) files.push_back(readFile(entry.path()));
    EXPECT_EQ(files.size(), 2u);
    return files;
}

#ifndef _WIN32
// Reads `content` through a named pipe, written in small pieces, as a log whose size is not known.
std::expected<RecordList, LogFailure> readThroughPipe(const TempDir& dir, const std::string& content,
                                                      const RunSettings& settings) {
    const std::string fifo = (dir.path / "pipe").string();
    ::unlink(fifo.c_str());
    EXPECT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::signal(SIGPIPE, SIG_IGN);  // the reader stops early at a malformed line
    std::thread writer([&] {
        const int fd = ::open(fifo.c_str(), O_WRONLY);
        for (std::size_t at = 0; fd >= 0 && at < content.size();) {
            const ssize_t n =
                ::write(fd, content.data() + at, std::min<std::size_t>(content.size() - at, 1 + at % 700));
            if (n <= 0) break;
            at += static_cast<std::size_t>(n);
        }
        if (fd >= 0) ::close(fd);
    });
    auto records = readLogRecords(fifo, settings);
    writer.join();  // not std::jthread, which libc++ 16 lacks
    return records;
}
#endif

TEST(ThreadCount, SameOutcomeWithAnyNumberOfThreads) {
    std::mt19937 random(2024);
    std::vector<Log> logs = {
        {"", std::nullopt}, {trafficLine(random), std::nullopt}, {trafficLine(random) + "\n", std::nullopt}};
    for (int n = 0; n < 60; ++n)
        logs.push_back(randomLog(random, 1 + static_cast<int>(random() % 120), n % 3 == 0 ? 1 + n % 4 : 0));
    TempDir dir;
    const std::string config = dir.write("config.tml", kConfig);
    std::size_t failures = 0;
    for (std::size_t n = 0; n < logs.size(); ++n) {
        SCOPED_TRACE("log " + std::to_string(n));
        const std::string path = dir.write("log", logs[n].text);
        RunSettings one;
        one.logBlockBytes = 1 + random() % 64;
        one.rowPieceRecords = 1 + random() % 6;
        const auto expected = readLogRecords(path, one);
        const ReadOutcome want = outcomeOf(expected);
        // The failure is the first malformed line in file order.
        ASSERT_EQ(want.malformedLineOffset, logs[n].firstMalformed);
        ASSERT_EQ(want.failure.empty(), !logs[n].firstMalformed) << want.failure;
        const auto files = want.failure.empty() ? convert(*expected, config, one) : std::vector<std::string>{};
        failures += !want.failure.empty();
        for (std::size_t threads : {1u, 2u, 3u, 8u}) {
            SCOPED_TRACE(std::to_string(threads) + " threads");
            for (std::size_t block :
                 {one.logBlockBytes, static_cast<std::size_t>(65 + random() % 400), std::size_t{1} << 20}) {
                RunSettings settings = one;
                settings.threads = threads;
                settings.logBlockBytes = block;
                const auto read = readLogRecords(path, settings);
                ASSERT_EQ(outcomeOf(read), want) << "blocks of " << block;
                if (read && block == one.logBlockBytes) {
                    ASSERT_EQ(convert(*read, config, settings), files);
                }
            }
#ifndef _WIN32
            RunSettings settings = one;
            settings.threads = threads;
            ASSERT_EQ(outcomeOf(readThroughPipe(dir, logs[n].text, settings)), want) << "through a pipe";
#endif
        }
    }
    EXPECT_GT(failures, 5u);  // the logs hold both kinds
    EXPECT_LT(failures, logs.size() - 5);
}

TEST(ThreadCount, FromTheEnvironmentOrTheMachine) {
    const struct {
        const char* setting;
        unsigned cores;
        std::size_t threads;
    } cases[] = {
        {nullptr, 2, 2}, {nullptr, 0, 1}, {nullptr, 32, kDefaultThreadLimit},
        {"1", 16, 1},    {"3", 2, 3},     {"064", 2, 64},
        {"65", 2, 2},    {"0", 4, 4},     {"", 4, 4},
        {"-2", 4, 4},    {" 2", 4, 4},    {"2 ", 4, 4},
        {"+2", 4, 4},    {"two", 4, 4},   {"99999999999999999999", 4, 4},
    };
    for (const auto& c : cases)
        EXPECT_EQ(threadCountFor(c.setting, c.cores), c.threads)
            << (c.setting ? c.setting : "(not set)") << ", " << c.cores;
}

}  // namespace
