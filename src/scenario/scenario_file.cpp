/*
 * Names the scenario file, builds its header line from kScenarioColumns, creates the output with
 * that header already buffered, and encodes rows. A row is written in two passes over the column
 * table, both unrolled at compile time: rowBound sums each field's longest encoding, the string
 * grows by that much, and writeRow fills it column by column.
 */
#include "scenario/scenario_file.h"

#include <utility>

#include "platform/platform.h"
#include "scenario/csv_field.h"
#include "scenario/scenario_columns.h"

namespace {

constexpr std::string_view kNamePrefix = "CALDERONIX_Scenario_";

// The raw size of the column's value, with the joiner and joined field added, so that a joined
// value is bounded as a whole: rulename "r1", " | " and an 8-character time give 13.
template <std::size_t kColumn>
std::size_t valueSize(const RowValues& row) {
    constexpr ScenarioColumn kThis = kScenarioColumns[kColumn];
    std::size_t size = columnValue(kThis, row).size();
    if constexpr (kThis.joinedField != nullptr) size += kThis.joiner.size() + (row.record.*kThis.joinedField).size();
    return size;
}

// Writes the column's field. `plain`: the record's texts hold no double quote or carriage return.
template <std::size_t kColumn>
char* writeColumn(char* at, const RowValues& row, bool plain) {
    constexpr ScenarioColumn kThis = kScenarioColumns[kColumn];
    // A column of type None writes no field but still gets its separator.
    if constexpr (kThis.text != ValueText::None) {
        // The plain writers are used only for log texts of a record without a double quote or
        // carriage return; AnyText columns always take the full quote test.
        const bool plainText = kThis.text == ValueText::LogText && plain;
        const std::string_view value = columnValue(kThis, row);
        if constexpr (kThis.joinedField != nullptr) {
            const std::string_view tail = row.record.*kThis.joinedField;
            at = plainText ? writeCsvPlainJoinedField(at, value, kThis.joiner, tail)
                           : writeCsvJoinedField(at, value, kThis.joiner, tail);
        } else {
            at = plainText ? writeCsvPlainField(at, value) : writeCsvField(at, value);
        }
    }
    *at++ = kColumn + 1 == kScenarioColumnCount ? '\n' : ',';
    return at;
}

// Each column adds one for its comma or line feed.
template <std::size_t... kColumns>
std::size_t rowBound(const RowValues& row, std::index_sequence<kColumns...>) {
    // Each field at its longest, and a comma or the line feed behind it.
    return ((csvEncodedBound(valueSize<kColumns>(row)) + 1) + ...);
}

template <std::size_t... kColumns>
char* writeRow(char* at, const RowValues& row, bool plain, std::index_sequence<kColumns...>) {
    ((at = writeColumn<kColumns>(at, row, plain)), ...);
    return at;
}

}  // namespace

std::string scenarioFileNameFor(std::string_view t) { return std::string(kNamePrefix) + std::string(t) + ".csv"; }

std::string scenarioHeaderLine() {
    std::string line;
    for (const ScenarioColumn& column : kScenarioColumns) {
        // Only the last column is unnamed (asserted in the column table), so the header has 20
        // names while rows have 21 fields.
        if (column.header.empty()) break;
        if (!line.empty()) line.push_back(',');
        appendCsvField(line, column.header);
    }
    line.push_back('\n');
    return line;
}

std::expected<OutputFile, Error> createScenarioFile(std::string_view folder, platform::TemporaryForm form) {
    auto out = createOutputFile(folder, kNamePrefix, form);
    if (out) out->buffer.append(scenarioHeaderLine());
    return out;
}

void appendScenarioRow(std::string& out, const ScenarioLine& record, const CarriedState& state,
                       std::string_view destinationFirewall) {
    const RowValues row{record, state, destinationFirewall};
    constexpr auto kColumns = std::make_index_sequence<kScenarioColumnCount>();
    const std::size_t used = out.size();
    // The bound must cover the real length or the writer passes the end; the returned offset trims
    // the string to what was written.
    out.resize_and_overwrite(used + rowBound(row, kColumns), [&](char* data, std::size_t) {
        return static_cast<std::size_t>(writeRow(data + used, row, !record.quoteOrReturn, kColumns) - data);
    });
}
