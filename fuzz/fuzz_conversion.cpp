// The whole conversion on any bytes. The input is a log for a device of three interfaces; or, when it
// holds a NUL byte, the device before it and the log after it: a device name, then one interface a
// line with its name, address, zone and VLAN id separated by tabs; a line "*K" or "+K" before the fields
// stands for K copies of the interface, "+" numbering the name and the address of each copy (a zone that
// fans out) and "*" keeping them (repeated names and addresses). Nothing before the NUL byte: no usable
// configuration, the log is only checked.
//
// One thread with blocks of the usual size and two to eight threads with blocks of a few bytes, row pieces
// of a few bytes and a budget of a few hundred must come to the same outcome: the same two files, the same
// totals, or the same failure with the same malformed line, and nothing else left behind; and so must the
// same log packed, and the same log on standard input, which the reader thread reads in order where the
// file is read at offsets. Every record of the log, scanned against the interfaces through the index,
// gives what the plain scan gives. The input's last byte chooses the line rules: when bit 0 is set, the
// log is read in any layout (--any-layout), and every line is split with quoted fields by each scan
// variant as by the plain one; bit 1 passes over malformed lines (--skip-bad-lines), and bit 2 with it
// lists every one (--check), which must then come in file order with the same numbers whatever the
// threads and blocks. The files are made in memory (/dev/shm) where the system has it: the kernel's work
// for them would take more time than the conversion.

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "../tests/gzip_pack.h"
#include "scenario/conversion.h"
#include "scenario/interface_scan.h"
#include "split_text.h"
#include "trafficlog/block_lines.h"
#include "trafficlog/padded_buffer.h"
#include "trafficlog/scan_variants.h"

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

constexpr std::size_t kMostInterfaces = 512;  // keeps an input's work small

// The device the part before the NUL byte describes; none when that part is empty.
std::optional<DeviceConfig> deviceFrom(std::string_view text) {
    if (text.empty()) return std::nullopt;
    const std::vector<std::string_view> lines = splitAt(text, '\n');
    DeviceConfig config;
    config.device.name = lines[0];
    for (std::size_t i = 1; i < lines.size() && config.device.interfaces.size() < kMostInterfaces; ++i) {
        std::string_view line = lines[i];
        std::size_t copies = 1;
        const bool numbered = line.starts_with('+');
        if (numbered || line.starts_with('*')) {
            const auto [end, error] = std::from_chars(line.data() + 1, line.data() + line.size(), copies);
            line.remove_prefix(static_cast<std::size_t>(end - line.data()));
            if (line.starts_with('\t')) line.remove_prefix(1);
        }
        std::vector<std::string_view> fields = splitAt(line, '\t');
        fields.resize(4);
        copies = std::min(copies, kMostInterfaces - config.device.interfaces.size());
        for (std::size_t n = 0; n < copies; ++n) {
            const std::string number = numbered ? std::to_string(n) : "";
            config.device.interfaces.push_back({std::string(fields[0]) + number, std::string(fields[1]) + number,
                                                std::string(fields[2]), std::string(fields[3])});
        }
    }
    return config;
}

bool sameState(const CarriedState& a, const CarriedState& b) {
    return a.sourceFirewall == b.sourceFirewall && a.sourceVlan == b.sourceVlan &&
           a.destinationVlan == b.destinationVlan && a.destinationFirewalls == b.destinationFirewalls;
}

bool sameNotices(const std::vector<SkipNotice>& a, const std::vector<SkipNotice>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const SkipNotice& x, const SkipNotice& y) {
        return x.recordNumber == y.recordNumber && x.message == y.message;
    });
}

// Scans every record of the log (up to its first malformed line) both ways, from the same state; the
// halves of the state that the indexed scan says it left alone are checked too, since the conversion
// carries the state across blocks by them.
void compareScans(std::string_view log, const DeviceConfig& config, const LineRules& rules) {
    PaddedBuffer buffer;
    buffer.assign(log);
    const LogBlock block{0, 0, std::string_view(buffer.data(), buffer.size()), true};
    const InterfaceIndex index = buildInterfaceIndex(config.device.interfaces);
    CarriedState plain, indexed;
    std::vector<SkipNotice> plainNotices, indexedNotices;
    std::int64_t number = 0;
    std::string scratch;
    judgeBlockLines(block, scratch, [&](const ScenarioLine& record) {
        ++number;
        const CarriedState before = indexed;
        const bool skipped = scanInterfaces(record, number, config.device.interfaces, plain, plainNotices);
        const RecordScan scan = scanIndexed(record, number, index, indexed, indexedNotices);
        const std::string where = "record " + std::to_string(number);
        if (skipped != scan.skipped) fail("the indexed scan skips otherwise than the plain one", where);
        if (!sameState(plain, indexed)) fail("the indexed scan leaves another state than the plain one", where);
        if (!sameNotices(plainNotices, indexedNotices)) fail("the indexed scan notes otherwise than the plain one", where);
        if (!scan.setSource && (indexed.sourceFirewall != before.sourceFirewall || indexed.sourceVlan != before.sourceVlan))
            fail("the indexed scan set the source without saying so", where);
        if (!scan.setDestination && (indexed.destinationVlan != before.destinationVlan ||
                                     indexed.destinationFirewalls != before.destinationFirewalls))
            fail("the indexed scan set the destination without saying so", where);
    }, rules);
}

