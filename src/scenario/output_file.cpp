#include "scenario/output_file.h"

std::expected<OutputFile, Error> createOutputFile(std::string_view name) {
    auto file = platform::createOutput(name);
    if (!file) return std::unexpected(file.error());
    OutputFile out{std::move(*file), {}};
    if (auto truncated = platform::truncateOutput(out.file); !truncated) {
        (void)platform::closeFile(out.file);
        return std::unexpected(truncated.error());
    }
    out.buffer.reserve(kOutputBlockSize + kOutputBlockSize / 4);
    return out;
}

std::expected<void, Error> writeFullBlocks(OutputFile& out) {
    if (out.buffer.size() < kOutputBlockSize) return {};
    return flushOutput(out);
}

std::expected<void, Error> flushOutput(OutputFile& out) {
    if (out.buffer.empty()) return {};
    auto written = platform::writeAll(out.file, out.buffer);
    out.buffer.clear();
    return written;
}

std::expected<void, Error> closeOutput(OutputFile& out) { return platform::closeFile(out.file); }
