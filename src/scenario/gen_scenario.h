#pragma once

#include <expected>
#include <string_view>

#include "error.h"
#include "run_settings.h"
#include "trafficlog/record_list.h"

// The scenario stage: loads the configuration, writes the scenario file and the skip report, prints the
// summary. On success both files are complete and closed.
std::expected<void, Error> genScenario(const RecordList& records, std::string_view configPath,
                                       const RunSettings& settings = {});
