// The log reader and the normalisation on any bytes: each line of the input is judged as the reader
// judges a line of the log, and every comma scan the processor can run must scan it as the plain one does.
// Every accepted record must keep the record invariants and must equal what a plain, slow reading of the
// same line gives. The input is then read as a whole log file, in blocks cut at line feeds and judged in
// one pass over each line, and must give the same records and blame the same line; so must the input
// packed as gzip, and the plain file read at offsets in ranged blocks, as the workers read a log file.
// Input that begins as gzip does is also read as it is: it gives what zlib unpacks of it, or a read error;
// and where it has a malformed line, the damage of the member that holds it is the failure, exactly when
// zlib finds that member unsound. Each line is also judged in any layout (--any-layout) and must give what
// a plain reading of its quoted fields gives, and the whole file read in any layout, in blocks and at
// offsets, the same records, the same malformed line and the same suspect lines. Every scan variant splits
// quoted fields as the plain one does, and a malformed line's fault says what a plain count of it says.
// Every gzip decoder built in (zlib's, ISA-L's) reads both gzip files as the program's decoder does.

#include <algorithm>
#include <array>
#include <optional>
#include <span>
#include <utility>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "split_text.h"
#include "trafficlog/field_split.h"
#include "platform/platform.h"
#include "trafficlog/block_lines.h"
#include "trafficlog/gzip_decoders.h"
#include "trafficlog/log_blocks.h"
#include "trafficlog/log_formats.h"
#include "trafficlog/log_source.h"
#include "trafficlog/padded_buffer.h"
#include "trafficlog/scan_variants.h"

#include <zlib.h>