bool sameSplit(const FieldCommas& a, const FieldCommas& b) {
    return a.count == b.count && a.quotedFields == b.quotedFields && a.quoteOrReturn == b.quoteOrReturn &&
           a.unclosed == b.unclosed;
}

// Splits every line of the log with quoted fields, by each variant and by the plain one: the line scan
// from each line's start, and the split of the line alone.
void compareFieldSplits(std::string_view log) {
    PaddedBuffer buffer;
    buffer.assign(log);
    const std::string_view text(buffer.data(), buffer.size());
    const ScanVariant plain = plainScanVariant();
    constexpr std::size_t kStored = 47;
    std::size_t want[kStored + kCommaSlack], got[kStored + kCommaSlack];
    for (std::size_t at = 0; at < text.size();) {
        const FieldScan expected = plain.scanFieldLine(text.substr(at), want, kStored);
        const std::string_view line = text.substr(at, expected.length);
        for (const ScanVariant& variant : runnableScanVariants()) {
            const FieldScan found = variant.scanFieldLine(text.substr(at), got, kStored);
            const std::string where = std::string(variant.name) + " at byte " + std::to_string(at);
            if (found.next != expected.next || found.length != expected.length || !sameSplit(found.commas, expected.commas) ||
                !std::equal(got, got + std::min(kStored, found.commas.count), want))
                fail("a line scan with quoted fields differs from the plain one", where);
            const FieldCommas alone = variant.findFieldCommas(line, got, kStored);
            if (!sameSplit(alone, expected.commas) || !std::equal(got, got + std::min(kStored, alone.count), want))
                fail("a split with quoted fields differs from the plain one", where);
        }
        if (expected.next == std::string_view::npos) break;
        at += expected.next;
    }
}

