#pragma once

// The columns of the scenario file, in order. A column is one line of kScenarioColumns: its name in the
// header, where its value comes from and how that value is encoded. The header line and the row writer
// are both made from the table.

#include <algorithm>
#include <iterator>
#include <string_view>

#include "scenario/interface_scan.h"
#include "trafficlog/scenario_line.h"

// What one row is made of.
struct RowValues {
    const ScenarioLine& record;
    const CarriedState& state;
    std::string_view destinationFirewall;  // one of state.destinationFirewalls: a record has a row for each
};

enum class ValueFrom {
    Nothing,              // the column is always empty
    Record,               // a text of the log line, or one the normalisation made
    CarriedState,         // a text of the configuration, carried from record to record
    DestinationFirewall,  // the row's destination firewall, one of the carried state's: a record has a row
                          // for each
};

// What a value can hold, which decides how much of the quote test its writer needs.
enum class ValueText {
    None,     // always empty: nothing is written
    LogText,  // a text of the log line: never a comma or a line feed, and a double quote or a carriage
              // return only in a record that says so (quoteOrReturn); otherwise only how it begins can call
              // for quotes
    AnyText,  // anything: every rule of the quote test applies
};

// Members rather than functions name the values, so that the writer, unrolled over the table, reads each
// field directly.
struct ScenarioColumn {
    std::string_view header;  // empty: the column has no name, and neither has any after it
    ValueFrom from = ValueFrom::Nothing;
    ValueText text = ValueText::None;
    std::string_view ScenarioLine::*recordField = nullptr;   // from Record
    std::string_view CarriedState::*carriedField = nullptr;  // from CarriedState
    // With `joinedField`, the field is the record's `recordField`, `joiner` and `joinedField`, written
    // without being built.
    std::string_view joiner = {};
    std::string_view ScenarioLine::*joinedField = nullptr;
};

constexpr ScenarioColumn emptyColumn(std::string_view header) { return {header}; }

constexpr ScenarioColumn recordColumn(std::string_view header, std::string_view ScenarioLine::*field,
                                      ValueText text = ValueText::LogText) {
    return {header, ValueFrom::Record, text, field};
}

constexpr ScenarioColumn carriedColumn(std::string_view header, std::string_view CarriedState::*field) {
    return {header, ValueFrom::CarriedState, ValueText::AnyText, nullptr, field};
}

inline constexpr ScenarioColumn kScenarioColumns[] = {
    emptyColumn("exclude-list"),
    recordColumn("protocol", &ScenarioLine::protocol),
    carriedColumn("src-fw", &CarriedState::sourceFirewall),
    carriedColumn("src-vlan(option)", &CarriedState::sourceVlan),
    recordColumn("src-ip", &ScenarioLine::srcip),
    recordColumn("src-port(option)", &ScenarioLine::srcport),
    recordColumn("src-nat-ip(option)", &ScenarioLine::natsrcip),
    {"dst-fw", ValueFrom::DestinationFirewall, ValueText::AnyText},
    carriedColumn("dst-vlan(option)", &CarriedState::destinationVlan),
    recordColumn("dst-nat-ip(option)", &ScenarioLine::natdestip),
    recordColumn("dst-nat-port (option)", &ScenarioLine::natdestport),
    recordColumn("dst-ip", &ScenarioLine::destip),
    recordColumn("dst-port", &ScenarioLine::destport),
    emptyColumn("url/domain(option)"),
    emptyColumn("anti-virus(option)"),
    emptyColumn("timeout(option)"),
    emptyColumn("try(option)"),
    emptyColumn("other-settings(option)"),
    recordColumn("expect", &ScenarioLine::action),
    {"description", ValueFrom::Record, ValueText::LogText, &ScenarioLine::rulename, nullptr, " | ",
     &ScenarioLine::time},
    // The record's description: it begins with " ," and so is always quoted; its notes may bring double
    // quotes from the log whatever the record says.
    recordColumn("", &ScenarioLine::description, ValueText::AnyText),
};

// The value of the column in the row (the first part of a joined one).
constexpr std::string_view columnValue(const ScenarioColumn& column, const RowValues& row) {
    switch (column.from) {
        case ValueFrom::Nothing:
            return {};
        case ValueFrom::Record:
            return row.record.*column.recordField;
        case ValueFrom::CarriedState:
            return row.state.*column.carriedField;
        case ValueFrom::DestinationFirewall:
            return row.destinationFirewall;
    }
    return {};
}

inline constexpr std::size_t kScenarioColumnCount = std::size(kScenarioColumns);

static_assert(std::ranges::all_of(kScenarioColumns,
                                  [](const ScenarioColumn& c) {
                                      return (c.from == ValueFrom::Nothing) == (c.text == ValueText::None) &&
                                             (c.from == ValueFrom::Record) == (c.recordField != nullptr) &&
                                             (c.from == ValueFrom::CarriedState) == (c.carriedField != nullptr);
                                  }),
              "a column names its value exactly where it has one");
static_assert(std::ranges::all_of(kScenarioColumns,
                                  [](const ScenarioColumn& c) {
                                      return c.from == ValueFrom::Record || c.from == ValueFrom::Nothing ||
                                             c.text == ValueText::AnyText;
                                  }),
              "a text of the configuration may hold anything and so takes the whole quote test");
static_assert(std::ranges::is_sorted(kScenarioColumns, {}, [](const ScenarioColumn& c) { return c.header.empty(); }),
              "the columns without a name come last");