namespace {

using Fields = std::array<std::string, kScenarioLineFieldCount>;

[[noreturn]] void fail(const char* what, std::string_view line) {
    std::fprintf(stderr, "log reader: %s\nline (%zu bytes): %.*s\n", what, line.size(), static_cast<int>(line.size()),
                 line.data());
    std::abort();
}

// The fields of a record in their declared order; a list that misses one, or adds one, does not compile.
template <typename... Texts>
Fields everyField(Texts&&... texts) {
    static_assert(sizeof...(Texts) == kScenarioLineFieldCount, "every field of the record, in its order");
    return {std::forward<Texts>(texts)...};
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
    // In the order of the record's fields, every one of them: a field left out does not compile.
    return everyField(std::string(f[6]), std::string(f[7]), destip, natsrcip, natdestip, std::string(f[11]),
                      std::string(f[17]), std::string(f[18]), std::string(f[19]), srcport, destport, natdestport,
                      protocol, action, description);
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

// What reading a whole log gives: the records up to the first malformed line, where that line begins,
// and the read error that ended it.
struct WholeRead {
    std::vector<Fields> records;
    std::uint64_t suspectLines = 0;  // in any layout, against the log's first traffic line
    std::vector<bool> quotes;
    std::optional<std::uint64_t> malformedAt;
    bool readError = false;
    bool memberFault = false;  // packed: the member that holds the malformed line is unsound
};

// How the whole file is read: in order as a source of its format tells, in order with its bytes as they
// are (as if no format were told), or at offsets in ranged blocks.
enum class Reading { InOrder, AsItIs, AtOffsets };

// Judges one block's lines into `read`; true at a malformed line. `logFields` is the log's first traffic
// line's count of fields, once a block has one.
bool judged(const LogBlock& block, WholeRead& read, std::string& scratch, const LineRules& rules,
            std::size_t& logFields) {
    const BlockLines lines = judgeBlockLines(block, scratch, [&](const ScenarioLine& record) {
        read.records.push_back(fieldsOf(record));
        read.quotes.push_back(record.quoteOrReturn);
    }, rules);
    if (lines.malformedAt) read.malformedAt = block.offset + *lines.malformedAt;
    if (logFields == 0) logFields = lines.suspects.firstFields;
    if (logFields != 0) read.suspectLines += suspectLinesOf(lines.suspects, logFields).count;
    return lines.malformedAt.has_value();
}

// The records of the whole file, judged block by block as the conversion judges them, with blocks of
// `blockBytes`.
WholeRead readWhole(const std::string& path, std::size_t blockBytes, Reading reading = Reading::InOrder,
                    const LineRules& rules = {}, std::span<const LogFormat> formats = kLogFormats) {
    WholeRead read;
    std::size_t logFields = 0;
    auto log = openLogSource(path, {}, formats);
    if (!log) fail("cannot read", path);
    if (reading == Reading::AsItIs) (*log)->unpacking.reset();  // the probe's bytes are given out all the same
    PaddedBuffer buffer;
    std::string scratch;
    if (reading == Reading::AtOffsets) {
        if (!readableAtAnyOffset(**log)) fail("a plain file is not readable at offsets", path);
        const ReadAt readAtOffset = [&](std::uint64_t offset, char* to, std::size_t capacity) {
            return readAt(**log, offset, to, capacity);
        };
        for (std::size_t number = 0;; ++number) {
            const RangedBlock ranged =
                readRangedBlock(readAtOffset, number, blockBytes, buffer, rules.layout == LineLayout::AnyLayout);
            if (judged(ranged.block, read, scratch, rules, logFields)) return read;
            if (ranged.readError) {
                read.readError = true;
                return read;
            }
            if (ranged.block.endsLog) return read;
        }
    }
    BlockSource source;
    source.log = log->get();
    source.blockBytes = blockBytes;
    source.longLinesWhole = rules.layout == LineLayout::AnyLayout;  // as the conversion reads
    while (auto block = readNextBlock(source, buffer)) {
        if (judged(*block, read, scratch, rules, logFields)) {
            read.memberFault = memberFaultAt(**log, *read.malformedAt).has_value();
            return read;
        }
    }
    read.readError = source.readError.has_value();
    return read;
}

// The program's formats with `decoder` in the place of its gzip decoder.
std::vector<LogFormat> formatsWith(const Decoder* decoder) {
    std::vector<LogFormat> formats(std::begin(kLogFormats), std::end(kLogFormats));
    for (LogFormat& format : formats)
        if (format.decoder == &kGzipDecoder) format.decoder = decoder;
    return formats;
}

// Whether `shorter` is where `longer` begins.
template <typename T>
bool beginsWith(const std::vector<T>& longer, const std::vector<T>& shorter) {
    return shorter.size() <= longer.size() && std::equal(shorter.begin(), shorter.end(), longer.begin());
}

// The gzip file at `path` read with every gzip decoder built in gives what the program's decoder gives.
// Where both end at damage (a read error, or a malformed line in a member found unsound), each gives the
// same bytes up to where it finds the damage, which depends on how far it reads ahead: the records of
// one begin those of the other.
void sameWithEveryDecoder(const std::string& path, std::size_t blockBytes) {
    const WholeRead program = readWhole(path, blockBytes);
    const bool programDamaged = program.readError || program.memberFault;
    for (const Decoder* decoder : kGzipDecoders) {
        const WholeRead other = readWhole(path, blockBytes, Reading::InOrder, {}, formatsWith(decoder));
        const bool otherDamaged = other.readError || other.memberFault;
        if (programDamaged != otherDamaged) fail("gzip decoders differ on damage", decoder->library());
        if (programDamaged) {
            if (!beginsWith(program.records, other.records) && !beginsWith(other.records, program.records))
                fail("gzip decoders give other records before the damage", decoder->library());
            continue;
        }
        if (other.records != program.records || other.quotes != program.quotes ||
            other.malformedAt != program.malformedAt)
            fail("gzip decoders differ", decoder->library());
    }
}

// The bytes packed as gzip, in two members when there is a place to cut.
std::string gzipPacked(std::string_view bytes) {
    std::string packed;
    const std::size_t cut = bytes.size() / 3;
    for (std::string_view piece : {bytes.substr(0, cut), bytes.substr(cut)}) {
        z_stream stream{};
        if (deflateInit2(&stream, 1, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) fail("deflateInit2", "");
        std::string out(deflateBound(&stream, static_cast<uLong>(piece.size())) + 32, '\0');
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(piece.data()));
        stream.avail_in = static_cast<uInt>(piece.size());
        stream.next_out = reinterpret_cast<Bytef*>(out.data());
        stream.avail_out = static_cast<uInt>(out.size());
        if (deflate(&stream, Z_FINISH) != Z_STREAM_END) fail("deflate", "");
        out.resize(stream.total_out);
        deflateEnd(&stream);
        packed += out;
    }
    return packed;
}

// What zlib unpacks of gzip members one after another, whether all of it is sound, and where the last
// member it began (the unsound one, when one is) begins in the unpacked bytes.
struct Unpacked {
    std::string bytes;
    bool sound = false;
    std::size_t lastMemberStart = 0;
};
Unpacked gzipUnpacked(std::string_view packed) {
    std::string out;
    std::size_t lastMemberStart = 0;
    z_stream stream{};
    if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK) fail("inflateInit2", "");
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
    stream.avail_in = static_cast<uInt>(packed.size());
    bool sound = false;
    char room[4096];
    for (;;) {
        stream.next_out = reinterpret_cast<Bytef*>(room);
        stream.avail_out = sizeof room;
        const int status = inflate(&stream, Z_NO_FLUSH);
        out.append(room, sizeof room - stream.avail_out);
        if (status == Z_STREAM_END) {
            sound = true;
            if (stream.avail_in == 0) break;
            inflateReset(&stream);
            sound = false;
            lastMemberStart = out.size();
            continue;
        }
        if (status != Z_OK || (stream.avail_in == 0 && stream.avail_out != 0)) break;
    }
    inflateEnd(&stream);
    return {out, sound, lastMemberStart};
}

// A scratch file of this process under the system's folder for them (TMPDIR), removed when it goes.
struct ScratchFile {
    std::string path;
    explicit ScratchFile(std::string_view suffix)
        : path((std::filesystem::temp_directory_path() /
                ("fuzz_log_reader." + std::to_string(platform::processId()) + std::string(suffix)))
                   .string()) {}
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;
    ~ScratchFile() { std::remove(path.c_str()); }
};

void writeFile(const std::string& path, std::string_view bytes) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file || std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size() || std::fclose(file) != 0)
        fail("cannot write", path);
}

