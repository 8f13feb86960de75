#include "scenario/output_file.h"

#include <utility>

std::string partialNameFor(std::string_view prefix, int attempt) {
    std::string name(prefix);
    name.append(".").append(std::to_string(platform::processId()));
    if (attempt > 0) name.append("-").append(std::to_string(attempt + 1));
    return name.append(".partial");
}

OutputFile::~OutputFile() { discardOutput(*this); }

std::expected<OutputFile, Error> createOutputFile(std::string_view folder, std::string_view prefix,
                                                 platform::TemporaryForm form) {
    OutputFile out;
    out.prefix = platform::joinPath(folder, prefix);
    for (int attempt = 0;; ++attempt) {
        auto name = std::make_unique<platform::FileName>(platform::fileNameFor(partialNameFor(out.prefix, attempt)));
        auto made = platform::createTemporaryFile(*name, form);
        if (!made) {
            // A folder that is not there is the fault, whatever name the output is known by later: without
            // its operation, the error is not named again for the output; its code still tells an output's.
            if (!folder.empty()) {
                if (auto there = platform::checkFolder(folder); !there)
                    return std::unexpected(Error{there.error().text, {}, there.error().systemCode});
            }
            return std::unexpected(made.error());
        }
        // A name found taken may hold anything: only a file made here is this run's own.
        if (*made) {
            out.partialName = std::move(name);
            out.temporary = std::move(**made);
            break;
        }
        if (attempt + 1 == kMostPartialNames)
            return std::unexpected(platform::fileError("open", name->shown, platform::nameTakenCode()));
    }
    out.buffer.reserve(kOutputBlockSize + kOutputBlockSize / 4);
    return out;
}

const std::string& temporaryName(const OutputFile& out) {
    static const std::string none;
    return out.partialName ? out.partialName->shown : none;
}

std::expected<void, Error> writeOutput(OutputFile& out, std::string_view bytes) {
    if (bytes.size() < kOutputBlockSize / 4) {
        out.buffer.append(bytes);
        return writeFullBlocks(out);
    }
    if (auto flushed = flushOutput(out); !flushed) return flushed;
    return platform::writeAll(out.temporary.file, bytes);
}

std::expected<void, Error> writeFullBlocks(OutputFile& out) {
    if (out.buffer.size() < kOutputBlockSize) return {};
    return flushOutput(out);
}

std::expected<void, Error> flushOutput(OutputFile& out) {
    if (out.buffer.empty()) return {};
    auto written = platform::writeAll(out.temporary.file, out.buffer);
    out.buffer.clear();
    return written;
}

std::expected<void, Error> finishOutput(OutputFile& out) {
    if (auto flushed = flushOutput(out); !flushed) return flushed;
    return platform::finishTemporaryFile(out.temporary);
}

std::expected<platform::Claim, Error> takeFinalName(OutputFile& out, std::string_view finalName) {
    // Made before the move, so that the name is registered at once and removed without memory.
    auto name = std::make_unique<platform::FileName>(platform::fileNameFor(finalName));
    auto claimed = platform::claimFinalName(out.temporary, *out.partialName, *name);
    if (claimed && *claimed == platform::Claim::Done) out.finalName = std::move(name);
    return claimed;
}

std::expected<void, Error> takeTemporaryNameAgain(OutputFile& out, platform::Release why) {
    // The temporary name it had was given up with the move: something else may hold it by now.
    for (int attempt = 0; attempt < kMostPartialNames; ++attempt) {
        auto name = std::make_unique<platform::FileName>(platform::fileNameFor(partialNameFor(out.prefix, attempt)));
        auto released = platform::releaseFinalName(out.temporary, *out.finalName, *name, why);
        if (!released) {
            out.partialName.reset();  // the file is gone, under its final name too
            out.finalName.reset();
            return std::unexpected(std::move(released.error()));
        }
        if (*released == platform::Claim::Done) {
            if (out.temporary.named) out.partialName = std::move(name);  // an unnamed file uses no name
            out.finalName.reset();
            return {};
        }
    }
    Error error = platform::fileError("rename", out.finalName->shown, platform::nameTakenCode());
    discardOutput(out);
    return std::unexpected(std::move(error));
}

void keepOutput(OutputFile& out) {
    if (!out.partialName) return;
    platform::keepTemporaryFile(out.temporary, out.finalName ? *out.finalName : *out.partialName);
    out.partialName.reset();
    out.finalName.reset();
}

void discardOutput(OutputFile& out) {
    if (!out.partialName) return;
    platform::FileName* current = out.finalName ? out.finalName.get()
                                  : out.temporary.named ? out.partialName.get()
                                                        : nullptr;
    platform::dropTemporaryFile(out.temporary, current);
    out.partialName.reset();
    out.finalName.reset();
}
