#include "trafficlog/log_source.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

// gzip's magic bytes and its one compression method, deflate.
constexpr std::string_view kGzipStart = "\x1f\x8b\x08";

// Reads until the head holds the bytes that tell the format, or the log ends before that.
void readHead(LogSource& source) {
    char bytes[kGzipStart.size()];
    while (source.head.size() < kGzipStart.size()) {
        auto got = platform::readSome(source.file, bytes, kGzipStart.size() - source.head.size());
        if (!got) {
            source.headError = std::move(got.error());
            return;
        }
        if (*got == 0) return;
        source.head.append(bytes, *got);
        source.fileBytesRead.fetch_add(*got, std::memory_order_relaxed);
    }
}

void tellFormat(LogSource& source) {
    readHead(source);
    if (source.head.starts_with(kGzipStart)) source.gzip = startGzipReader();
    source.formatKnown = true;
}

std::expected<std::unique_ptr<LogSource>, Error> open(std::string_view name) {
    auto source = std::make_unique<LogSource>();
    source->name = name;
    source->standardInput = name == kStandardInputName;
    auto file = source->standardInput ? platform::openStandardInput(name) : platform::openForReading(name);
    if (!file) return std::unexpected(std::move(file.error()));
    source->file = std::move(*file);
    if (!source->standardInput) source->fileSize = platform::regularFileSizeOf(source->file);
    if (source->fileSize) tellFormat(*source);
    return source;
}

}  // namespace

std::expected<std::unique_ptr<LogSource>, Error> openLogSource(std::string_view name) {
    try {
        return open(name);
    } catch (const std::bad_alloc&) {
        return std::unexpected(outOfMemory("opening " + std::string(name)));
    }
}

bool readableAtAnyOffset(const LogSource& source) {
    return !source.standardInput && source.fileSize && source.formatKnown && !source.gzip && !source.headError;
}

std::expected<std::size_t, Error> readAt(LogSource& source, std::uint64_t offset, char* buffer, std::size_t capacity) {
    return readAt(source, source.file, offset, buffer, capacity);
}

std::expected<std::optional<platform::File>, Error> openOwnHandle(const LogSource& source) {
    return platform::reopenForReading(source.file);
}

std::expected<std::size_t, Error> readAt(LogSource& source, const platform::File& own, std::uint64_t offset,
                                         char* buffer, std::size_t capacity) {
    auto got = platform::readSomeAt(own, offset, buffer, capacity);
    if (got) source.fileBytesRead.fetch_add(*got, std::memory_order_relaxed);
    return got;
}

std::expected<std::size_t, Error> readFileBytes(LogSource& source, char* buffer, std::size_t capacity) {
    if (source.headGiven < source.head.size()) {
        const std::size_t count = std::min(capacity, source.head.size() - source.headGiven);
        std::memcpy(buffer, source.head.data() + source.headGiven, count);
        source.headGiven += count;
        return count;
    }
    if (source.headError) return std::unexpected(*source.headError);
    auto got = platform::readSome(source.file, buffer, capacity);
    if (got) source.fileBytesRead.fetch_add(*got, std::memory_order_relaxed);
    return got;
}

std::expected<std::size_t, Error> readNext(LogSource& source, char* buffer, std::size_t capacity) {
    if (!source.formatKnown) tellFormat(source);
    if (source.gzip) return readNextUnpacked(source, buffer, capacity);
    return readFileBytes(source, buffer, capacity);
}