// The fields of a line with quoted fields, read byte by byte as a person reads them: a field that begins
// with a double quote runs to the quote that is not doubled, and what follows up to the comma is kept as
// it is. None when a quote is left open at the line's end.
std::optional<std::vector<std::string>> quotedFieldsOf(std::string_view line) {
    std::vector<std::string> fields(1);
    std::size_t i = 0;
    for (;;) {
        std::string& field = fields.back();
        if (i < line.size() && line[i] == '"') {
            for (++i;; ++i) {
                if (i == line.size()) return std::nullopt;
                if (line[i] != '"') {
                    field += line[i];
                } else if (i + 1 < line.size() && line[i + 1] == '"') {
                    field += '"';
                    ++i;
                } else {
                    ++i;
                    break;
                }
            }
        }
        while (i < line.size() && line[i] != ',') field += line[i++];
        if (i == line.size()) return fields;
        ++i;
        fields.emplace_back();
    }
}

// The first field of a line as a person reads it by the quoting rule, whatever follows it; none when its
// quote is left open.
std::optional<std::string> firstQuotedField(std::string_view line) {
    const std::size_t comma = line.find(',');
    if (!line.starts_with('"')) return std::string(line.substr(0, comma));
    std::string field;
    for (std::size_t i = 1; i < line.size(); ++i) {
        if (line[i] != '"') {
            field += line[i];
        } else if (i + 1 < line.size() && line[i + 1] == '"') {
            field += '"';
            ++i;
        } else {
            const std::string_view after = line.substr(i + 1);
            return field.append(after.substr(0, after.find(',')));
        }
    }
    return std::nullopt;
}

// What a line in any layout gives, by the plain reading: its kind, its record and whether it is suspect
// against `logFields` (0: it is the log's first traffic line, whose count it sets).
struct AnyLayoutLine {
    LineKind kind = LineKind::OtherType;
    std::optional<Fields> record;
    bool suspect = false;
};

