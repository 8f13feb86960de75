#include "scenario/output_file.h"

#include <utility>

std::string partialNameFor(std::string_view name) {
    return std::string(name) + "." + std::to_string(platform::processId()) + ".partial";
}

OutputFile::OutputFile(OutputFile&& other) noexcept
    : name(std::move(other.name)),
      partialName(std::exchange(other.partialName, {})),
      file(std::move(other.file)),
      buffer(std::move(other.buffer)) {}

OutputFile::~OutputFile() {
    if (partialName.empty()) return;
    (void)platform::closeFile(file);  // closed first: Windows removes no open file at once
    platform::removeFile(partialName);
    platform::keepOnInterrupt(partialName);
}

std::expected<OutputFile, Error> createOutputFile(std::string_view name) {
    OutputFile out;
    out.name = name;
    out.partialName = partialNameFor(name);
    // Known to the interruption before it exists, so that no moment leaves it behind.
    platform::removeOnInterrupt(out.partialName);
    auto file = platform::createOutput(out.partialName, name);
    if (!file) return std::unexpected(file.error());
    out.file = std::move(*file);
    if (auto truncated = platform::truncateOutput(out.file); !truncated) return std::unexpected(truncated.error());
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

std::expected<void, Error> commitOutput(OutputFile& out) {
    if (auto closed = platform::closeFile(out.file); !closed) return closed;
    if (auto renamed = platform::renameFile(out.partialName, out.name, out.name); !renamed) return renamed;
    platform::keepOnInterrupt(out.partialName);
    out.partialName.clear();
    return {};
}
