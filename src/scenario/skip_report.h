#pragma once

#include <expected>
#include <vector>

#include "error.h"
#include "scenario/interface_scan.h"
#include "scenario/scenario_file.h"

std::string skipReportNameFor(std::string_view t);

// Writes the skip report, closes it and then the scenario file, and prints the summary when all of that
// succeeded. Both files are closed on every way out.
std::expected<void, Error> finishScenario(const std::vector<SkipNotice>& skipNotices, ScenarioFile& scenario);