bool digitsOrEmpty(const std::string& value) {
    return std::ranges::all_of(value, [](char c) { return c >= '0' && c <= '9'; });
}

// Judges the line in any layout and compares it with the plain reading of its quoted fields: a comment
// by its first field's value whatever follows, a line without a type field passed over unless it is
// empty, the type by its value, and then the count.
AnyLayoutLine checkAnyLayout(std::string_view line, std::size_t& logFields) {
    std::string scratch;
    std::vector<Fields> records;
    const LineKind kind = acceptLine(line, scratch, [&](const ScenarioLine& record) {
        records.push_back(fieldsOf(record));
        for (const ScenarioLineField& field : kScenarioLineFields) {  // the values taken from the line
            const std::string_view value = record.*field.member;
            if (field.logPosition != kMadeField && !record.quoteOrReturn && value.find_first_of("\",\r") != value.npos)
                fail("a record in any layout misses the quote, comma or return of a value", line);
        }
    }, LineLayout::AnyLayout);
    auto fields = quotedFieldsOf(line);
    const bool comment = firstQuotedField(line) == "##";
    const LineKind want = comment                                   ? LineKind::Comment
                          : !fields || line.empty()                 ? LineKind::BadFormat
                          : fields->size() < 4                      ? LineKind::OtherType
                          : (*fields)[3] != "TRAFFIC"               ? LineKind::OtherType
                          : fields->size() < kAnyLayoutFieldsNeeded ? LineKind::BadFormat
                                                                    : LineKind::Traffic;
    if (kind != want) fail("a line in any layout judged as the wrong kind", line);
    if (records.size() != (kind == LineKind::Traffic ? 1u : 0u)) fail("record count in any layout is off", line);
    if (kind != LineKind::Traffic) return {kind, std::nullopt, false};
    if (logFields == 0) logFields = fields->size();
    bool suspect = fields->size() != logFields;
    for (std::size_t port = 24; port <= 27; ++port) suspect = suspect || !digitsOrEmpty((*fields)[port]);
    fields->resize(std::max(fields->size(), kLogFieldCount));
    const std::vector<std::string_view> views(fields->begin(), fields->end());
    if (records[0] != expectedRecord(views)) fail("a record in any layout differs from its quoted fields", line);
    return {kind, records[0], suspect};
}

// What a malformed line's fault says is what a plain count says: its fields split at every comma or with
// quoted fields as one, where a quote is left open, and whether the other layout reads it.
void checkLineFault(std::string_view line, LineLayout layout, LineKind inAnyLayout) {
    const LineFault fault = lineFault(line, layout);
    const auto fields = quotedFieldsOf(line);
    const std::size_t commas = static_cast<std::size_t>(std::ranges::count(line, ',')) + 1;
    if (fault.empty != line.empty()) fail("a line's fault misjudges its emptiness", line);
    if ((fault.unclosedQuote == std::string_view::npos) != fields.has_value()) fail("a line's fault misplaces a quote", line);
    if (fields && fault.fieldsQuotedAsOne != fields->size()) fail("a line's fault counts its quoted fields otherwise", line);
    if (layout == LineLayout::AnyLayout) {
        if (fault.fields != fault.fieldsQuotedAsOne || fault.fieldsNeeded != kAnyLayoutFieldsNeeded)
            fail("a line's fault in any layout counts otherwise", line);
        return;
    }
    if (fault.fields != commas) fail("a line's fault counts its commas otherwise", line);
    if (fault.anyLayoutReads != (inAnyLayout == LineKind::Traffic) ||
        fault.anyLayoutPassesOver != (inAnyLayout == LineKind::OtherType))
        fail("a line's fault misjudges what any layout does with it", line);
}

