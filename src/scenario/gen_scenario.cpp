#include "scenario/gen_scenario.h"

#include "deviceconfig/device_config.h"
#include "scenario/interface_scan.h"
#include "scenario/scenario_file.h"
#include "scenario/skip_report.h"

namespace {

// Scans every record and writes its rows. Gives the first write failure of the scenario file.
std::expected<void, Error> writeRows(const RecordList& baseLogData, const TomlConfig& config, ScenarioFile& scenario,
                                     std::vector<UnexpectedResult>& unexpectedLogs) {
    InterfaceIndex index = buildInterfaceIndex(config.Device.Interface);
    CarriedState state;
    const std::size_t count = recordCount(baseLogData);
    RecordCursor cursor;
    for (std::size_t n = 0; n < count; ++n) {
        const ScenarioLine value = nextRecord(baseLogData, cursor);
        if (scanIndexed(value, static_cast<std::int64_t>(n) + 1, index, state, unexpectedLogs)) continue;
        for (std::string_view dfwMulti : state.dfw) appendScenarioRow(scenario.out.buffer, value, state, dfwMulti);
        if (auto written = writeFullBlocks(scenario.out); !written) return written;
    }
    return flushOutput(scenario.out);
}

}  // namespace

std::expected<void, Error> genScenario(const RecordList& baseLogData, std::string_view tomlFile) {
    auto config = loadTomlConfig(tomlFile);
    if (!config) return std::unexpected(config.error());

    auto scenario = openScenarioFile();
    if (!scenario) return std::unexpected(scenario.error());

    std::vector<UnexpectedResult> unexpectedLogs;
    if (auto written = writeRows(baseLogData, *config, *scenario, unexpectedLogs); !written) {
        (void)closeOutput(scenario->out);
        return written;
    }
    return finishScenario(unexpectedLogs, *scenario);
}
