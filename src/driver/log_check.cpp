/*
 * Checks a log without writing outputs: the conversion passes over each malformed line and prints
 * it on standard output as it goes, then the log's summary and the configuration's report or fault
 * follow. The exit status is 0 only when no line was passed over and the configuration loaded; a
 * conversion that fails prints its one line and gives 1.
 */
#include "driver/log_check.h"

#include <new>
#include <string>

#include "console/amounts.h"
#include "console/bad_line.h"
#include "console/config_console.h"
#include "platform/platform.h"
#include "scenario/conversion.h"

namespace {

// "line 12: 66 fields: CAUSE", with its line feed.
std::string malformedLineText(std::uint64_t number, const PassedOverLine& line, LineLayout layout) {
    std::string text = "line " + std::to_string(number) + ": " + std::to_string(line.fault.fields) +
                       (line.fault.fields == 1 ? " field" : " fields");
    const std::string cause = malformedLineCause(line.fault, layout);
    if (!cause.empty()) text.append(": ").append(cause);
    return text + "\n";
}

std::string logSummary(std::string_view logName, const ConversionTotals& totals) {
    std::string text(logName);
    text += ": ";
    text += totals.linesPassedOver == 0 ? std::string("no malformed line")
                                        : countText(totals.linesPassedOver) +
                                              (totals.linesPassedOver == 1 ? " malformed line" : " malformed lines");
    // A log with nothing passed over reads "LOG: no malformed line in ... records read".
    return text + " in " + countText(totals.records) + (totals.records == 1 ? " record" : " records") + " read\n";
}

}  // namespace

int checkLogAndConfig(const Options& options, const std::expected<LoadedConfig, ConfigFault>& config, LogSource& log,
                      const RunSettings& settings, const Console& console, LastLines& lines) {
    ConversionInput input{log};
    // The two flags are, in order, passing over malformed lines and listing each one passed over.
    input.rules = {options.anyLayout ? LineLayout::AnyLayout : LineLayout::SixtyFiveFields, true, true};
    input.onPassedOver = [layout = input.rules.layout](std::uint64_t number, const PassedOverLine& line) {
        platform::writeStdout(malformedLineText(number, line, layout));
    };
    const auto checked = convertLog(input, settings);
    if (!checked) {
        const ConversionFailure& failure = checked.error();
        // The prepared out-of-memory line needs no memory, so it can still be written here.
        if (failure.outOfMemory) platform::writeStdout(logOutOfMemoryLine(lines, failure.recordsRead));
        else writeLastLine(lines, {failure.error.text, "\n"});
        return 1;
    }
    bool clean = checked->totals.linesPassedOver == 0;
    // The summary and the report allocate; if memory runs out, the log's prepared line with the
    // records read is written instead and the status is 1.
    try {
        platform::writeStdout(logSummary(options.logPath, checked->totals));
        if (config) {
            platform::writeStdout(reportConfig(options.configPath, *config, console.width));
        } else {
            // A configuration that cannot be used makes the status 1 even for a log with no
            // malformed line.
            clean = false;
            if (config.error().kind == ConfigFaultKind::OutOfMemory) platform::writeStdout(lines.readingConfig);
            else platform::writeStdout(configFaultText(config.error()) + "\n");
        }
    } catch (const std::bad_alloc&) {
        platform::writeStdout(logOutOfMemoryLine(lines, checked->totals.records));
        return 1;
    }
    return clean ? 0 : 1;
}