// Every variant of the line scan gives what the plain one gives, for each line of `text` (the meaningful
// parts of the result only: see scanLine).
void checkScanVariants(std::string_view text) {
    static const std::vector<ScanVariant> variants = runnableScanVariants();
    const ScanVariant plain = plainScanVariant();
    PaddedBuffer padded;
    padded.reserve(text.size());
    padded.assign(text);
    for (std::size_t at = 0, lines = 0; at <= text.size() && lines < 64; ++lines) {
        const std::string_view view(padded.data() + at, text.size() - at);
        for (std::size_t capacity : {kLogFieldCount - 1, std::size_t{3}, view.size() + 1}) {
            const std::size_t stored = std::min(capacity, kLogFieldCount);
            std::vector<std::size_t> want(stored + kCommaSlack), got(want.size());
            const LineScan expected = plain.scanLine(view, want.data(), stored, capacity);
            const bool tooMany = expected.commas.count > capacity;
            for (const ScanVariant& variant : variants) {
                const LineScan found = variant.scanLine(view, got.data(), stored, capacity);
                if ((found.commas.count > capacity) != tooMany) fail("a scan variant counts commas otherwise", view);
                if (tooMany) continue;
                if (found.next != expected.next || found.commas.count != expected.commas.count)
                    fail("a scan variant ends the line or counts otherwise", view);
                if (expected.next == std::string_view::npos) continue;
                if (found.length != expected.length || found.commas.quoteOrReturn != expected.commas.quoteOrReturn)
                    fail("a scan variant measures the line otherwise", view);
                const auto kept = static_cast<std::ptrdiff_t>(std::min(stored, expected.commas.count));
                if (!std::equal(want.begin(), want.begin() + kept, got.begin()))
                    fail("a scan variant stores other commas", view);
            }
        }
        for (std::size_t stored : {kLogFieldCount, std::size_t{0}, std::size_t{3}}) {
            std::vector<std::size_t> want(stored + kCommaSlack), got(want.size());
            const FieldScan expected = plain.scanFieldLine(view, want.data(), stored);
            const std::string_view line = view.substr(0, expected.length);
            std::vector<std::size_t> wantInLine(want.size()), gotInLine(want.size());
            const FieldCommas inLine = plain.findFieldCommas(line, wantInLine.data(), stored);
            for (const ScanVariant& variant : variants) {
                const FieldScan found = variant.scanFieldLine(view, got.data(), stored);
                const FieldCommas foundInLine = variant.findFieldCommas(line, gotInLine.data(), stored);
                for (const auto& [a, b] : {std::pair{found.commas, expected.commas}, std::pair{foundInLine, inLine}}) {
                    if (a.count != b.count || a.quotedFields != b.quotedFields || a.unclosed != b.unclosed ||
                        a.quoteOrReturn != b.quoteOrReturn)
                        fail("a scan variant splits quoted fields otherwise", view);
                }
                if (found.next != expected.next || found.length != expected.length)
                    fail("a scan variant ends a line of quoted fields otherwise", view);
                const auto kept = static_cast<std::ptrdiff_t>(std::min(stored, expected.commas.count));
                if (!std::equal(want.begin(), want.begin() + kept, got.begin()) ||
                    !std::equal(wantInLine.begin(), wantInLine.begin() + kept, gotInLine.begin()))
                    fail("a scan variant stores other commas of quoted fields", view);
            }
        }
        const std::size_t feed = view.find('\n');
        at = feed == std::string_view::npos ? text.size() + 1 : at + feed + 1;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    std::string scratch;
    std::vector<Fields> expected, got;
    std::vector<bool> quotes;
    std::optional<std::uint64_t> badAt;  // where the first malformed line begins
    checkScanVariants(input);

    // In any layout: the records and the malformed line the lines give, and the suspect lines.
    std::vector<Fields> anyRecords;
    std::optional<std::uint64_t> anyBadAt;
    std::uint64_t anySuspects = 0;
    std::size_t logFields = 0;
    while (!input.empty()) {
        const auto lineStart = static_cast<std::uint64_t>(input.data() - reinterpret_cast<const char*>(data));
        std::size_t feed = input.find('\n');
        std::string_view line = input.substr(0, feed);
        input.remove_prefix(feed == std::string_view::npos ? input.size() : feed + 1);
        if (feed != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);

        if (!anyBadAt) {
            const AnyLayoutLine any = checkAnyLayout(line, logFields);
            if (any.kind == LineKind::BadFormat) {
                checkLineFault(line, LineLayout::AnyLayout, any.kind);
                anyBadAt = lineStart;
            }
            if (any.record) anyRecords.push_back(*any.record);
            anySuspects += any.suspect;
        }
        if (badAt) continue;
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
            std::string ignored;
            checkLineFault(line, LineLayout::SixtyFiveFields, acceptLine(line, ignored, {}, LineLayout::AnyLayout));
            badAt = lineStart;
            continue;
        }
        if (kind != LineKind::Traffic) continue;
        expected.push_back(expectedRecord(fields));
        if (got.back() != expected.back()) fail("record differs from the line's normalised fields", line);
    }

    const ScratchFile scratchLog(".log"), scratchUnpacked(".unpacked");
    const std::string& path = scratchLog.path;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    auto same = [&](const WholeRead& whole, const char* form) {
        if (whole.readError) fail("reading the whole file failed", form);
        if (whole.malformedAt != badAt) fail("the whole file blames another line than its lines do", form);
        if (whole.records != got || whole.quotes != quotes) fail("the whole file gives other records", form);
        if (whole.memberFault) fail("a sound member is blamed for a malformed line", form);
    };
    const bool packedAlready = bytes.starts_with("\x1f\x8b\x08");
    if (!packedAlready) {
        writeFile(path, bytes);
        for (std::size_t blockBytes : {std::size_t{1} << 20, 1 + size % 97}) same(readWhole(path, blockBytes), "plain");
        same(readWhole(path, 1 + size % 61, Reading::AtOffsets), "plain, at offsets");
        same(readWhole(path, 4096 + size % 4099, Reading::AtOffsets), "plain, at offsets in aligned reads");
        // In any layout, in blocks and at offsets: the records and the malformed line of its lines.
        const LineRules anyLayout{LineLayout::AnyLayout};
        for (const WholeRead& whole : {readWhole(path, 1 + size % 83, Reading::InOrder, anyLayout),
                                       readWhole(path, 1 + size % 59, Reading::AtOffsets, anyLayout)}) {
            if (whole.readError) fail("reading the whole file in any layout failed", "");
            if (whole.malformedAt != anyBadAt) fail("the whole file in any layout blames another line", "");
            if (whole.records != anyRecords) fail("the whole file in any layout gives other records", "");
            if (!anyBadAt && whole.suspectLines != anySuspects) fail("the whole file in any layout finds other suspect lines", "");
        }
    }
    writeFile(path, gzipPacked(bytes));
    same(readWhole(path, 1 + size % 89), "packed");
    if (packedAlready) {
        // Read as it is: what zlib unpacks of it, up to its first malformed line or up to a read error. The
        // unpacked bytes are judged as they are: they may begin as gzip again, and are not unpacked twice.
        writeFile(path, bytes);
        const WholeRead whole = readWhole(path, 1 + size % 89);
        const Unpacked unpacked = gzipUnpacked(bytes);
        writeFile(scratchUnpacked.path, unpacked.bytes);
        const WholeRead plain = readWhole(scratchUnpacked.path, 1 + size % 89, Reading::AsItIs);
        if (whole.readError == unpacked.sound && !(whole.malformedAt && plain.malformedAt))
            fail("gzip read differs from zlib", "");
        if (!whole.readError && (whole.records != plain.records || whole.malformedAt != plain.malformedAt))
            fail("the gzip file gives other records than its unpacked bytes", "");
        // A malformed line counts only once its member is sound: the damage is the failure exactly when the
        // member that holds the line's start is the one zlib found unsound.
        if (whole.malformedAt &&
            whole.memberFault != (!unpacked.sound && unpacked.lastMemberStart <= *whole.malformedAt))
            fail("the member that holds the malformed line is judged otherwise than zlib judges it", "");
    }
    writeFile(path, gzipPacked(bytes));
    sameWithEveryDecoder(path, 1 + size % 89);
    if (packedAlready) {
        writeFile(path, bytes);
        sameWithEveryDecoder(path, 1 + size % 89);
    }
    return 0;
}
