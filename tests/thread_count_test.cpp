// The number of threads changes nothing a caller can see: the same logs converted with 1, 2, 3 and 8
// threads, in blocks small enough that every line meets a boundary and in blocks of the usual size, give
// the same scenario file and skip report as a plain serial statement of the rules, and the same failure.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <future>
#include <map>
#include <optional>
#include <random>
#include <ranges>
#include <regex>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "conversion_run.h"
#include "gzip_pack.h"
#include "platform/platform.h"
#include "driver/run_environment.h"
#include "scenario/interface_scan.h"
#include "scenario/scenario_file.h"
#include "test_files.h"
#include "trafficlog/log_line.h"
#include "trafficlog/read_records.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/resource.h>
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

std::map<int, std::string> trafficFields(std::mt19937& random) {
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
    return f;
}

std::string trafficLine(std::mt19937& random) { return logLine(trafficFields(random)); }

// A field in double quotes, a quote inside doubled.
std::string inQuotes(const std::string& value) {
    std::string out = "\"";
    for (char c : value) out += c == '"' ? std::string("\"\"") : std::string(1, c);
    return out + "\"";
}

// A traffic line as --any-layout reads it: 46 to 120 fields, some quoted, some with commas or doubled
// quotes inside, now and then every field quoted as a spreadsheet saves it.
std::string anyLayoutLine(std::mt19937& random) {
    static const std::vector<int> counts = {46, 54, 65, 65, 78, 120};
    const int count = pickFrom(random, counts);
    std::map<int, std::string> f = trafficFields(random);
    if (random() % 3 == 0) f[count > 65 ? 70 : 40] = "\"x,y\"";
    if (random() % 4 == 0) f[11] = inQuotes(f[11] + ",\"q\"");
    for (auto& [position, value] : f)
        if (random() % 8 == 0 && !value.starts_with('"')) value = inQuotes(value);
    if (random() % 8 == 0) {
        for (int i = 0; i < count; ++i) {
            if (!f.contains(i)) f[i] = i == 3 ? "TRAFFIC" : "f" + std::to_string(i);
            if (!f[i].starts_with('"')) f[i] = inQuotes(f[i]);
        }
    }
    return logLine(f, count);
}

