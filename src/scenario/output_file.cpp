#include "scenario/output_file.h"

#include <utility>

std::string partialNameFor(std::string_view prefix) {
    return std::string(prefix) + "." + std::to_string(platform::processId()) + ".partial";
}

OutputFile::OutputFile(OutputFile&& other) noexcept
    : partialName(std::exchange(other.partialName, {})),
      file(std::move(other.file)),
      buffer(std::move(other.buffer)) {}

OutputFile::~OutputFile() {
    if (partialName.empty()) return;
    (void)platform::closeFile(file);  // closed first: Windows removes no open file at once
    platform::removeFile(partialName);
    platform::keepOnInterrupt(partialName);
}

std::expected<OutputFile, Error> createOutputFile(std::string_view prefix) {
    OutputFile out;
    out.partialName = partialNameFor(prefix);
    // Known to the interruption before it exists, so that no moment leaves it behind.
    platform::removeOnInterrupt(out.partialName);
    auto file = platform::createOutput(out.partialName, out.partialName);
    if (!file) return std::unexpected(file.error());
    out.file = std::move(*file);
    if (auto truncated = platform::truncateOutput(out.file); !truncated) return std::unexpected(truncated.error());
    out.buffer.reserve(kOutputBlockSize + kOutputBlockSize / 4);
    return out;
}

std::expected<void, Error> writeOutput(OutputFile& out, std::string_view bytes) {
    if (bytes.size() < kOutputBlockSize / 4) {
        out.buffer.append(bytes);
        return writeFullBlocks(out);
    }
    if (auto flushed = flushOutput(out); !flushed) return flushed;
    return platform::writeAll(out.file, bytes);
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

std::expected<void, Error> commitOutput(OutputFile& out, std::string_view finalName) {
    if (auto flushed = flushOutput(out); !flushed) return std::unexpected(platform::namedAs(flushed.error(), finalName));
    if (auto closed = platform::closeFile(out.file); !closed)
        return std::unexpected(platform::namedAs(closed.error(), finalName));
    if (auto renamed = platform::renameFile(out.partialName, finalName, finalName); !renamed) return renamed;
    platform::keepOnInterrupt(out.partialName);
    out.partialName.clear();
    return {};
}
