#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "error.h"
#include "scenario/interface_scan.h"
#include "scenario/output_file.h"

std::string skipReportNameFor(std::string_view timestamp);

// Creates the skip report `name` and writes one line per notice, in order, all of it flushed; the caller
// commits it.
std::expected<OutputFile, Error> writeSkipReport(std::string_view name, const std::vector<SkipNotice>& skipNotices);
