/*
 * Names, creates and fills the skip report. A report's name puts the run's timestamp between the
 * fixed prefix and ".txt". Each notice becomes a line "no N: message", and full blocks are written
 * out after every line.
 */
#include "scenario/skip_report.h"

#include <charconv>

namespace {

constexpr std::string_view kNamePrefix = "result_";

}  // namespace

std::string skipReportNameFor(std::string_view t) { return std::string(kNamePrefix) + std::string(t) + ".txt"; }

std::expected<OutputFile, Error> createSkipReport(std::string_view folder, platform::TemporaryForm form) {
    return createOutputFile(folder, kNamePrefix, form);
}

std::expected<void, Error> writeSkipNotices(OutputFile& report, std::span<const SkipNotice> notices,
                                            std::uint64_t recordsBefore) {
    for (const SkipNotice& notice : notices) {
        char digits[24];
        // N counts across blocks: record 3 of a block that follows 1000 records is written as "no
        // 1003".
        auto end = std::to_chars(digits, digits + sizeof digits, recordsBefore + static_cast<std::uint64_t>(notice.recordNumber)).ptr;
        report.buffer.append("no ").append(digits, end).append(": ").append(notice.message).push_back('\n');
        if (auto written = writeFullBlocks(report); !written) return written;
    }
    return {};
}
