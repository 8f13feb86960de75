#pragma once

#include <expected>
#include <functional>
#include <string_view>
#include <vector>

#include "error.h"
#include "run_settings.h"
#include "scenario/interface_scan.h"
#include "trafficlog/record_list.h"

// Takes the rows of consecutive records, in record order; `recordsDone` counts the records from the first
// whose rows have now been handed over.
using RowSink = std::function<std::expected<void, Error>(std::string_view rows, std::size_t recordsDone)>;

// Scans every record and makes its rows, handing them to `sink` in record order and appending the skip
// notices in record order; gives the first failure of `sink`. With more than one thread, threads make the
// rows of consecutive pieces of the list side by side, at most a few pieces ahead of the sink. Memory that
// runs out on any of them is thrown as std::bad_alloc on the calling thread.
std::expected<void, Error> makeScenarioRows(const RecordList& records, const InterfaceIndex& index,
                                            const RunSettings& settings, std::vector<SkipNotice>& skipNotices,
                                            const RowSink& sink);
