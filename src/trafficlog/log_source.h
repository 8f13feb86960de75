#pragma once

// The log as a source of bytes: a file, standard input, or gzip over either. The format is told by the
// first bytes, never by the name; what a gzip log holds is its unpacked bytes.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "platform/platform.h"

// The name that means standard input; a file of that name is reached as "./-".
inline constexpr std::string_view kStandardInputName = "-";

// What went wrong in packed data, and where: the byte of the file at which it was found.
struct PackedDataFault {
    enum class Kind { CutShort, Damaged } kind = Kind::Damaged;
    std::uint64_t fileOffset = 0;
    std::uint64_t memberStart = 0;  // where the failing member's bytes begin in the unpacked log
};

// The unpacking of a gzip log; what it holds is known only where the unpacking is done.
struct GzipReader;
struct GzipReaderEnd {
    void operator()(GzipReader* reader) const noexcept;
};

struct LogSource {
    std::string name;  // as the user gave it: in messages, "-" for standard input
    platform::File file;
    bool standardInput = false;
    std::optional<std::uint64_t> fileSize;  // when the file is a regular file
    // Bytes taken from the file so far (the packed ones for gzip); any thread may read it.
    std::atomic<std::uint64_t> fileBytesRead{0};
    // The first bytes, read to tell the format and not yet given out, or the failure of that read. A
    // regular file is told when it is opened; a pipe at the first read, so that opening never waits.
    bool formatKnown = false;
    std::string head;
    std::size_t headGiven = 0;
    std::optional<Error> headError;
    std::unique_ptr<GzipReader, GzipReaderEnd> gzip;  // only for a gzip log
    std::optional<PackedDataFault> packedFault;       // once reading packed data has failed
};

// Opens the log `name` ("-": standard input) and tells its format. Error: "open NAME: ...".
std::expected<std::unique_ptr<LogSource>, Error> openLogSource(std::string_view name);

// Whether the source is a regular file as it is, not packed: then any thread may read it at any offset,
// through readAt, at the same time as others. A source is read either through readAt or through readNext,
// never both: on Windows a read at an offset moves the position that readNext reads from.
bool readableAtAnyOffset(const LogSource& source);

// Reads up to `capacity` bytes of the log from `offset`; 0 at the end. Only for a source that is
// readableAtAnyOffset. Error: "read NAME: ...".
std::expected<std::size_t, Error> readAt(LogSource& source, std::uint64_t offset, char* buffer, std::size_t capacity);

// A handle of its own on the log's file, for one of the threads that read it through readAt at once, where
// the system needs one (on Windows, reads through one handle wait for each other); nothing where the
// log's own handle serves them all. Error: "open NAME: ...".
std::expected<std::optional<platform::File>, Error> openOwnHandle(const LogSource& source);

// readAt through `own`, a handle from openOwnHandle.
std::expected<std::size_t, Error> readAt(LogSource& source, const platform::File& own, std::uint64_t offset,
                                         char* buffer, std::size_t capacity);

// Reads up to `capacity` (at least 1) bytes of the log, those after the bytes read before; 0 at the end.
// Any source; one thread at a time. Errors: "read NAME: ..." with the system's reason, or for gzip
// "read NAME: unexpected end of compressed data" and "read NAME: compressed data damaged" (then
// `packedFault` says where). The bytes before such a fault are given first.
std::expected<std::size_t, Error> readNext(LogSource& source, char* buffer, std::size_t capacity);

// Damage inside packed data may unpack to other bytes before zlib sees it, at the latest at the member's
// checksum: a line read from a gzip log is sure only once its member has been checked. Gives the read
// error of the member that holds byte `logOffset` of the unpacked log, unpacking (and discarding) the rest
// of that member first when it has not been checked yet; nothing when it is sound or the source is not
// packed.
std::optional<Error> memberFaultAt(LogSource& source, std::uint64_t logOffset);

// The gzip unpacking (log_source_gzip.cpp), for readNext.
std::expected<std::size_t, Error> readNextUnpacked(LogSource& source, char* buffer, std::size_t capacity);
std::unique_ptr<GzipReader, GzipReaderEnd> startGzipReader();

// The next bytes of the file as it is, after the head; counted in fileBytesRead.
std::expected<std::size_t, Error> readFileBytes(LogSource& source, char* buffer, std::size_t capacity);