// Lines of every kind, with CRLF or LF ends; `malformed` lines with the wrong number of fields go at
// random places, so some logs have several, in one block or in many. With `anyLayout`, the lines are those
// --any-layout reads or refuses.
Log randomLog(std::mt19937& random, int lines, int malformed, bool anyLayout = false) {
    Log log;
    std::vector<bool> bad(static_cast<std::size_t>(lines), false);
    for (int m = 0; m < malformed && lines > 0; ++m) bad[random() % bad.size()] = true;
    for (int n = 0; n < lines; ++n) {
        if (bad[static_cast<std::size_t>(n)] && !log.firstMalformed) log.firstMalformed = log.text.size();
        std::string line;
        if (anyLayout && bad[static_cast<std::size_t>(n)]) {
            static const std::vector<std::string> refused = {logLine({}, 45), logLine({{12, "\"open"}}, 80), "",
                                                             logLine({{3, "\"TRAFFIC\""}}, 30), logLine({{3, "SYSTEM"}, {50, "\"x"}}, 60)};
            line = pickFrom(random, refused);
        } else if (anyLayout) {
            switch (random() % 8) {
                case 0:
                    line = "##," + std::string(random() % 1500, ',') + "\"comment";
                    break;
                case 1:
                    line = logLine({{3, "SYSTEM"}, {5, "\"a,b\""}}, 4 + static_cast<int>(random() % 130));
                    break;
                default:
                    line = anyLayoutLine(random);
            }
        } else if (bad[static_cast<std::size_t>(n)]) {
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

const DeviceConfig kConfig{{"fw",
                            {
                                {"eth1", "10.0.0.1", "trust", "11"},
                                {"eth2", "10.0.0.2", "untrust", "12"},
                                {"eth3", "10.0.0.3", "untrust", "13"},
                            }}};

// The outputs by the rules stated plainly: every record in turn, the carried state from one to the next,
// the plain interface scan.
RunOutcome serialOutcome(const std::string& content, const DeviceConfig& config, const LineRules& rules = {}) {
    const ReadRecords read = readRecords(content, std::size_t{1} << 20, rules);
    RunOutcome outcome;
    outcome.names = {"CALDERONIX_Scenario_T.csv", "result_T.txt"};
    outcome.scenario = scenarioHeaderLine();
    CarriedState state;
    std::vector<SkipNotice> notices;
    for (std::size_t n = 0; n < read.records.size(); ++n) {
        const ScenarioLine record = read.records[n].view();
        if (scanInterfaces(record, static_cast<std::int64_t>(n) + 1, config.device.interfaces, state, notices)) continue;
        for (std::string_view firewall : state.destinationFirewalls)
            appendScenarioRow(outcome.scenario, record, state, firewall);
    }
    for (const SkipNotice& notice : notices)
        outcome.report += "no " + std::to_string(notice.recordNumber) + ": " + std::string(notice.message) + "\n";
    return outcome;
}

// The line number of the line that begins at `offset`.
std::uint64_t lineNumberAt(const std::string& text, std::uint64_t offset) {
    return static_cast<std::uint64_t>(std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(offset), '\n')) + 1;
}

// The outcome a failure gives: the text, the malformed line's place, nothing left behind.
RunOutcome failed(std::string text, std::optional<std::uint64_t> offset = {}, std::optional<std::uint64_t> number = {}) {
    RunOutcome outcome;
    outcome.failure = std::move(text);
    outcome.malformedOffset = offset;
    outcome.malformedNumber = number;
    return outcome;
}

RunOutcome convertedWith(const std::string& path, const DeviceConfig* config, const RunSettings& settings,
                         const LineRules& rules = {}) {
    RunOutcome outcome = convertInFreshFolder(path, config, settings, {}, {.rules = rules});
    outcome.failure = std::regex_replace(outcome.failure, std::regex("_[0-9]{14}\\."), "_T.");
    return outcome;
}

#ifndef _WIN32
// Converts `content` read through a named pipe, written in small pieces, as a log whose size is not known.
RunOutcome convertedThroughPipe(const TempDir& dir, const std::string& content, const RunSettings& settings,
                                const LineRules& rules) {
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
    RunOutcome outcome = convertedWith(fifo, &kConfig, settings, rules);
    writer.join();  // not std::jthread, which libc++ 16 lacks
    return outcome;
}

// The outcome with every file the process writes limited to `bytes`, as `ulimit -f` does.
template <typename Run>
RunOutcome withFileSizeLimit(unsigned long long bytes, Run run) {
    rlimit before{};
    ::getrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = before;
    limited.rlim_cur = static_cast<rlim_t>(bytes);
    ::setrlimit(RLIMIT_FSIZE, &limited);
    RunOutcome outcome = run();
    ::setrlimit(RLIMIT_FSIZE, &before);
    return outcome;
}
#endif

const std::size_t kThreadCounts[] = {1, 2, 3, 8};

// Sets or, with null, removes an environment variable of this process.
void setVariable(std::string_view name, const char* value) {
    const std::string key(name);
#ifdef _WIN32
    _putenv_s(key.c_str(), value ? value : "");
#else
    if (value)
        ::setenv(key.c_str(), value, 1);
    else
        ::unsetenv(key.c_str());
#endif
}

// `text` packed as gzip in up to four members, cut at random places; where the text has a CRLF, one
// member ends with its CR and the next begins with its LF.
std::string packedInMembers(std::mt19937& random, const std::string& text) {
    std::vector<std::size_t> cuts;
    if (!text.empty())
        for (std::size_t n = random() % 4; n > 0; --n) cuts.push_back(random() % text.size());
    if (const std::size_t crlf = text.find("\r\n"); crlf != std::string::npos) cuts.push_back(crlf + 1);
    std::sort(cuts.begin(), cuts.end());
    return gzipMembers(text, cuts);
}

// Converts every log with each thread count, in blocks of several sizes, packed and through a pipe, and
// expects the serial outcome or the first malformed line; gives how many logs fail.
std::size_t expectTheSameOutcomes(const std::vector<Log>& logs, std::mt19937& random, const LineRules& rules = {}) {
    TempDir dir;
    std::size_t failures = 0;
    for (std::size_t n = 0; n < logs.size(); ++n) {
        SCOPED_TRACE("log " + std::to_string(n));
        const Log& log = logs[n];
        const std::string path = dir.write("log", log.text);
        const RunOutcome want =
            log.firstMalformed ? failed("Unexpected a log format.", log.firstMalformed,
                                        lineNumberAt(log.text, *log.firstMalformed))
                               : serialOutcome(log.text, kConfig, rules);
        failures += log.firstMalformed.has_value();
        for (std::size_t threads : kThreadCounts) {
            SCOPED_TRACE(std::to_string(threads) + " threads");
            // A log file is cut into nominal ranges of the block size: tiny ones on the small logs put
            // the meeting points everywhere, larger ones on the long logs keep the blocks countable.
            const bool longLog = log.text.size() > 100000;
            for (std::size_t block : {static_cast<std::size_t>(longLog ? 4096 + random() % 4096 : 1 + random() % 128),
                                      static_cast<std::size_t>(longLog ? 65536 + random() % 65536 : 65 + random() % 400),
                                      std::size_t{1} << 20}) {
                RunSettings settings;
                settings.threads = threads;
                settings.logBlockBytes = block;
                EXPECT_EQ(convertedWith(path, &kConfig, settings, rules), want) << "blocks of " << block;
                if (testing::Test::HasFailure()) return failures;
            }
            // The same log packed, from a file and (below) through a pipe.
            RunSettings settings;
            settings.threads = threads;
            settings.logBlockBytes = log.text.size() > 100000 ? 4096 + random() % 4096 : 1 + random() % 500;
            const std::string packed = packedInMembers(random, log.text);
            EXPECT_EQ(convertedWith(dir.write("log.gz", packed), &kConfig, settings, rules), want) << "packed";
#ifndef _WIN32
            EXPECT_EQ(convertedThroughPipe(dir, log.text, settings, rules), want) << "through a pipe";
            EXPECT_EQ(convertedThroughPipe(dir, packed, settings, rules), want) << "packed, through a pipe";
#endif
            if (testing::Test::HasFailure()) return failures;
        }
    }
    return failures;
}

TEST(ThreadCount, SameOutcomeWithAnyNumberOfThreads) {
    std::mt19937 random(2024);
    const std::string ended = trafficLine(random) + "\n";
    std::vector<Log> logs = {{"", std::nullopt},
                             {trafficLine(random), std::nullopt},
                             {ended, std::nullopt},
                             {ended + "##\r", ended.size()},  // a last line "##\r" is no comment
                             {ended + "##\r\n", std::nullopt}};
    for (int n = 0; n < 60; ++n)
        logs.push_back(randomLog(random, 1 + static_cast<int>(random() % 120), n % 3 == 0 ? 1 + n % 4 : 0));
    // Logs of several blocks of the usual size.
    for (int n = 0; n < 2; ++n) logs.push_back(randomLog(random, 10000, n));
    const std::size_t failures = expectTheSameOutcomes(logs, random);
    EXPECT_GT(failures, 5u);  // the logs hold both kinds
    EXPECT_LT(failures, logs.size() - 5);
}

// The same with --any-layout: lines of any length from 46 fields, quoted fields, lines it refuses.
TEST(ThreadCount, SameOutcomeWithAnyNumberOfThreadsInAnyLayout) {
    std::mt19937 random(2030);
    std::vector<Log> logs;
    for (int n = 0; n < 40; ++n)
        logs.push_back(randomLog(random, 1 + static_cast<int>(random() % 120), n % 3 == 0 ? 1 + n % 4 : 0, true));
    logs.push_back(randomLog(random, 6000, 0, true));
    const std::size_t failures = expectTheSameOutcomes(logs, random, {LineLayout::AnyLayout});
    EXPECT_GT(failures, 5u);
    EXPECT_LT(failures, logs.size() - 5);
}

// A fault of the log comes first, wherever the other faults are; then the configuration's, then the
// outputs'. Whatever failed, nothing is left behind.
TEST(ThreadCount, TheSameFailureWhateverFailsFirst) {
    std::mt19937 random(7);
    std::string clean;
    for (int n = 0; n < 300; ++n) clean += trafficLine(random) + "\n";
    const std::string badLine = logLine({}, 64) + "\n";
    const std::string lateBad = clean + badLine + clean;
    TempDir dir;
    const std::string cleanLog = dir.write("clean.log", clean), badLog = dir.write("bad.log", lateBad);
    const RunOutcome malformed = failed("Unexpected a log format.", clean.size(), 301);
    RunOutcome onlyChecked;  // the configuration cannot be used: the log is checked, nothing is written

    const struct {
        const char* what;
        std::string log;
        bool config;
        std::optional<unsigned long long> fileSizeLimit;
        RunOutcome want;
    } cases[] = {
        {"a malformed line after a configuration fault", badLog, false, {}, malformed},
        {"a configuration fault alone", cleanLog, false, {}, onlyChecked},
#ifndef _WIN32
        {"a malformed line after the scenario file failed to be written", badLog, true, 2000, malformed},
        {"the scenario file fails to be written", cleanLog, true, 2000,
         failed("write CALDERONIX_Scenario_T.csv: File too large")},
#endif
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (std::size_t threads : kThreadCounts) {
            RunSettings settings;
            settings.threads = threads;
            settings.logBlockBytes = 1 + random() % 2000;
            auto run = [&] { return convertedWith(c.log, c.config ? &kConfig : nullptr, settings); };
#ifndef _WIN32
            const RunOutcome got = c.fileSizeLimit ? withFileSizeLimit(*c.fileSizeLimit, run) : run();
#else
            const RunOutcome got = run();
#endif
            EXPECT_EQ(got, c.want) << threads << " threads, blocks of " << settings.logBlockBytes;
        }
    }
}

// A gzip log cut short or damaged fails with its read error and leaves nothing; a malformed line before
// the place is the failure instead.
TEST(ThreadCount, PackedLogCutShortOrDamaged) {
    std::mt19937 random(11);
    std::string clean;
    for (int n = 0; n < 300; ++n) clean += trafficLine(random) + (n % 2 ? "\n" : "\r\n");
    const std::string badLine = logLine({}, 66) + "\n";
    const std::string packed = gzipMember(clean);
    std::string damagedTrailer = packed;
    damagedTrailer[packed.size() - 6] = static_cast<char>(damagedTrailer[packed.size() - 6] ^ 1);  // the checksum
    std::string damagedBody = packed;
    damagedBody[packed.size() / 2] = static_cast<char>(damagedBody[packed.size() / 2] ^ 0x40);
    TempDir dir;
    const std::string path = (dir.path / "log.gz").string();
    const RunOutcome cutShort = failed("read " + path + ": unexpected end of compressed data");
    const RunOutcome damaged = failed("read " + path + ": compressed data damaged");
    const RunOutcome malformed = failed("Unexpected a log format.", clean.size(), 301);
    dir.write("plain.log", clean);
    const RunOutcome asPlain = convertedWith((dir.path / "plain.log").string(), &kConfig, RunSettings{});
    // A member that begins inside line 101 and makes that line one of 66 fields, then fails its checksum:
    // the damage is the failure, though the line began in the sound member before.
    const std::size_t line101 = [&] {
        std::size_t at = 0;
        for (int n = 0; n < 100; ++n) at = clean.find('\n', at) + 1;
        return at;
    }();
    std::string crossing = gzipMember(clean.substr(0, line101 + 10));
    std::string damagedSecond = gzipMember("," + clean.substr(line101 + 10));
    damagedSecond[damagedSecond.size() - 6] = static_cast<char>(damagedSecond[damagedSecond.size() - 6] ^ 1);
    crossing += damagedSecond;
    const struct {
        const char* what;
        std::string file;
        std::vector<RunOutcome> wants;  // any of them: where damage shows depends on what it did
    } cases[] = {
        {"cut in the header", packed.substr(0, 5), {cutShort}},
        {"cut early", packed.substr(0, 40), {cutShort}},
        {"cut in the middle", packed.substr(0, packed.size() / 2), {cutShort}},
        {"cut in the trailer", packed.substr(0, packed.size() - 3), {cutShort}},
        {"cut in a second member", packed + packed.substr(0, 100), {cutShort}},
        {"the checksum damaged", damagedTrailer, {damaged}},
        {"damaged in the middle", damagedBody, {damaged, cutShort}},
        {"bytes after the last member", packed + "more\n", {damaged}},
        {"zero bytes after the last member, as padding", packed + std::string(512, '\0'), {asPlain}},
        {"zero bytes after a member, then another", packed + std::string(512, '\0') + packed, {damaged}},
        {"zero bytes, then other bytes", packed + std::string(512, '\0') + "x", {damaged}},
        {"a damaged member holding the end of a line that began before it", crossing, {damaged}},
        {"a malformed line before the cut", gzipMember(clean + badLine) + packed.substr(0, 60), {malformed}},
        {"a malformed line before the damage", gzipMember(clean + badLine) + damagedTrailer, {malformed}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        dir.write("log.gz", c.file);
        // The place of the packed fault, as one block on one thread finds it: the same with any blocks on
        // any threads, its lines counted from the log's start, not from the failing block's.
        RunSettings whole;
        whole.logBlockBytes = std::size_t{1} << 30;
        const RunOutcome reference = convertedWith(path, &kConfig, whole);
        RunOutcome withoutPlace = reference;
        withoutPlace.packedFileOffset = withoutPlace.packedLinesBefore = std::nullopt;
        EXPECT_TRUE(std::ranges::find(c.wants, withoutPlace) != c.wants.end())
            << "the outcome " << testing::PrintToString(reference) << " is none of " << testing::PrintToString(c.wants);
        EXPECT_EQ(reference.packedFileOffset.has_value(), !reference.failure.empty() && reference.failure != malformed.failure);
        for (std::size_t threads : kThreadCounts) {
            RunSettings settings;
            settings.threads = threads;
            settings.logBlockBytes = 1 + random() % 2000;
            EXPECT_EQ(convertedWith(path, &kConfig, settings), reference)
                << threads << " threads, blocks of " << settings.logBlockBytes;
        }
    }
}

// Malformed lines passed over (--skip-bad-lines) give the files of the same log without them, with any
// number of threads and blocks, read at offsets or in order; listed (--check), they come in file order
// with their numbers, whatever the thread that met them.
TEST(ThreadCount, MalformedLinesPassedOverAsIfAbsent) {
    std::mt19937 random(31);
    RunProgress progress;
    const std::vector<std::string> badLines = {logLine({}, 64), logLine({}, 66), "", "## no comma",
                                               logLine({{11, std::string(3000, 'm')}}, 90)};
    TempDir dir;
    for (int n = 0; n < 8; ++n) {
        std::string withBad, without;
        std::vector<std::uint64_t> badNumbers;
        const int lines = 200 + static_cast<int>(random() % 600);
        for (int line = 1; line <= lines; ++line) {
            if (random() % 15 == 0) {
                withBad += badLines[random() % badLines.size()] + "\n";
                badNumbers.push_back(static_cast<std::uint64_t>(line));
            } else {
                const std::string good = trafficLine(random) + (random() % 3 ? "\n" : "\r\n");
                withBad += good;
                without += good;
            }
        }
        SCOPED_TRACE("log " + std::to_string(n) + ", " + std::to_string(badNumbers.size()) + " bad lines");
        const std::string path = dir.write("bad.log", withBad);
        const std::string packed = dir.write("bad.log.gz", gzipMember(withBad));
        const RunOutcome want = serialOutcome(without, kConfig);
        for (std::size_t threads : kThreadCounts) {
            RunSettings settings;
            settings.threads = threads;
            settings.logBlockBytes = 1 + random() % 3000;
            SCOPED_TRACE(std::to_string(threads) + " threads, blocks of " + std::to_string(settings.logBlockBytes));
            const LineRules skip{.passOverMalformed = true};
            EXPECT_EQ(convertedWith(path, &kConfig, settings, skip), want);
            EXPECT_EQ(convertedWith(packed, &kConfig, settings, skip), want) << "packed";
            // A check lists every one, told in pieces as small as a line: nothing is written.
            settings.listedPieceBytes = random() % 300;
            std::vector<std::uint64_t> listed;
            const RunOutcome checked = convertInFreshFolder(
                path, &kConfig, settings, {},
                {.rules = {.passOverMalformed = true, .listEveryPassedOver = true},
                 .progress = &progress,
                 .onPassedOver = [&](std::uint64_t number, const PassedOverLine&) { listed.push_back(number); },
                 .writeNothing = true});
            EXPECT_EQ(checked, RunOutcome{}) << "the check wrote or failed";
            EXPECT_EQ(listed, badNumbers);
        }
    }
    // Blocks were next in file order when they listed a piece, and others held one and waited for their turn.
    EXPECT_GT(progress.listedInTurn.load(), 0u);
    EXPECT_GT(progress.listedWaited.load(), 0u);
}

// Suspect lines (--any-layout): traffic lines whose count of fields differs from the log's first traffic
// line's, or whose ports are not digits, come in file order with their numbers, every one when listed
// and the first few with the count otherwise, whatever the threads and the blocks, whose boundaries fall
// anywhere among them; the outputs are those of the same log without the check.
TEST(ThreadCount, SuspectLinesFoundInFileOrder) {
    std::mt19937 random(46);
    TempDir dir;
    for (int n = 0; n < 8; ++n) {
        const int logFields = pickFrom(random, std::vector<int>{46, 65, 120});
        std::string text = "## export\n";
        std::vector<std::uint64_t> suspects;
        const int lines = 100 + static_cast<int>(random() % 400);
        for (int line = 2; line <= lines; ++line) {
            std::map<int, std::string> f = trafficFields(random);
            f[26] = "40121";  // not the test line's "f26"
            int fields = line == 2 || random() % 6 ? logFields : pickFrom(random, std::vector<int>{46, 50, 65, 66, 120});
            const bool badPort = line > 2 && random() % 9 == 0;
            if (badPort) f[24 + static_cast<int>(random() % 4)] = pickFrom(random, std::vector<std::string>{"LOG-Default", "\"8x\"", "217.1", " 80"});
            if (random() % 10 == 0) {  // no traffic line: never suspect
                f[3] = "SYSTEM";
                fields = 70;
            } else if (badPort || fields != logFields) {
                suspects.push_back(static_cast<std::uint64_t>(line));
            }
            if (random() % 5 == 0) f[24] = "\"" + f[24] + "\"";  // digits in quotes are digits
            text += logLine(f, fields) + (random() % 2 ? "\n" : "\r\n");
        }
        SCOPED_TRACE("log " + std::to_string(n) + ", " + std::to_string(suspects.size()) + " suspect lines");
        const std::string path = dir.write("suspect.log", text);
        const RunOutcome plain = convertedWith(path, &kConfig, RunSettings{}, {LineLayout::AnyLayout});
        for (std::size_t threads : kThreadCounts) {
            for (bool listEvery : {false, true}) {
                RunSettings settings;
                settings.threads = threads;
                settings.logBlockBytes = n % 2 ? 1 + random() % 3000 : std::size_t{1} << 20;
                SCOPED_TRACE(std::to_string(threads) + " threads, blocks of " + std::to_string(settings.logBlockBytes) +
                             (listEvery ? ", every one listed" : ""));
                LineRules rules{LineLayout::AnyLayout};
                rules.listSuspectLines = listEvery;
                std::vector<std::uint64_t> told;
                std::optional<ConversionTotals> totals;
                const RunOutcome got = convertInFreshFolder(
                    path, &kConfig, settings, {},
                    {.rules = rules,
                     .onSuspectLine = [&](std::uint64_t number, const SuspectLine& line, std::size_t fields) {
                         EXPECT_EQ(fields, static_cast<std::size_t>(logFields));
                         EXPECT_TRUE(line.fields != fields || line.portField != 0) << number;
                         told.push_back(number);
                     },
                     .onTotals = [&](const ConversionTotals& t) { totals = t; }});
                EXPECT_EQ(got, plain);
                ASSERT_TRUE(totals);
                EXPECT_EQ(totals->suspectLines, suspects.size());
                EXPECT_EQ(totals->logFields, static_cast<std::size_t>(logFields));
                std::array<std::uint64_t, 5> first{};
                std::copy_n(suspects.begin(), std::min<std::size_t>(5, suspects.size()), first.begin());
                EXPECT_EQ(totals->firstSuspectLines, first);
                if (listEvery) {
                    EXPECT_EQ(told, suspects);
                } else {  // in order, and those of each block at least its first few
                    EXPECT_TRUE(std::ranges::is_sorted(told));
                    EXPECT_TRUE(std::ranges::includes(suspects, told));
                    EXPECT_TRUE(std::ranges::equal(told | std::views::take(5), suspects | std::views::take(5)));
                }
            }
        }
    }
    // The default layout has none of this.
    const std::string path = dir.write("default.log", logLine({{24, "LOG-Default"}}) + "\n");
    std::optional<ConversionTotals> totals;
    convertInFreshFolder(path, &kConfig, RunSettings{}, {}, {.onTotals = [&](const ConversionTotals& t) { totals = t; }});
    ASSERT_TRUE(totals);
    EXPECT_EQ(totals->suspectLines, 0u);
}

// A device with a zone of many interfaces: a record for that zone makes a row for each of them, and the
// records after it that match nothing carry them on.
DeviceConfig fanOutConfig(int wide) {
    DeviceConfig config{{"fw", {{"eth1", "10.0.0.1", "trust", "11"}, {"eth2", "10.0.0.2", "untrust", "12"}}}};
    for (int n = 0; n < wide; ++n)
        config.device.interfaces.push_back(
            {std::string("w").append(std::to_string(n)), std::string("10.9.0.").append(std::to_string(n + 1)), "wide",
             std::to_string(100 + n)});  // not "w" + ...: GCC 12 -O3 warns falsely (-Wrestrict)
    return config;
}

// Records that fan out, in runs: some set the carried state (the zone rule sets both halves), some only
// its source, most nothing, so that blocks begin with records that wait for the state before them.
std::string fanOutLog(std::mt19937& random, int records) {
    std::string log;
    while (records > 0) {
        const int run = 1 + static_cast<int>(random() % 60);
        for (int n = 0; n < run && records > 0; ++n, --records) {
            std::map<int, std::string> f = {{7, std::string("1.1.1.").append(std::to_string(random() % 200))},
                                            {8, "2.2.2.2"},
                                            {11, std::string("r").append(std::to_string(random() % 1000))},
                                            {29, "tcp"},
                                            {30, "allow"}};
            const auto kind = n == 0 ? random() % 3 : 3 + random() % 8;
            if (kind == 0) f.insert({{17, "wide"}, {19, ""}});      // the zone rule: both halves, fanned out
            else if (kind == 1) f.insert({{17, "trust"}, {19, ""}});  // both halves, one row
            else if (kind == 2) f.insert({{18, "eth1"}, {19, "tun"}});  // the source only
            else f.insert({{18, "tun"}, {19, "tun"}});              // nothing: carried
            log += logLine(f) + "\n";
        }
    }
    return log;
}

// Runs `run` on a thread of its own and ends the test binary if it does not finish in time: a scheduler
// that hangs fails here instead of stopping the suite.
template <typename Run>
RunOutcome withinMinutes(int minutes, Run run) {
    std::packaged_task<RunOutcome()> task(run);
    std::future<RunOutcome> result = task.get_future();
    std::thread worker(std::move(task));
    if (result.wait_for(std::chrono::minutes(minutes)) != std::future_status::ready) {
        std::fprintf(stderr, "the conversion did not finish within %d minutes: it hangs\n", minutes);
        std::_Exit(1);
    }
    worker.join();
    return result.get();
}

// With blocks, row pieces and the budget made tiny, a log whose records fan out takes every way the
// scheduler has for rows: held while not next in file order, waiting past the budget, written by the block
// itself once it is next, its leading rows made from inside the outlet and written as they come. Whatever
// the way, the files are those of one thread, and the rows held at once stay within the budget but for a
// piece (and one record's rows) per block being worked on.
TEST(ThreadCount, EveryWayOfTheRowsWithTinySizes) {
    std::mt19937 random(99);
    const int wide = 40;
    const DeviceConfig config = fanOutConfig(wide);
    TempDir dir;
    const std::string text = fanOutLog(random, 2500);
    const std::string path = dir.write("fan-out.log", text);
    RunSettings plain;
    plain.threads = 1;
    const RunOutcome want = convertedWith(path, &config, plain);
    ASSERT_EQ(want.failure, "");
    ASSERT_GT(want.scenario.size(), 40 * text.size() / 10);  // it does fan out

    std::size_t maxRow = 0;
    for (std::size_t at = 0, next; at < want.scenario.size(); at = next + 1) {
        next = want.scenario.find('\n', at);
        maxRow = std::max(maxRow, next - at + 1);
    }
    std::uint64_t held = 0, waited = 0, inTurn = 0, leadingMade = 0, leadingWritten = 0;
    for (const std::size_t threads : {std::size_t{2}, std::size_t{3}, std::size_t{8}}) {
        for (const bool packed : {false, true}) {  // read at offsets by the workers, or in order by the reader
            const std::string log = packed ? dir.write("fan-out.log.gz", gzipMember(text)) : path;
            RunSettings settings;
            settings.threads = threads;
            settings.logBlockBytes = 2000 + random() % 4000;
            settings.firstRowPieceBytes = 1 + random() % 2048;
            settings.rowPieceBytes = 1 + random() % 1024;
            settings.rowBudgetBytes = 65536 + random() % 65536;
            SCOPED_TRACE(std::to_string(threads) + " threads, " + (packed ? "packed" : "plain") + ", blocks of " +
                         std::to_string(settings.logBlockBytes) + ", pieces of " +
                         std::to_string(settings.firstRowPieceBytes) + " then " +
                         std::to_string(settings.rowPieceBytes) + ", a budget of " +
                         std::to_string(settings.rowBudgetBytes));
            RunProgress progress;
            const RunOutcome got = withinMinutes(2, [&] {
                RunOutcome outcome = convertInFreshFolder(log, &config, settings, {}, {.progress = &progress});
                return outcome;
            });
            EXPECT_EQ(got, want);
            // Only a block being worked on adds rows, a piece and one record's rows past its last look.
            const std::size_t recordRows = static_cast<std::size_t>(wide) * maxRow;
            const std::size_t piece = std::max(settings.firstRowPieceBytes, settings.rowPieceBytes);
            EXPECT_LE(progress.rowsHeldPeak.load(), settings.rowBudgetBytes + threads * (piece + recordRows));
            held += progress.rowsHeld;
            waited += progress.rowsWaited;
            inTurn += progress.rowsWrittenInTurn;
            leadingMade += progress.leadingMadeInTurn;
            leadingWritten += progress.leadingWrittenInTurn;
        }
    }
#ifndef _WIN32
    // A scenario file that fails to be written makes the rows that blocks hold unwanted: they are dropped.
    std::uint64_t dropped = 0;
    for (const std::size_t threads : {std::size_t{3}, std::size_t{8}}) {
        RunSettings settings;
        settings.threads = threads;
        settings.logBlockBytes = 2000;
        settings.firstRowPieceBytes = settings.rowPieceBytes = 64;
        settings.rowBudgetBytes = 65536;
        RunProgress progress;
        const RunOutcome got = withinMinutes(2, [&] {
            return withFileSizeLimit(200000, [&] {
                return convertInFreshFolder(path, &config, settings, {}, {.progress = &progress});
            });
        });
        EXPECT_EQ(got.failure.substr(0, 26), "write CALDERONIX_Scenario_") << threads << " threads";
        dropped += progress.rowsDropped;
    }
    EXPECT_GT(dropped, 0u);
#endif
    EXPECT_GT(held, 0u);
    EXPECT_GT(waited, 0u);
    EXPECT_GT(inTurn, 0u);
    EXPECT_GT(leadingMade, 0u);
    EXPECT_GT(leadingWritten, 0u);
}

TEST(ThreadCount, TheRunTakesItsCountFromTheEnvironment) {
    const std::optional<std::string> before = platform::environmentValue(kThreadsVariable);
    const std::size_t processors = platform::processLimits().processors.value_or(std::thread::hardware_concurrency());
    const struct {
        const char* setting;
        std::optional<std::size_t> threads;  // none: the processors' count
        bool ignored;
    } cases[] = {{"5", 5, false}, {"1", 1, false}, {"abc", std::nullopt, true}, {"0", std::nullopt, true}};
    for (const auto& c : cases) {
        setVariable(kThreadsVariable, c.setting);
        const RunSettings settings = runSettingsForThisRun("");
        EXPECT_EQ(settings.threads, c.threads.value_or(threadCountFor(nullptr, static_cast<unsigned>(processors))))
            << c.setting;
        EXPECT_EQ(settings.ignoredThreadSetting.has_value(), c.ignored) << c.setting;
    }
    setVariable(kThreadsVariable, before ? before->c_str() : nullptr);
}

TEST(ThreadCount, TheOptionWinsOverTheVariableAndTheProcessors) {
    const platform::ProcessLimits two{.processors = 2, .addressSpaceBytes = {}, .memoryBytes = {}, .memoryFreeBytes = {}};
    const struct {
        std::string_view option;
        std::optional<std::string> variable;
        platform::ProcessLimits limits;
        std::size_t threads;
        bool ignored;
    } cases[] = {
        {"", std::nullopt, two, 2, false},          // the processors the run may use
        {"", std::nullopt, {.processors = 40, .addressSpaceBytes = {}, .memoryBytes = {}, .memoryFreeBytes = {}}, kDefaultThreadLimit, false},
        {"", std::nullopt, {}, threadCountFor(nullptr, std::thread::hardware_concurrency()), false},
        {"", "3", two, 3, false},                   // the variable over the processors
        {"", "x", two, 2, true},
        {"5", "3", two, 5, false},                  // the option over both
        {"5", "x", two, 5, false},                  // a variable not used is not judged
        {"64", std::nullopt, two, 64, false},
        {"0", std::nullopt, two, 2, false},         // 0: the processors, as without the option
        {"0", "3", two, 2, false},                  // and over the variable too, as the option is
        {"000", std::nullopt, {.processors = 40, .addressSpaceBytes = {}, .memoryBytes = {}, .memoryFreeBytes = {}}, kDefaultThreadLimit, false},
    };
    for (const auto& c : cases) {
        const RunSettings settings = runSettingsFor(c.option, c.variable, c.limits);
        EXPECT_EQ(settings.threads, c.threads) << c.option << " " << c.variable.value_or("(unset)");
        EXPECT_EQ(settings.ignoredThreadSetting.has_value(), c.ignored) << c.option;
        EXPECT_EQ(settings.rowBudgetBytes, 0u) << "no memory limit: the default budget";
    }
}

TEST(ThreadCount, ThreadsAndTheRowsBudgetFitAMemoryLimit) {
    constexpr std::uint64_t MiB = std::uint64_t{1} << 20;
    const struct {
        std::uint64_t limit;
        std::size_t threads;  // of the 8 asked for
    } cases[] = {// at 24 MiB one thread leaves less than its budget: the budget is what is left of the plan
                 {8 * MiB, 1}, {24 * MiB, 1}, {32 * MiB, 1}, {64 * MiB, 5}, {100 * MiB, 8}, {1024 * MiB, 8}};
    for (const auto& c : cases) {
        for (const bool container : {false, true}) {
            platform::ProcessLimits limits{.processors = 8, .addressSpaceBytes = {}, .memoryBytes = {}, .memoryFreeBytes = {}};
            (container ? limits.memoryBytes : limits.addressSpaceBytes) = c.limit;
            const RunSettings settings = runSettingsFor("8", std::nullopt, limits);
            EXPECT_EQ(settings.threads, c.threads) << c.limit / MiB << " MiB";
            const std::uint64_t planned = kRunBaseBytes + kWorkerBytes * settings.threads +
                                          rowBudgetFor(settings, settings.threads);
            // Within three quarters of the limit, unless one thread with the least budget is too much.
            if (settings.threads > 1 || rowBudgetFor(settings, 1) > kLeastRowBudgetBytes) {
                EXPECT_LE(planned, c.limit / 4 * 3) << c.limit / MiB << " MiB";
            }
            EXPECT_GE(rowBudgetFor(settings, settings.threads), kLeastRowBudgetBytes);
        }
    }
    EXPECT_EQ(runSettingsFor("8", std::nullopt, {.processors = 8, .addressSpaceBytes = {}, .memoryBytes = {}, .memoryFreeBytes = {}}).threads, 8u);
}

// Other runs in the container hold part of its limit, or start with this one: a run plans for what is
// free when it starts, shared with the runs of the program there then.
TEST(ThreadCount, ARunInAContainerFitsItsShareOfWhatTheContainerHasFree) {
    constexpr std::uint64_t MiB = std::uint64_t{1} << 20;
    const struct {
        std::optional<std::uint64_t> limit, free;
        std::size_t runs;
        std::optional<std::uint64_t> share;
        std::size_t threads;  // of the 8 asked for
    } cases[] = {
        {1024 * MiB, 64 * MiB, 1, 64 * MiB, 5},  // others hold most of it
        {1024 * MiB, 8 * MiB, 1, 8 * MiB, 1},
        {1024 * MiB, 0, 1, 0, 1},                // nothing free: one thread, whose memory runs out
        {64 * MiB, 100 * MiB, 1, 64 * MiB, 5},   // never more than the limit
        {64 * MiB, std::nullopt, 1, 64 * MiB, 5},
        {std::nullopt, 64 * MiB, 1, std::nullopt, 8},
        {1024 * MiB, 1024 * MiB, 4, 256 * MiB, 8},  // runs that start together share it evenly
        {128 * MiB, 128 * MiB, 2, 64 * MiB, 5},
        {72 * MiB, 72 * MiB, 10, kLeastShareBytes, 1},  // but each keeps what one thread needs
        {16 * MiB, 16 * MiB, 10, 16 * MiB, 1},          // where that much is free
    };
    for (const auto& c : cases) {
        const platform::ProcessLimits limits{.processors = 8,
                                             .addressSpaceBytes = {},
                                             .memoryBytes = c.limit,
                                             .memoryFreeBytes = c.free,
                                             .runsSharingMemory = c.runs};
        const std::string what = std::to_string(c.limit.value_or(0) / MiB) + " MiB, " +
                                 std::to_string(c.free.value_or(0) / MiB) + " free, " + std::to_string(c.runs) + " runs";
        EXPECT_EQ(containerShare(limits), c.share) << what;
        EXPECT_EQ(runSettingsFor("8", std::nullopt, limits).threads, c.threads) << what;
    }
}

TEST(ThreadCount, AContainersLimitLeavesRoomForTheProgramsCode) {
    constexpr std::uint64_t MiB = std::uint64_t{1} << 20;
    EXPECT_EQ(allocationCeilingFor(32 * MiB), 24 * MiB);
    EXPECT_EQ(allocationCeilingFor(64 * MiB), 52 * MiB);
    EXPECT_EQ(allocationCeilingFor(8 * MiB), 4 * MiB);
    EXPECT_EQ(allocationCeilingFor(1024 * MiB), 892 * MiB);
}

TEST(ThreadCount, AnInvalidOptionValueIsACommandLineFault) {
    const std::string text = threadsOptionFault("two", "l2s");
    EXPECT_TRUE(text.starts_with("invalid value \"two\" for flag -j: not a whole number from 0 to 64\nUsage of l2s:\n"))
        << text;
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

namespace {

// The scheduler's sizes a test asks for through the environment: four whole numbers, or nothing changes.
TEST(ThreadCount, TheSchedulerSizesATestAsksFor) {
    const RunSettings plain;
    const RunSettings tiny = withSchedulerSizes(plain, "100,20,10,4096");
    EXPECT_EQ(tiny.logBlockBytes, 100u);
    EXPECT_EQ(tiny.firstRowPieceBytes, 20u);
    EXPECT_EQ(tiny.rowPieceBytes, 10u);
    EXPECT_EQ(tiny.rowBudgetBytes, 4096u);
    for (const char* ignored : {"", "100,20,10", "100,20,10,4096,5", "100,20,0,4096", "100,20,,4096", "a,b,c,d",
                                "100,20,10,4096 ", "-1,20,10,4096"}) {
        const RunSettings got = withSchedulerSizes(plain, ignored);
        EXPECT_EQ(got.logBlockBytes, plain.logBlockBytes) << ignored;
        EXPECT_EQ(got.rowBudgetBytes, plain.rowBudgetBytes) << ignored;
    }
}

}  // namespace
