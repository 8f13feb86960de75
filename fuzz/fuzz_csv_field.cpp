// The field encoders of the scenario file on any bytes, against the encoding stated plainly here. The
// input is cut at NUL bytes into the fields of one row; every writer must give each field exactly as the
// statement below does (the plain writers the field without the bytes they are never given), and a small
// reader decodes the encoded row and must get back exactly the fields.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "scenario/csv_field.h"
#include "split_text.h"

namespace {

[[noreturn]] void fail(const char* what, std::string_view text) {
    std::fprintf(stderr, "csv field: %s\ntext (%zu bytes): %.*s\n", what, text.size(), static_cast<int>(text.size()),
                 text.data());
    std::abort();
}

// Reads one row in the file's form: fields separated by commas, a quoted field with doubled inner
// quotes, the row ended by a line feed. Gives nothing when the text is no such row.
std::optional<std::vector<std::string>> decodeRow(std::string_view row) {
    std::vector<std::string> fields;
    std::size_t i = 0;
    for (;;) {
        std::string field;
        if (i < row.size() && row[i] == '"') {
            ++i;
            for (;;) {
                if (i >= row.size()) return std::nullopt;  // no closing quote
                if (row[i] == '"') {
                    if (i + 1 < row.size() && row[i + 1] == '"') {
                        field.push_back('"');
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                field.push_back(row[i++]);
            }
        } else {
            while (i < row.size() && row[i] != ',' && row[i] != '\n') {
                if (row[i] == '"' || row[i] == '\r') return std::nullopt;  // only allowed inside quotes
                field.push_back(row[i++]);
            }
        }
        fields.push_back(std::move(field));
        if (i >= row.size()) return std::nullopt;  // the row must end with its line feed
        if (row[i] == '\n') return i + 1 == row.size() ? std::optional(fields) : std::nullopt;
        if (row[i] != ',') return std::nullopt;
        ++i;
    }
}

// The UTF-8 forms of the characters with the Unicode White_Space property. A field begins with white
// space when it begins with one of them: no other valid sequence of bytes stands for these characters.
constexpr std::string_view kWhiteSpaceForms[] = {
    "\t",           "\n",           "\v",           "\f",           "\r",           " ",
    "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82",
    "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88",
    "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F",
    "\xE3\x80\x80"};

// A field is written between double quotes when it holds a comma, a double quote, a carriage return or a
// line feed, begins with white space, or is exactly \. ; inside the quotes every double quote is doubled.
// Anything else, the empty field too, is written as it is.
std::string statedEncoding(std::string_view field) {
    bool quoted = field.find_first_of(",\"\r\n") != std::string_view::npos || field == "\\.";
    for (std::string_view form : kWhiteSpaceForms) quoted = quoted || field.starts_with(form);
    if (!quoted) return std::string(field);
    std::string out = "\"";
    for (char c : field) {
        if (c == '"') out.push_back('"');
        out.push_back(c);
    }
    return out + '"';
}

std::string withoutSpecialBytes(std::string_view field) {
    std::string plain;
    for (char c : field)
        if (c != ',' && c != '"' && c != '\r' && c != '\n') plain.push_back(c);
    return plain;
}

template <typename Write>
std::string writtenBy(std::size_t size, Write write) {
    std::string out(csvEncodedBound(size), '\0');
    out.resize(static_cast<std::size_t>(write(out.data()) - out.data()));
    return out;
}

// Every writer of `field`, whole and in three parts cut at a few places, against the statement.
void checkWriters(std::string_view field, bool plain) {
    const std::string expected = statedEncoding(field);
    const std::size_t size = field.size();
    if (plain) {
        if (writtenBy(size, [&](char* at) { return writeCsvPlainField(at, field); }) != expected)
            fail("the plain writer differs from the stated encoding", field);
    } else {
        std::string appended;
        appendCsvField(appended, field);
        if (appended != expected) fail("the writer differs from the stated encoding", field);
        if (writtenBy(size, [&](char* at) { return writeCsvField(at, field); }) != expected)
            fail("the writer into memory differs from the stated encoding", field);
        if (csvNeedsQuotes(field) != (expected != field))
            fail("the quote test differs from the stated encoding", field);
    }
    for (std::size_t a : {std::size_t{0}, std::size_t{1}, size / 3, size / 2}) {
        a = std::min(a, size);
        for (std::size_t b : {a, a + 1, (a + size) / 2, size}) {
            b = std::min(b, size);
            const auto first = field.substr(0, a), middle = field.substr(a, b - a), last = field.substr(b);
            std::string joined;
            if (plain) {
                joined = writtenBy(size, [&](char* at) { return writeCsvPlainJoinedField(at, first, middle, last); });
            } else {
                appendCsvJoinedField(joined, first, middle, last);
            }
            if (joined != expected) fail("parts joined are written differently from the stated encoding", field);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::vector<std::string_view> fields = splitAt(input, '\0');

    std::string row;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        checkWriters(fields[i], false);
        checkWriters(withoutSpecialBytes(fields[i]), true);
        if (i > 0) row.push_back(',');
        appendCsvField(row, fields[i]);
    }
    row.push_back('\n');

    auto decoded = decodeRow(row);
    if (!decoded) fail("the row cannot be read back", row);
    if (decoded->size() != fields.size()) fail("the row reads back with another number of fields", row);
    for (std::size_t i = 0; i < fields.size(); ++i)
        if ((*decoded)[i] != fields[i]) fail("a field reads back differently", row);
    return 0;
}
