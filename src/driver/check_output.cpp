/*
 * Collects the lines a check passes over or suspects into one buffer, then writes the check's
 * closing summary. listInto hooks listPassedOver and listSuspect into a ConversionInput. Each hook
 * appends a text or JSON line to listing.pending, and writeIfFull flushes it to standard output in
 * pieces of about 256 KiB. endCheck then writes either a text summary of the log and configuration
 * or one JSON object, and chooses the exit status. The hooks capture the listing by reference, so
 * it must outlive the conversion that calls them.
 */
#include "driver/check_output.h"

#include <charconv>
#include <new>
#include <optional>

#include "console/amounts.h"
#include "console/bad_line.h"
#include "console/config_console.h"
#include "console/console.h"
#include "driver/json_writer.h"
#include "driver/run_outcome_json.h"
#include "platform/platform.h"

namespace {

// Written in pieces of about this size, as the scenario file's rows are, not a write a line; room for a
// line beyond it is reserved, so that an ordinary listing never makes the buffer grow.
constexpr std::size_t kListingBufferBytes = std::size_t{256} << 10;
// 4 << 10 is 4096 bytes, so the buffer is reserved at 262144 + 4096 bytes.
constexpr std::size_t kLongestListedLine = std::size_t{4} << 10;

std::string_view causeOf(CheckListing& listing, const LineFault& fault) {
    // Consecutive lines with an equal fault reuse the cached cause, so a run of identical
    // malformed lines builds its text once. causeMade covers the first call, when lastFault holds
    // no real fault yet.
    if (!listing.causeMade || !(fault == listing.lastFault)) {
        listing.lastCause = malformedLineCause(fault, listing.layout);
        listing.lastFault = fault;
        listing.causeMade = true;
    }
    return listing.lastCause;
}

// Without a string of its own: a log of empty lines lists one a line.
void appendNumber(std::string& out, std::uint64_t number) {
    // Twenty digits hold the largest std::uint64_t, 18446744073709551615, so to_chars cannot run
    // out of room.
    char digits[20];
    const auto end = std::to_chars(digits, digits + sizeof digits, number).ptr;
    out.append(digits, static_cast<std::size_t>(end - digits));
}

void appendTo(void* pending, std::string_view bytes) { static_cast<std::string*>(pending)->append(bytes); }

void writeIfFull(CheckListing& listing) {
    // Flushes only once a line has brought the buffer to 262144 bytes or more. Otherwise it
    // reserves 266240 bytes once, so a line of up to 4096 bytes past the mark fits without growing
    // the buffer.
    if (listing.pending.size() >= kListingBufferBytes) flushListing(listing);
    else if (listing.pending.capacity() < kListingBufferBytes + kLongestListedLine)
        listing.pending.reserve(kListingBufferBytes + kLongestListedLine);
}

// {"type":"malformed" or "suspect","line":N,"fields":F,"cause":"..."}, with its line feed.
void appendJsonLine(CheckListing& listing, std::string_view type, std::uint64_t number, std::size_t fields,
                    std::initializer_list<std::string_view> cause) {
    // The writer's sink appends into listing.pending, so a JSON line is buffered exactly as a text
    // line is.
    JsonWriter out;
    out.sink = appendTo;
    out.context = &listing.pending;
    beginJsonObject(out);
    jsonMember(out, "type", type);
    jsonMember(out, "line", number);
    jsonMember(out, "fields", std::uint64_t{fields});
    jsonMember(out, "cause", cause);
    endJsonObject(out);
}

void listPassedOver(CheckListing& listing, std::uint64_t number, const PassedOverLine& line) {
    const std::size_t fields = line.fault.fields;
    // Looked up in both forms; an empty cause leaves out the text form's closing colon and cause.
    const std::string_view cause = causeOf(listing, line.fault);
    if (listing.json) {
        appendJsonLine(listing, "malformed", number, fields, {cause});
    } else {
        // "line 12: 66 fields: CAUSE"
        std::string& out = listing.pending;
        out.append("line ");
        appendNumber(out, number);
        out.append(": ");
        appendNumber(out, fields);
        // A count of one reads "1 field"; every other count, zero included, takes the plural.
        out.append(fields == 1 ? " field" : " fields");
        if (!cause.empty()) out.append(": ").append(cause);
        out.push_back('\n');
    }
    writeIfFull(listing);
}

void listSuspect(CheckListing& listing, std::uint64_t number, const SuspectLine& line, std::size_t logFields) {
    // Suspect causes are built afresh for every line, with no cache like the one for malformed
    // lines.
    const std::string cause = suspectLineCause(line, logFields);
    if (listing.json) appendJsonLine(listing, "suspect", number, line.fields, {cause});
    else listing.pending.append("line ").append(std::to_string(number)).append(": suspect: ").append(cause).append("\n");
    writeIfFull(listing);
}

std::string logSummary(std::string_view logName, const ConversionTotals& totals) {
    std::string text(logName);
    text += ": ";
    // Zero passed-over lines read as "no malformed line"; any other count is followed by the
    // singular or plural word, as the record count is.
    text += totals.linesPassedOver == 0 ? std::string("no malformed line")
                                        : countText(totals.linesPassedOver) +
                                              (totals.linesPassedOver == 1 ? " malformed line" : " malformed lines");
    return text + " in " + countText(totals.records) + (totals.records == 1 ? " record" : " records") + " read\n";
}

// The configuration's lines: its summary, cut (where it cuts a value) to a fixed width, so that standard
// output is the same on any terminal and redirected; or its fault.
std::string configLines(std::string_view configPath, const std::expected<LoadedConfig, ConfigFault>& config,
                        const LastLines& lines) {
    // Uses kDefaultConsoleWidth rather than the terminal's width. Running out of memory gives the
    // readingConfig line already held in lines instead of building a message.
    if (config) return reportConfig(configPath, *config, kDefaultConsoleWidth);
    if (config.error().kind == ConfigFaultKind::OutOfMemory) return lines.readingConfig;
    return configFaultText(config.error()) + "\n";
}

void toStdout(void*, std::string_view bytes) { platform::writeStdout(bytes); }

// {"outcome":"checked", the inputs, no outputs, the counts of a run, "suspect_lines", "interfaces" (null
// when the configuration cannot be used), "config_fault" (its message, or null), "seconds"}.
void writeJsonChecked(const CheckedFiles& files, const ConversionTotals& totals,
                      const std::expected<LoadedConfig, ConfigFault>& config, std::string_view configFault) {
    JsonWriter out;
    out.sink = toStdout;
    beginJsonObject(out);
    jsonMember(out, "outcome", "checked");
    jsonInputMembers(out, {files.logPath, files.configPath, files.ignoredWords});
    jsonNullMember(out, "scenario_file");
    jsonNullMember(out, "skip_report");
    jsonCountMembers(out, totals);
    jsonMember(out, "suspect_lines", totals.suspectLines);
    // interfaces and config_fault mirror each other: exactly one of the two is null.
    if (config) jsonMember(out, "interfaces", std::uint64_t{config->config.device.interfaces.size()});
    else jsonNullMember(out, "interfaces");
    if (config) jsonNullMember(out, "config_fault");
    else jsonMember(out, "config_fault", configFault);
    jsonSecondsMember(out, "seconds", files.seconds);
    endJsonObject(out);
}

}  // namespace

