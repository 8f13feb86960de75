// The field encoder of the scenario file on any bytes. The input is cut at NUL bytes into the fields of
// one row; a small reader decodes the encoded row and must get back exactly the fields, and the row may
// hold a line break before its end only when a field held one.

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

bool hasLineBreak(std::string_view text) { return text.find_first_of("\r\n") != std::string_view::npos; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::vector<std::string_view> fields = splitAt(input, '\0');

    std::string row;
    bool anyBreak = false;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        std::string_view field = fields[i];
        std::string encoded;
        appendCsvField(encoded, field);
        const bool quoted = !encoded.empty() && encoded.front() == '"' && csvNeedsQuotes(field);
        if (csvNeedsQuotes(field) != quoted) fail("a field that needs quotes was written without them", field);
        if (field.empty() && !encoded.empty()) fail("an empty field was written as something", field);
        if (!quoted && encoded != field) fail("a field without quotes was changed", field);
        if (hasLineBreak(encoded) != hasLineBreak(field)) fail("line breaks of the field and its text differ", field);
        if (!quoted && (hasLineBreak(field) || field.find_first_of(",\"") != std::string_view::npos))
            fail("a field with a separator, quote or line break was written bare", field);

        // The joined form must be the field written whole, wherever the parts are cut.
        for (std::size_t a : {std::size_t{0}, field.size() / 3, field.size() / 2}) {
            for (std::size_t b : {a, (a + field.size()) / 2, field.size()}) {
                std::string joined;
                appendCsvJoinedField(joined, field.substr(0, a), field.substr(a, b - a), field.substr(b));
                if (joined != encoded) fail("joined parts are written differently from the whole field", field);
            }
        }

        if (i > 0) row.push_back(',');
        row.append(encoded);
        anyBreak = anyBreak || hasLineBreak(field);
    }
    row.push_back('\n');

    if (!anyBreak && row.find_first_of("\r\n") != row.size() - 1)
        fail("the row breaks without a field's line break", row);
    auto decoded = decodeRow(row);
    if (!decoded) fail("the row cannot be read back", row);
    if (decoded->size() != fields.size()) fail("the row reads back with another number of fields", row);
    for (std::size_t i = 0; i < fields.size(); ++i)
        if ((*decoded)[i] != fields[i]) fail("a field reads back differently", row);
    return 0;
}
