#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "deviceconfig/device_config.h"
#include "error.h"
#include "run_progress.h"
#include "run_settings.h"
#include "trafficlog/record_list.h"

// The names of the two files a complete run leaves.
struct ExportedFiles {
    std::string scenarioFileName;
    std::string skipReportName;
};

// The scenario stage: writes the scenario file and the skip report for the loaded configuration. On
// success both files are complete under their final names; on failure neither holds part of its content.
// `progress`, when given, counts the records whose rows are written.
std::expected<ExportedFiles, Error> genScenario(const RecordList& records, const DeviceConfig& config,
                                                const RunSettings& settings = {}, RunProgress* progress = nullptr);

// The same, loading the configuration first (configFaultText is the error when it does not load).
std::expected<ExportedFiles, Error> genScenario(const RecordList& records, std::string_view configPath,
                                                const RunSettings& settings = {}, RunProgress* progress = nullptr);
