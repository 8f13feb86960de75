#pragma once

#include <cstddef>
#include <string_view>

// A traffic entry has exactly this many comma-separated fields.
inline constexpr std::size_t kLogFieldCount = 65;

// Commas are stored in groups of eight without a test for each, so `commas` needs this much room beyond
// the number of offsets asked for.
inline constexpr std::size_t kCommaSlack = 8;

struct LineCommas {
    std::size_t count = 0;       // the commas of the line, or capacity + 1 when there are more than capacity
    bool quoteOrReturn = false;  // whether the line holds a double quote or a carriage return
};

// Counts the commas of `line`, at most `capacity` of them, and stores the offsets of the first `stored`
// (stored <= capacity) in `commas`. The rest are only counted: the reader needs no field beyond them.
// The quote test comes from the same pass; it is meaningful only when the count is within capacity.
LineCommas findCommas(std::string_view line, std::size_t* commas, std::size_t stored, std::size_t capacity);

// The first line of a text: where the next line begins, the length of the line without its line end (a line
// feed, or a carriage return and a line feed), and its commas as findCommas gives them.
struct LineScan {
    std::size_t next = 0;  // std::string_view::npos when the text holds no line feed
    std::size_t length = 0;
    LineCommas commas;
};

// The bytes beyond the end of a text that scanLine may read (and ignores); PaddedBuffer provides them.
inline constexpr std::size_t kLinePadding = 64;

// Scans `text` up to its first line feed in one pass. When the text holds no line feed, or the commas
// exceed `capacity` before it, only the count of commas (capacity + 1 then) is meaningful.
// `text` must be followed by kLinePadding readable bytes.
LineScan scanLine(std::string_view text, std::size_t* commas, std::size_t stored, std::size_t capacity);

// The length of the line whose line feed is at `feed`: without the carriage return of a CRLF line end.
inline std::size_t lineLengthBefore(std::string_view text, std::size_t feed) {
    return feed > 0 && text[feed - 1] == '\r' ? feed - 1 : feed;
}

// A line split with quoted fields: a field that begins with a double quote runs to its closing quote,
// commas inside it included, and a doubled quote inside stands for one. A quote elsewhere in a field is an
// ordinary byte. The separating commas are those outside the quotes.
struct FieldCommas {
    std::size_t count = 0;         // the separating commas, every one of them
    std::size_t quotedFields = 0;  // the fields that begin with a double quote
    bool quoteOrReturn = false;    // whether the line holds a double quote or a carriage return
    std::size_t unclosed = std::string_view::npos;  // where the quote opens that the line's end leaves open
};

// Finds the separating commas of `line` and stores the offsets of the first `stored` in `commas`, which
// needs kCommaSlack more room.
FieldCommas findFieldCommas(std::string_view line, std::size_t* commas, std::size_t stored);

// The first line of a text split with quoted fields, as scanLine gives it. A line ends at its line feed
// whatever quotes it holds. `text` must be followed by kLinePadding readable bytes.
struct FieldScan {
    std::size_t next = 0;  // std::string_view::npos when the text holds no line feed
    std::size_t length = 0;
    FieldCommas commas;
};
FieldScan scanFieldLine(std::string_view text, std::size_t* commas, std::size_t stored);
