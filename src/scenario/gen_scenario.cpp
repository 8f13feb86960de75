#include "scenario/gen_scenario.h"

#include <new>
#include <optional>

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

// How far the rows have got: for the progress line, and for the message when memory runs out.
struct RowsDone {
    std::size_t records = 0;
    RunProgress* progress = nullptr;
};

// The records that have notices; a record may have several, which come one after the other.
std::uint64_t recordsNoticed(const std::vector<SkipNotice>& skipNotices) {
    std::uint64_t count = 0;
    for (std::size_t i = 0; i < skipNotices.size(); ++i)
        if (i == 0 || skipNotices[i].recordNumber != skipNotices[i - 1].recordNumber) ++count;
    return count;
}

// Scans every record and writes its rows, then flushes. Gives the first write failure of the scenario file.
std::expected<void, Error> writeRows(const RecordList& records, const DeviceConfig& config, ScenarioFile& scenario,
                                     std::vector<SkipNotice>& skipNotices, const RunSettings& settings,
                                     RowsDone& done) {
    const InterfaceIndex index = buildInterfaceIndex(config.device.interfaces);
    auto written =
        makeScenarioRows(records, index, settings, skipNotices, [&](std::string_view rows, const RowTally& tally) {
            done.records = tally.records;
            if (RunProgress* progress = done.progress) {
                progress->recordsWritten.store(tally.records, std::memory_order_relaxed);
                progress->rowsWritten.store(tally.rows, std::memory_order_relaxed);
                progress->recordsWithNotes.store(tally.recordsWithNotes, std::memory_order_relaxed);
            }
            return writeOutput(scenario.out, rows);
        });
    if (!written) return written;
    return flushOutput(scenario.out);
}

std::expected<ExportedFiles, Error> writeOutputs(const RecordList& records, const DeviceConfig& config,
                                                 const RunSettings& settings, std::optional<ScenarioFile>& scenario,
                                                 RowsDone& done) {
    auto opened = openScenarioFile();
    if (!opened) return std::unexpected(opened.error());
    scenario.emplace(std::move(*opened));

    std::vector<SkipNotice> skipNotices;
    if (auto written = writeRows(records, config, *scenario, skipNotices, settings, done); !written)
        return std::unexpected(written.error());
    if (done.progress) done.progress->recordsSkipped.store(recordsNoticed(skipNotices), std::memory_order_relaxed);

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

std::expected<ExportedFiles, Error> genScenario(const RecordList& records, const DeviceConfig& config,
                                                const RunSettings& settings, RunProgress* progress) {
    std::optional<ScenarioFile> scenario;
    RowsDone done{0, progress};
    if (progress) {
        progress->recordCount.store(recordCount(records), std::memory_order_relaxed);
        progress->phase.store(RunProgress::Phase::Writing, std::memory_order_relaxed);
    }
    try {
        return writeOutputs(records, config, settings, scenario, done);
    } catch (const std::bad_alloc&) {
        // Unwinding has released the buffers; the outputs go now, so that the message has memory to be
        // made in. Before the scenario file exists it has no name yet.
        std::string name = scenario ? std::move(scenario->scenarioFileName) : std::string("the scenario");
        scenario.reset();
        return std::unexpected(outOfMemory(
            "writing " + name,
            std::to_string(done.records) + " of " + std::to_string(recordCount(records)) + " records written"));
    }
}

std::expected<ExportedFiles, Error> genScenario(const RecordList& records, std::string_view configPath,
                                                const RunSettings& settings, RunProgress* progress) {
    auto loaded = loadDeviceConfig(configPath);
    if (!loaded) return std::unexpected(Error{configFaultText(loaded.error())});
    return genScenario(records, loaded->config, settings, progress);
}
