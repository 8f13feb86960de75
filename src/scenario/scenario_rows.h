#pragma once

#include <expected>
#include <functional>
#include <string_view>
#include <vector>

#include "error.h"
#include "run_settings.h"
#include "scenario/interface_scan.h"
#include "trafficlog/record_list.h"

// What the rows handed over so far come from: the records from the first on, the rows made of them, and
// the records among them whose rows carry notes.
struct RowTally {
    std::size_t records = 0;
    std::uint64_t rows = 0;
    std::uint64_t recordsWithNotes = 0;
};

// Takes the rows of consecutive records, in record order, with the tally of everything handed over.
using RowSink = std::function<std::expected<void, Error>(std::string_view rows, const RowTally& done)>;

// Scans every record and makes its rows, handing them to `sink` in record order and appending the skip
// notices in record order; gives the first failure of `sink`. With more than one thread, threads make the
// rows of consecutive pieces of the list side by side, at most a few pieces ahead of the sink. Memory that
// runs out on any of them is thrown as std::bad_alloc on the calling thread.
std::expected<void, Error> makeScenarioRows(const RecordList& records, const InterfaceIndex& index,
                                            const RunSettings& settings, std::vector<SkipNotice>& skipNotices,
                                            const RowSink& sink);