void listInto(CheckListing& listing, ConversionInput& input) {
    input.onPassedOver = [&listing](std::uint64_t number, const PassedOverLine& line) {
        listPassedOver(listing, number, line);
    };
    input.onSuspectLine = [&listing](std::uint64_t number, const SuspectLine& line, std::size_t logFields) {
        listSuspect(listing, number, line, logFields);
    };
}

void flushListing(CheckListing& listing) {
    platform::writeStdout(listing.pending);
    listing.pending.clear();
}

int endCheck(const CheckListing& listing, const CheckedFiles& files, const ConversionTotals& totals,
             const std::expected<LoadedConfig, ConfigFault>& config, LastLines& lines) {
    // Suspect lines never affect the status: 1 comes only from passed-over lines or a
    // configuration that failed to load.
    const int status = totals.linesPassedOver == 0 && config ? 0 : 1;
    try {
        if (listing.json) {
            std::string fault;
            // Only a failed configuration has fault text, and its trailing line feed is dropped
            // before it becomes a JSON string.
            if (!config) fault = configLines(files.configPath, config, lines);
            if (fault.ends_with('\n')) fault.pop_back();
            writeJsonChecked(files, totals, config, fault);
        } else {
            platform::writeStdout(logSummary(files.logPath, totals) + configLines(files.configPath, config, lines));
        }
    } catch (const std::bad_alloc&) {
        // Any std::bad_alloc while building the summary lands here. The line is a view into lines,
        // and the JSON form drops its last byte. The status is then 1, whatever the counts were.
        std::string_view line = logOutOfMemoryLine(lines, totals.records);
        if (listing.json) {
            line.remove_suffix(1);
            writeJsonFailure({files.logPath, files.configPath}, FailureKind::OutOfMemory, line, files.seconds);
        } else {
            platform::writeStdout(line);
        }
        return 1;
    }
    return status;
}
