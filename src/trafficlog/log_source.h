#pragma once

// The log as a source of bytes: a file, standard input, or a packed format over either (gzip). The format
// is told by the first bytes, never by the name; what a packed log holds is its unpacked bytes.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/error.h"
#include "platform/platform.h"
#include "trafficlog/log_formats.h"

// The name that means standard input; a file of that name is reached as "./-".
inline constexpr std::string_view kStandardInputName = "-";

// What went wrong in packed data, and where: the byte of the file at which it was found.
struct PackedDataFault {
    enum class Kind { CutShort, Damaged } kind = Kind::Damaged;
    std::uint64_t fileOffset = 0;
    std::uint64_t memberStart = 0;  // where the failing member's bytes begin in the unpacked log
};

// The unpacking of a packed log by its format's decoder; what it holds is known only where the unpacking
// is done (log_source_packed.cpp).
struct Unpacking;
struct UnpackingEnd {
    void operator()(Unpacking* unpacking) const noexcept;
};

struct LogSource {
    std::string name;  // as the user gave it: in messages, "-" for standard input
    platform::File file;
    bool standardInput = false;
    std::optional<std::uint64_t> fileSize;  // when the file is a regular file
    // Bytes taken from the file so far (the packed ones for a packed log); any thread may read it.
    std::atomic<std::uint64_t> fileBytesRead{0};
    // The end of the furthest bytes read from the file, which must still be there when the run ends.
    std::atomic<std::uint64_t> fileReadTo{0};
    // The format probe: the first bytes, read to tell the format (trafficlog/log_formats.h) and given out
    // after that, or the failure of that read. A regular file is told when it is opened; a pipe at the
    // first read, so that opening never waits.
    bool formatKnown = false;
    std::string formatProbe;
    std::size_t probeGiven = 0;  // of formatProbe, the bytes given out already
    std::optional<Error> probeError;
    std::span<const LogFormat> formats = kLogFormats;  // those it is told among
    std::unique_ptr<Unpacking, UnpackingEnd> unpacking;  // only for a packed log
    std::optional<PackedDataFault> packedFault;          // once reading packed data has failed
};

// Opens the log `name` ("-": standard input) and tells its format. Error: "open NAME: ...", or when memory
// runs out an error without a text (isOutOfMemory), since a text would take memory: the run then says
// that memory ran out while it read the log.
// A FIFO that no program writes yet is waited for, and `notice` told after a second.
// `formats` are those told by their first bytes: the program's kLogFormats, or in the tests a table
// whose row names another decoder.
std::expected<std::unique_ptr<LogSource>, Error> openLogSource(std::string_view name,
                                                               platform::WaitNotice notice = {},
                                                               std::span<const LogFormat> formats = kLogFormats);
bool isOutOfMemory(const Error& openFailure);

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
// Any source; one thread at a time. Errors: "read NAME: ..." with the system's reason, or for a packed log
// "read NAME: unexpected end of compressed data" and "read NAME: compressed data damaged" (then
// `packedFault` says where). The bytes before such a fault are given first.
std::expected<std::size_t, Error> readNext(LogSource& source, char* buffer, std::size_t capacity);

// A regular file that is shorter at the end of the run than the bytes read from it, or than it was when
// it was opened, was cut while it was read (truncated, or rotated by copy and truncate): its records are
// no longer what was read, and a read that met the cut may have ended a line in its middle. Error: "read NAME: the file shrank while it was read"; nothing for a file
// of its size or larger (a log that grows is read to its new end), and for a pipe.
std::optional<Error> shrankWhileRead(const LogSource& source);

// Damage inside packed data may unpack to other bytes before the decoder sees it, at the latest at the
// member's checksum: a line read from a packed log is sure only once every member its bytes lie in has been checked
// (logs packed in members of a fixed size, as bgzip writes them, have lines that cross members). Gives
// the read error of a member that holds any of the bytes [lineStart, lineEnd) of the unpacked log
// (lineEnd 0: the byte at lineStart alone), unpacking (and discarding) the rest of those members first
// when they have not been checked yet; nothing when they are sound or the source is not packed.
std::optional<Error> memberFaultAt(LogSource& source, std::uint64_t lineStart, std::uint64_t lineEnd = 0);

// Whether the source unpacks what it reads.
inline bool isPacked(const LogSource& source) { return source.unpacking != nullptr; }

// The unpacking (log_source_packed.cpp), for readNext: the next unpacked bytes, as readNext gives them.
std::expected<std::size_t, Error> unpackNext(LogSource& source, char* buffer, std::size_t capacity);
std::unique_ptr<Unpacking, UnpackingEnd> startUnpacking(const LogFormat& format);

// The next bytes of the file as it is, the format probe's first; counted in fileBytesRead.
std::expected<std::size_t, Error> readFileBytes(LogSource& source, char* buffer, std::size_t capacity);
