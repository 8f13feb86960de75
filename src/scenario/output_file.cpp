#include "scenario/output_file.h"

#include <utility>

std::string partialNameFor(std::string_view prefix, int attempt) {
    std::string name(prefix);
    name.append(".").append(std::to_string(platform::processId()));
    if (attempt > 0) name.append("-").append(std::to_string(attempt + 1));
    return name.append(".partial");
}

OutputFile::OutputFile(OutputFile&& other) noexcept
    : partialName(std::exchange(other.partialName, {})),
      finalName(std::exchange(other.finalName, {})),
      file(std::move(other.file)),
      buffer(std::move(other.buffer)) {}

OutputFile::~OutputFile() { discardOutput(*this); }

std::expected<OutputFile, Error> createOutputFile(std::string_view prefix) {
    OutputFile out;
    for (int attempt = 0;; ++attempt) {
        std::string name = partialNameFor(prefix, attempt);
        auto file = platform::createNewFile(name, name);
        if (!file) return std::unexpected(file.error());
        if (*file) {
            // Known to the interruption only once it is this run's own: a name taken may hold anything. In
            // the moment between, an interruption leaves the empty file behind.
            out.partialName = std::move(name);  // no copy: a file created is always removed again
            platform::removeOnInterrupt(out.partialName);
            out.file = std::move(**file);
            break;
        }
        if (attempt + 1 == kMostPartialNames)
            return std::unexpected(platform::fileError("open", name, platform::nameTakenCode()));
    }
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

std::expected<void, Error> finishOutput(OutputFile& out) {
    if (auto flushed = flushOutput(out); !flushed) return flushed;
    return platform::closeFile(out.file);
}

std::expected<platform::Claim, Error> takeFinalName(OutputFile& out, std::string_view finalName) {
    std::string name(finalName);  // before the move: a file moved always knows its new name
    auto moved = platform::moveToFreeName(out.partialName, name, name);
    if (moved && *moved == platform::Claim::Done) {
        // As above: from now on this name is the run's own, and an interruption removes it.
        out.finalName = std::move(name);
        platform::removeOnInterrupt(out.finalName);
    }
    return moved;
}

std::expected<void, Error> takeTemporaryNameAgain(OutputFile& out) {
    auto moved = platform::moveToFreeName(out.finalName, out.partialName, out.finalName);
    if (!moved || *moved == platform::Claim::NameTaken) {
        Error error = moved ? platform::fileError("rename", out.finalName, platform::nameTakenCode()) : moved.error();
        discardOutput(out);
        return std::unexpected(std::move(error));
    }
    platform::keepOnInterrupt(out.finalName);
    out.finalName.clear();
    return {};
}

void keepOutput(OutputFile& out) {
    for (const std::string* name : {&out.partialName, &out.finalName})  // no copies: memory may have run out
        if (!name->empty()) platform::keepOnInterrupt(*name);
    out.partialName.clear();
    out.finalName.clear();
}

void discardOutput(OutputFile& out) {
    if (out.partialName.empty()) return;
    (void)platform::closeFile(out.file);  // closed first: Windows removes no open file at once
    platform::removeFile(out.finalName.empty() ? out.partialName : out.finalName);
    keepOutput(out);
}
