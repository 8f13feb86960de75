#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "base/error.h"
#include "scenario/interface_scan.h"
#include "scenario/output_file.h"

// The name of the skip report of the run whose timestamp is `t`.
std::string skipReportNameFor(std::string_view t);

// Creates the skip report under its temporary name in `folder` (empty: the current folder).
std::expected<OutputFile, Error> createSkipReport(
    std::string_view folder = {}, platform::TemporaryForm form = platform::TemporaryForm::UnnamedWherePossible);

// Writes one line per notice of a block, in order; `recordsBefore` is the number of records in the blocks
// before it.
std::expected<void, Error> writeSkipNotices(OutputFile& report, std::span<const SkipNotice> notices,
                                            std::uint64_t recordsBefore);
