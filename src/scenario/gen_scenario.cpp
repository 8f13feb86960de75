#include "scenario/gen_scenario.h"

#include "deviceconfig/device_config.h"
#include "scenario/interface_scan.h"
#include "scenario/scenario_file.h"
#include "scenario/skip_report.h"

namespace {

// Scans every record and writes its rows. Gives the first write failure of the scenario file.
std::expected<void, Error> writeRows(const RecordList& records, const DeviceConfig& config, ScenarioFile& scenario,
                                     std::vector<SkipNotice>& skipNotices) {
    InterfaceIndex index = buildInterfaceIndex(config.device.interfaces);
    CarriedState state;
    const std::size_t count = recordCount(records);
    RecordCursor cursor;
    for (std::size_t n = 0; n < count; ++n) {
        const ScenarioLine value = nextRecord(records, cursor);
        if (scanIndexed(value, static_cast<std::int64_t>(n) + 1, index, state, skipNotices)) continue;
        for (std::string_view destinationFirewall : state.destinationFirewalls)
            appendScenarioRow(scenario.out.buffer, value, state, destinationFirewall);
        if (auto written = writeFullBlocks(scenario.out); !written) return written;
    }
    return flushOutput(scenario.out);
}

}  // namespace

std::expected<void, Error> genScenario(const RecordList& records, std::string_view configPath,
                                       const RunSettings& /*settings*/) {
    auto config = loadDeviceConfig(configPath);
    if (!config) return std::unexpected(config.error());

    auto scenario = openScenarioFile();
    if (!scenario) return std::unexpected(scenario.error());

    std::vector<SkipNotice> skipNotices;
    if (auto written = writeRows(records, *config, *scenario, skipNotices); !written) {
        (void)closeOutput(scenario->out);
        return written;
    }
    return finishScenario(skipNotices, *scenario);
}
