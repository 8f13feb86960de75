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
    Nothing,        // the column is always empty
    Record,         // a text of the log line, or one the normalisation made
    CarriedState,   // a text of the configuration, carried from record to record
    Configuration,  // a text of the configuration that the record does not choose
};

// What a value can hold, which decides how much of the quote test its writer needs.
enum class ValueText {
    None,     // always empty: nothing is written
    LogText,  // a text of the log line: never a comma or a line feed, and a double quote or a carriage
              // return only in a record that says so (quoteOrReturn); otherwise only how it begins can call
              // for quotes
    AnyText,  // anything: every rule of the quote test applies
};

struct ScenarioColumn {
    std::string_view header;  // empty: the column has no name, and neither has any after it
    ValueFrom from = ValueFrom::Nothing;
    ValueText text = ValueText::None;
    std::string_view (*value)(const RowValues&) = nullptr;
    // With `joinedTail`, the field is `value`, then `joiner`, then `joinedTail`, written without being built.
    std::string_view joiner = {};
    std::string_view (*joinedTail)(const RowValues&) = nullptr;
};

namespace scenario_values {

template <std::string_view ScenarioLine::*Field>
constexpr std::string_view record(const RowValues& row) {
    return row.record.*Field;
}

template <std::string_view CarriedState::*Field>
constexpr std::string_view carried(const RowValues& row) {
    return row.state.*Field;
}

constexpr std::string_view destinationFirewall(const RowValues& row) { return row.destinationFirewall; }

}  // namespace scenario_values

inline constexpr ScenarioColumn kScenarioColumns[] = {
    {"exclude-list"},
    {"protocol", ValueFrom::Record, ValueText::LogText, scenario_values::record<&ScenarioLine::protocol>},
    {"src-fw", ValueFrom::CarriedState, ValueText::AnyText, scenario_values::carried<&CarriedState::sourceFirewall>},
    {"src-vlan(option)", ValueFrom::CarriedState, ValueText::AnyText,
     scenario_values::carried<&CarriedState::sourceVlan>},
    {"src-ip", ValueFrom::Record, ValueText::LogText, scenario_values::record<&ScenarioLine::srcip>},
    {"src-port(option)", ValueFrom::Record, ValueText::LogText, scenario_values::record<&ScenarioLine::srcport>},
    {"src-nat-ip(option)", ValueFrom::Record, ValueText::LogText, scenario_values::record<&ScenarioLine::natsrcip>},
    {"dst-fw", ValueFrom::CarriedState, ValueText::AnyText, scenario_values::destinationFirewall},
    {"dst-vlan(option)", ValueFrom::CarriedState, ValueText::AnyText,
     scenario_values::carried<&CarriedState::destinationVlan>},
    {"dst-nat-ip(option)", ValueFrom::Record, ValueText::LogText, scenario_values::record<&ScenarioLine::natdestip>},
    {"dst-nat-port (option)", ValueFrom::Record, ValueText::LogText,
     scenario_values::record<&ScenarioLine::natdestport>},
    {"dst-ip", ValueFrom::Record, ValueText::LogText, scenario_values::record<&ScenarioLine::destip>},
    {"dst-port", ValueFrom::Record, ValueText::LogText, scenario_values::record<&ScenarioLine::destport>},
    {"url/domain(option)"},
    {"anti-virus(option)"},
    {"timeout(option)"},
    {"try(option)"},
    {"other-settings(option)"},
    {"expect", ValueFrom::Record, ValueText::LogText, scenario_values::record<&ScenarioLine::action>},
    {"description", ValueFrom::Record, ValueText::LogText, scenario_values::record<&ScenarioLine::rulename>, " | ",
     scenario_values::record<&ScenarioLine::time>},
    // The record's description: it begins with " ," and so is always quoted; its notes may bring double
    // quotes from the log whatever the record says.
    {"", ValueFrom::Record, ValueText::AnyText, scenario_values::record<&ScenarioLine::description>},
};

inline constexpr std::size_t kScenarioColumnCount = std::size(kScenarioColumns);

static_assert(std::ranges::all_of(kScenarioColumns,
                                  [](const ScenarioColumn& c) {
                                      return (c.from == ValueFrom::Nothing) == (c.text == ValueText::None) &&
                                             (c.from == ValueFrom::Nothing) == (c.value == nullptr) &&
                                             (c.joinedTail == nullptr || c.text != ValueText::None);
                                  }),
              "a column has a value exactly when it is not always empty");
static_assert(std::ranges::all_of(kScenarioColumns,
                                  [](const ScenarioColumn& c) {
                                      return c.from == ValueFrom::Record || c.from == ValueFrom::Nothing ||
                                             c.text == ValueText::AnyText;
                                  }),
              "a text of the configuration may hold anything and so takes the whole quote test");
static_assert(std::ranges::is_sorted(kScenarioColumns, {},
                                     [](const ScenarioColumn& c) { return c.header.empty(); }),
              "the columns without a name come last");
