// The log reader and the normalisation on any bytes: each line of the input is judged as the reader
// judges a line of the log. Every accepted record must keep the record invariants and must equal what
// a plain, slow reading of the same line gives. The input is then read as a whole log file, in blocks cut
// at line feeds and judged in one pass over each line, and must give the same records.

#include <unistd.h>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "split_text.h"
#include "trafficlog/field_split.h"
#include "platform/platform.h"
#include "trafficlog/block_lines.h"

namespace {

using Fields = std::array<std::string, kScenarioLineFieldCount>;

[[noreturn]] void fail(const char* what, std::string_view line) {
    std::fprintf(stderr, "log reader: %s\nline (%zu bytes): %.*s\n", what, line.size(), static_cast<int>(line.size()),
                 line.data());
    std::abort();
}

// The record of a 65-field traffic line, worked out step by step in the simplest way.
Fields expectedRecord(const std::vector<std::string_view>& f) {
    std::string action(f[30]), protocol(f[29]);
    std::string destip(f[8]), natdestip(f[10]), destport(f[25]), natdestport(f[27]);
    std::string natsrcip(f[9]), srcport(f[24]);
    std::string description = " ,";
    if (action == "allow")
        action = "pass";
    else if (action == "deny" || action == "drop" || action == "drop-ICMP" || action == "reset-both" ||
             action == "reset-client" || action == "reset-server")
        action = "drop";
    else {
        description += " | exception(action:" + action + ")";
        action = "undefined";
    }
    if (natdestip == "0.0.0.0")
        natdestip.clear();
    else if (!natdestip.empty()) {
        std::swap(destip, natdestip);
        std::swap(destport, natdestport);
    }
    if (natsrcip == "0.0.0.0") natsrcip.clear();
    for (std::string* port : {&srcport, &destport, &natdestport})
        if (*port == "0") port->clear();
    if (protocol != "icmp" && protocol != "tcp" && protocol != "udp") {
        description += " | exception(protocol:" + protocol + ")";
        protocol = "undefined";
    }
    // In the order of the record's fields.
    return {std::string(f[6]),
            std::string(f[7]),
            destip,
            natsrcip,
            natdestip,
            std::string(f[11]),
            std::string(f[17]),
            std::string(f[18]),
            std::string(f[19]),
            srcport,
            destport,
            natdestport,
            protocol,
            action,
            description};
}

// `action` and `protocol` are the values as logged, which a note quotes (and which may themselves look
// like notes).
void checkInvariants(const ScenarioLine& r, std::string_view action, std::string_view protocol, std::string_view line) {
    if (r.action != "pass" && r.action != "drop" && r.action != "undefined") fail("action out of range", line);
    if (r.protocol != "icmp" && r.protocol != "tcp" && r.protocol != "udp" && r.protocol != "undefined")
        fail("protocol out of range", line);
    if (r.natsrcip == "0.0.0.0") fail("natsrcip left as 0.0.0.0", line);
    for (std::string_view port : {r.srcport, r.destport, r.natdestport})
        if (port == "0") fail("a port left as 0", line);
    if (!r.description.starts_with(" ,")) fail("description does not begin with \" ,\"", line);
    // The notes, action first, each exactly when its value became "undefined".
    std::string want = " ,";
    if (r.action == "undefined") want.append(" | exception(action:").append(action).append(")");
    if (r.protocol == "undefined") want.append(" | exception(protocol:").append(protocol).append(")");
    if (r.description != want) fail("description does not carry exactly the notes of its undefined values", line);
}

Fields fieldsOf(const ScenarioLine& r) {
    Fields out;
    for (std::size_t i = 0; i < kScenarioLineFieldCount; ++i) out[i] = std::string(r.*kScenarioLineFields[i].member);
    return out;
}

// The records of the whole file, judged block by block as the conversion judges them, with blocks of
// `blockBytes`; false when a line is malformed.
bool readWhole(const std::string& path, std::size_t blockBytes, std::vector<Fields>& records,
               std::vector<bool>& quoteOrReturn) {
    auto file = platform::openForReading(path);
    if (!file) fail("cannot read", path);
    BlockSource source;
    source.file = &*file;
    source.blockBytes = blockBytes;
    PaddedBuffer buffer;
    std::string scratch;
    while (auto block = takeBlock(source, buffer)) {
        const BlockLines lines = judgeBlockLines(*block, scratch, [&](const ScenarioLine& record) {
            records.push_back(fieldsOf(record));
            quoteOrReturn.push_back(record.quoteOrReturn);
        });
        if (lines.malformedAt) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    std::string scratch;
    std::vector<Fields> expected, got;
    std::vector<bool> quotes;
    bool badFormat = false;

    while (!input.empty()) {
        std::size_t feed = input.find('\n');
        std::string_view line = input.substr(0, feed);
        input.remove_prefix(feed == std::string_view::npos ? input.size() : feed + 1);
        if (feed != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);

        std::size_t records = 0;
        const auto fields = splitAt(line, ',');
        const LineKind kind = acceptLine(line, scratch, [&](const ScenarioLine& record) {
            ++records;
            checkInvariants(record, fields[30], fields[29], line);
            got.push_back(fieldsOf(record));
            quotes.push_back(record.quoteOrReturn);
            const bool quoteOrReturn = line.find_first_of("\"\r") != std::string_view::npos;
            if (record.quoteOrReturn != quoteOrReturn) fail("the record misjudges its quotes", line);
        });
        LineKind want = fields[0] == "##"                 ? LineKind::Comment
                        : fields.size() != kLogFieldCount ? LineKind::BadFormat
                        : fields[3] != "TRAFFIC"          ? LineKind::OtherType
                                                          : LineKind::Traffic;
        if (kind != want) fail("line judged as the wrong kind", line);
        if (records != (kind == LineKind::Traffic ? 1u : 0u)) fail("record count is off", line);
        if (kind == LineKind::BadFormat) {  // the reader stops the run here
            badFormat = true;
            break;
        }
        if (kind != LineKind::Traffic) continue;
        expected.push_back(expectedRecord(fields));
        if (got.back() != expected.back()) fail("record differs from the line's normalised fields", line);
    }

    static const std::string path = "/tmp/fuzz_log_reader." + std::to_string(getpid()) + ".log";
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file || std::fwrite(data, 1, size, file) != size || std::fclose(file) != 0) fail("cannot write", path);
    for (std::size_t blockBytes : {std::size_t{1} << 20, 1 + size % 97}) {
        std::vector<Fields> whole;
        std::vector<bool> wholeQuotes;
        const bool accepted = readWhole(path, blockBytes, whole, wholeQuotes);
        if (accepted == badFormat) fail(accepted ? "the whole file was accepted, one of its lines was not"
                                                 : "the whole file was refused, its lines were not", "");
        if (!accepted) continue;
        if (whole != got || wholeQuotes != quotes) fail("the whole file gives other records", "");
    }
    return 0;
}