struct Outcome {
    std::string failure;  // the log named as LOG
    std::optional<std::uint64_t> offset, number;
    std::vector<std::uint64_t> passedOver;  // each line's number and offset, when every one is listed
    std::vector<std::uint64_t> totals;  // of a conversion that did not fail
    std::vector<std::string> names;     // besides the log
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

// The log on standard input for as long as it is opened: the source reads its own duplicate.
std::unique_ptr<LogSource> openOnStandardInput(const fs::path& log) {
    const int saved = ::dup(STDIN_FILENO);
    std::FILE* file = std::fopen(log.c_str(), "rb");
    if (saved < 0 || file == nullptr || ::dup2(::fileno(file), STDIN_FILENO) < 0) fail("cannot put the log on standard input", "");
    std::fclose(file);
    auto source = openLogSource(kStandardInputName);
    ::dup2(saved, STDIN_FILENO);
    ::close(saved);
    if (!source) fail("cannot open standard input", source.error().text);
    return std::move(*source);
}

// `log` empty: the log on standard input.
Outcome convertIn(const fs::path& dir, const fs::path& log, const DeviceConfig* config, const RunSettings& settings,
                  const LineRules& rules, const fs::path& onStandardInput = {}) {
    fs::remove_all(dir);
    fs::create_directories(dir);
    fs::current_path(dir);
    std::unique_ptr<LogSource> source;
    if (onStandardInput.empty()) {
        auto opened = openLogSource(log.string());
        if (!opened) std::abort();  // the fuzzer wrote it just now
        source = std::move(*opened);
    } else {
        source = openOnStandardInput(onStandardInput);
    }
    Outcome outcome;
    std::uint64_t lastNumber = 0, lastOffset = 0;
    auto passedOver = [&](std::uint64_t number, const PassedOverLine& line) {
        if (number <= lastNumber || (lastNumber > 0 && line.offset <= lastOffset))
            fail("the lines passed over are not listed in file order", std::to_string(number));
        lastNumber = number;
        lastOffset = line.offset;
        if (rules.listEveryPassedOver) outcome.passedOver.insert(outcome.passedOver.end(), {number, line.offset});
    };
    auto converted = convertLog({.log = *source, .device = config, .rules = rules, .onPassedOver = passedOver}, settings);
    if (!converted) {
        const ConversionFailure& failure = converted.error();
        outcome.failure = failure.outOfMemory ? "out of memory after " + std::to_string(failure.recordsRead) + " records"
                                              : failure.error.text;
        // The log is named as it was given: a file's path, or "-".
        const std::string named = " " + source->name + ":";
        for (std::size_t at; (at = outcome.failure.find(named)) != std::string::npos;)
            outcome.failure.replace(at + 1, source->name.size(), "LOG");
        if (const auto& malformed = failure.malformed) {
            outcome.offset = malformed->line.offset;
            outcome.number = malformed->number;
        }
    } else {
        const ConversionTotals& t = converted->totals;
        outcome.totals = {t.logBytes,       t.records,          t.commentLines,          t.otherTypeLines,
                          t.rows,           t.recordsSkipped,   t.recordsWithNotes,      t.recordsWithMoreFields,
                          t.recordsWithFewerFields, t.recordsWithQuotedFields, t.linesPassedOver,
                          t.suspectLines,   t.logFields};
        outcome.totals.insert(outcome.totals.end(), t.firstLinesPassedOver.begin(), t.firstLinesPassedOver.end());
        outcome.totals.insert(outcome.totals.end(), t.firstSuspectLines.begin(), t.firstSuspectLines.end());
        if (converted->files.has_value() != (config != nullptr)) fail("files without a device, or none with one", "");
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
    static const fs::path root =
        (fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path()) /
        ("fuzz_conversion." + std::to_string(getpid()));
    fs::create_directories(root);
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t cut = input.find('\0');
    const std::string_view logText = cut == std::string_view::npos ? input : input.substr(cut + 1);
    const std::optional<DeviceConfig> device =
        cut == std::string_view::npos ? std::optional<DeviceConfig>(kConfig) : deviceFrom(input.substr(0, cut));
    const DeviceConfig* config = device ? &*device : nullptr;

    const fs::path log = root / "traffic.log";
    if (std::FILE* file = std::fopen(log.c_str(), "wb")) {
        if (std::fwrite(logText.data(), 1, logText.size(), file) != logText.size()) fail("cannot write the log", log.string());
        std::fclose(file);
    }
    const std::uint8_t last = size > 0 ? data[size - 1] : 0;
    const bool anyLayout = (last & 1) != 0;
    const LineRules rules{.layout = anyLayout ? LineLayout::AnyLayout : LineLayout::SixtyFiveFields,
                          .passOverMalformed = (last & 2) != 0,
                          .listEveryPassedOver = (last & 6) == 6};
    if (anyLayout) compareFieldSplits(logText);
    if (config) compareScans(logText, *config, rules);
    RunSettings one;
    RunSettings several;
    auto byte = [&](std::size_t at) { return at < size ? std::size_t{data[at]} : 0; };
    several.threads = 2 + byte(4) % 7;
    several.logBlockBytes = 1 + byte(0) % 48;
    several.firstRowPieceBytes = 1 + byte(1);
    several.rowPieceBytes = 1 + byte(2) % 64;
    several.rowBudgetBytes = 1 + byte(3) * 4;
    const Outcome a = convertIn(root / "one", log, config, one, rules);
    const Outcome b = convertIn(root / "several", log, config, several, rules);
    // A log that is itself gzip is unpacked from the file but not from inside the packed copy.
    std::optional<Outcome> c;
    if (!logText.starts_with("\x1f\x8b")) {
        const fs::path packed = root / "traffic.log.gz";
        if (std::FILE* file = std::fopen(packed.c_str(), "wb")) {
            const std::string bytes = gzipMember(logText);
            if (std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size()) fail("cannot write the log", "");
            std::fclose(file);
        }
        c = convertIn(root / "packed", packed, config, several, rules);
    }
    const Outcome d = convertIn(root / "input", {}, config, several, rules, log);
    fs::current_path(start);
    if (!(a == b)) fail("one thread and several threads disagree", a.failure + " / " + b.failure);
    if (c && !(a == *c)) fail("the log read at offsets and read in order disagree", a.failure + " / " + c->failure);
    if (!(a == d)) fail("the log read from its file and from standard input disagree", a.failure + " / " + d.failure);
    return 0;
}
