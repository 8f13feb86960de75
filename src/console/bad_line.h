#pragma once

// Telling a person which line of the log has the wrong number of fields, and why that may be.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "trafficlog/block_lines.h"

enum class BadLineCause {
    Compressed,     // the file begins with the magic bytes of a compressed format
    Utf16,          // a UTF-16 byte-order mark, or NUL bytes all through the line
    EndsInNul,      // the log's last line runs into NUL bytes to its end, as a crash leaves a file
    ByteOrderMark,  // the line begins with a UTF-8 byte-order mark, so a comment is no comment
    TabSeparated,   // more tabs than commas
    QuotedComma,    // too many fields, and 65 with each quoted field taken as one: a comma inside quotes splits too
    QuotedFields,   // too few fields, each in double quotes: saved by a spreadsheet
    NoLineFeed,     // too few fields in a last line without line feed: a log still being written
    EmptyLine,
    EmptyLastLine,  // one empty line at the log's end, which a command removes
    AnyLayoutReads,  // the default layout refuses the traffic line, --any-layout would read it
};

struct BadLineFacts {
    LineFault fault;         // as the layout that refused the line saw it
    std::size_t fields = 0;  // as that layout splits the line
    bool atLeast = false;  // only part of the line was kept: it has at least this many fields
    std::vector<BadLineCause> causes;
    std::string_view compression;  // the format's name, for Compressed
};

// The name of the packed format whose magic bytes begin `head` (trafficlog/log_formats.h), or empty.
std::string_view compressionOf(std::string_view head);

// Judges the line from its bytes and the first bytes of the file (empty when unknown).
BadLineFacts diagnoseBadLine(std::string_view fileHead, const BadLine& line);

// Why a malformed line was refused, in a line without its line feed, to follow "line N: F fields: ".
std::string malformedLineCause(const LineFault& fault, LineLayout layout);

// Why a traffic line looks unlike the log's others, to follow "line N: suspect: ".
std::string suspectLineCause(const SuspectLine& line, std::size_t logFields);

// The console's lines for the malformed line of the log at `path`.
std::string explainBadLine(std::string_view path, const MalformedLine& malformed, std::size_t width);
