#include "scenario/skip_report.h"

#include <charconv>

std::string skipReportNameFor(std::string_view timestamp) { return "result_" + std::string(timestamp) + ".txt"; }

namespace {

void appendNotice(std::string& out, const SkipNotice& notice) {
    char digits[24];
    auto end = std::to_chars(digits, digits + sizeof digits, notice.recordNumber).ptr;
    out.append("no ").append(digits, end).append(": ").append(notice.message).push_back('\n');
}

}  // namespace

std::expected<OutputFile, Error> writeSkipReport(std::string_view name, const std::vector<SkipNotice>& skipNotices) {
    auto report = createOutputFile(name);
    if (!report) return report;
    for (const SkipNotice& notice : skipNotices) {
        appendNotice(report->buffer, notice);
        if (auto written = writeFullBlocks(*report); !written) return std::unexpected(written.error());
    }
    if (auto flushed = flushOutput(*report); !flushed) return std::unexpected(flushed.error());
    return report;
}
