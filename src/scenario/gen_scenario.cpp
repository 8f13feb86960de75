#include "scenario/gen_scenario.h"

#include "deviceconfig/device_config.h"
#include "platform/platform.h"
#include "scenario/interface_scan.h"
#include "scenario/scenario_file.h"
#include "scenario/scenario_rows.h"
#include "scenario/skip_report.h"

namespace {

// The one way rows reach the scenario file. Small pieces gather in the buffer; a piece of a quarter block
// or more goes to the file as it is, after what the buffer holds, so that it is not copied once more.
std::expected<void, Error> writeOutput(OutputFile& out, std::string_view bytes) {
    if (bytes.size() < kOutputBlockSize / 4) {
        out.buffer.append(bytes);
        return writeFullBlocks(out);
    }
    if (auto flushed = flushOutput(out); !flushed) return flushed;
    return platform::writeAll(out.file, bytes);
}

// Scans every record and writes its rows. Gives the first write failure of the scenario file.
std::expected<void, Error> writeRows(const RecordList& records, const DeviceConfig& config, ScenarioFile& scenario,
                                     std::vector<SkipNotice>& skipNotices, const RunSettings& settings) {
    const InterfaceIndex index = buildInterfaceIndex(config.device.interfaces);
    auto written = makeScenarioRows(records, index, settings, skipNotices,
                                    [&](std::string_view rows) { return writeOutput(scenario.out, rows); });
    if (!written) return written;
    return flushOutput(scenario.out);
}

}  // namespace

std::expected<void, Error> genScenario(const RecordList& records, std::string_view configPath,
                                       const RunSettings& settings) {
    auto config = loadDeviceConfig(configPath);
    if (!config) return std::unexpected(config.error());

    auto scenario = openScenarioFile();
    if (!scenario) return std::unexpected(scenario.error());

    std::vector<SkipNotice> skipNotices;
    if (auto written = writeRows(records, *config, *scenario, skipNotices, settings); !written) {
        (void)closeOutput(scenario->out);
        return written;
    }
    return finishScenario(skipNotices, *scenario);
}
