#include "scenario/gen_scenario.h"

#include <new>
#include <optional>

#include "deviceconfig/device_config.h"
#include "scenario/interface_scan.h"
#include "scenario/scenario_file.h"
#include "scenario/skip_report.h"

namespace {

// Scans every record and writes its rows, then flushes. Gives the first write failure of the scenario
// file. `done` counts the records handled, for the message when memory runs out.
std::expected<void, Error> writeRows(const RecordList& records, const DeviceConfig& config, ScenarioFile& scenario,
                                     std::vector<SkipNotice>& skipNotices, std::size_t& done) {
    InterfaceIndex index = buildInterfaceIndex(config.device.interfaces);
    CarriedState state;
    const std::size_t count = recordCount(records);
    RecordCursor cursor;
    for (; done < count; ++done) {
        const ScenarioLine record = nextRecord(records, cursor);
        if (scanIndexed(record, static_cast<std::int64_t>(done) + 1, index, state, skipNotices)) continue;
        for (std::string_view destinationFirewall : state.destinationFirewalls)
            appendScenarioRow(scenario.out.buffer, record, state, destinationFirewall);
        if (auto written = writeFullBlocks(scenario.out); !written) return written;
    }
    return flushOutput(scenario.out);
}

std::expected<ExportedFiles, Error> writeOutputs(const RecordList& records, const DeviceConfig& config,
                                                 std::optional<ScenarioFile>& scenario, std::size_t& done) {
    auto opened = openScenarioFile();
    if (!opened) return std::unexpected(opened.error());
    scenario.emplace(std::move(*opened));

    std::vector<SkipNotice> skipNotices;
    if (auto written = writeRows(records, config, *scenario, skipNotices, done); !written)
        return std::unexpected(written.error());

    ExportedFiles files{scenario->scenarioFileName, skipReportNameFor(scenario->timestamp)};
    auto report = writeSkipReport(files.skipReportName, skipNotices);
    if (!report) {
        (void)commitOutput(scenario->out);  // the scenario file is complete: it stays
        return std::unexpected(report.error());
    }
    // The skip report is closed first, then the scenario file; the first failure is the one reported,
    // and a file closed without one keeps its final name.
    auto reportDone = commitOutput(*report);
    auto scenarioDone = commitOutput(scenario->out);
    if (!reportDone) return std::unexpected(reportDone.error());
    if (!scenarioDone) return std::unexpected(scenarioDone.error());
    return files;
}

}  // namespace

std::expected<ExportedFiles, Error> genScenario(const RecordList& records, std::string_view configPath) {
    std::optional<ScenarioFile> scenario;
    std::size_t done = 0;
    try {
        auto config = loadDeviceConfig(configPath);
        if (!config) return std::unexpected(config.error());
        return writeOutputs(records, *config, scenario, done);
    } catch (const std::bad_alloc&) {
        // Unwinding has released the configuration and the buffers; the outputs go now, so that the
        // message has memory to be made in.
        const bool writing = scenario.has_value();
        std::string name = writing ? std::move(scenario->scenarioFileName) : std::string(configPath);
        scenario.reset();
        if (!writing)
            return std::unexpected(
                outOfMemory("reading " + name, std::to_string(recordCount(records)) + " records of the log held"));
        return std::unexpected(outOfMemory(
            "writing " + name,
            std::to_string(done) + " of " + std::to_string(recordCount(records)) + " records written"));
    }
}
