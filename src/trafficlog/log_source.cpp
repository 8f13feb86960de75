/*
 * Opens the log as a file or standard input, reads its first bytes into a probe that picks a
 * format from the table, and then gives out bytes either in order through readNext or at offsets
 * through readAt. A regular file's format is told while it is opened, and a pipe's at its first
 * readNext, so opening never waits for data. The probe's bytes go out before any later file bytes.
 * Every read path raises the shared fileBytesRead and fileReadTo counters.
 */
#include "trafficlog/log_source.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "trafficlog/log_formats.h"

namespace {

// Reads until the probe holds the bytes that tell the format, or the log ends before that.
void readFormatProbe(LogSource& source) {
    // Only rows with a decoder matter here, so the probe reads no more than their longest magic; a
    // packed format without a decoder is read as plain bytes.
    const std::size_t probeBytes = formatProbeBytes(source.formats);
    char bytes[kMostFormatProbeBytes];
    while (source.formatProbe.size() < probeBytes) {
        auto got = platform::readSome(source.file, bytes, probeBytes - source.formatProbe.size());
        if (!got) {
            // The error is kept, not returned: readFileBytes reports it only after giving out the
            // bytes already probed.
            source.probeError = std::move(got.error());
            return;
        }
        // A log shorter than the probe is matched on the bytes it has.
        if (*got == 0) return;
        source.formatProbe.append(bytes, *got);
        // fetch_add gives the count before this read, so adding got again stores the new total.
        source.fileReadTo.store(source.fileBytesRead.fetch_add(*got, std::memory_order_relaxed) + *got,
                                std::memory_order_relaxed);
    }
}

void tellFormat(LogSource& source) {
    readFormatProbe(source);
    const LogFormat* format = logFormatOf(source.formatProbe, source.formats);
    if (format != nullptr && format->decoder != nullptr) source.unpacking = startUnpacking(*format);
    source.formatKnown = true;
}

std::expected<std::unique_ptr<LogSource>, Error> open(std::string_view name, platform::WaitNotice notice,
                                                      std::span<const LogFormat> formats) {
    auto source = std::make_unique<LogSource>();
    source->name = name;
    source->formats = formats;
    source->standardInput = name == kStandardInputName;
    auto file = source->standardInput ? platform::openStandardInput(name)
                                      : platform::openForReadingPatiently(name, notice);
    if (!file) return std::unexpected(std::move(file.error()));
    source->file = std::move(*file);
    if (!source->standardInput) source->fileSize = platform::regularFileSizeOf(source->file);
    // Standard input and files that are not regular wait for their first readNext.
    if (source->fileSize) tellFormat(*source);
    return source;
}

}  // namespace

std::expected<std::unique_ptr<LogSource>, Error> openLogSource(std::string_view name, platform::WaitNotice notice,
                                                               std::span<const LogFormat> formats) {
    try {
        return open(name, notice, formats);
    } catch (const std::bad_alloc&) {
        return std::unexpected(Error{});
    }
}

bool isOutOfMemory(const Error& openFailure) { return openFailure.text.empty(); }

bool readableAtAnyOffset(const LogSource& source) {
    return !source.standardInput && source.fileSize && source.formatKnown && !isPacked(source) && !source.probeError;
}

namespace {

void readTo(LogSource& source, std::uint64_t end) {
    std::uint64_t known = source.fileReadTo.load(std::memory_order_relaxed);
    // Raises fileReadTo and never lowers it: a failed exchange reloads known, and the loop ends
    // once any thread has stored end or more.
    while (known < end && !source.fileReadTo.compare_exchange_weak(known, end, std::memory_order_relaxed)) {
    }
}

}  // namespace

std::expected<std::size_t, Error> readAt(LogSource& source, std::uint64_t offset, char* buffer, std::size_t capacity) {
    return readAt(source, source.file, offset, buffer, capacity);
}

std::expected<std::optional<platform::File>, Error> openOwnHandle(const LogSource& source) {
    return platform::reopenForReading(source.file);
}

std::expected<std::size_t, Error> readAt(LogSource& source, const platform::File& own, std::uint64_t offset,
                                         char* buffer, std::size_t capacity) {
    auto got = platform::readSomeAt(own, offset, buffer, capacity);
    if (got) {
        source.fileBytesRead.fetch_add(*got, std::memory_order_relaxed);
        if (*got > 0) readTo(source, offset + *got);
    }
    return got;
}

std::optional<Error> shrankWhileRead(const LogSource& source) {
    if (!source.fileSize) return std::nullopt;
    const std::optional<std::uint64_t> now = platform::regularFileSizeOf(source.file);
    if (!now) return std::nullopt;
    // Compares against the larger of the size at opening and the furthest byte read. A file opened
    // at 1000 bytes and read to 1200 after it grew has shrunk at 1100, but not at 1200.
    if (*now >= std::max(*source.fileSize, source.fileReadTo.load(std::memory_order_relaxed))) return std::nullopt;
    return Error{"read " + source.name + ": the file shrank while it was read", "read", 0};
}

std::expected<std::size_t, Error> readFileBytes(LogSource& source, char* buffer, std::size_t capacity) {
    // These bytes were counted in fileBytesRead when they were probed, so here they are only
    // copied out, over several calls if capacity is small.
    if (source.probeGiven < source.formatProbe.size()) {
        const std::size_t count = std::min(capacity, source.formatProbe.size() - source.probeGiven);
        std::memcpy(buffer, source.formatProbe.data() + source.probeGiven, count);
        source.probeGiven += count;
        return count;
    }
    if (source.probeError) return std::unexpected(*source.probeError);
    auto got = platform::readSome(source.file, buffer, capacity);
    if (got) readTo(source, source.fileBytesRead.fetch_add(*got, std::memory_order_relaxed) + *got);
    return got;
}

std::expected<std::size_t, Error> readNext(LogSource& source, char* buffer, std::size_t capacity) {
    // After this call, formatKnown stays true, so later calls go straight on.
    if (!source.formatKnown) tellFormat(source);
    if (isPacked(source)) return unpackNext(source, buffer, capacity);
    return readFileBytes(source, buffer, capacity);
}
