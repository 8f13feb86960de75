#pragma once

#include <string_view>

// One normalised traffic record: the fields of its log line that an output uses. The texts are views into
// the block of the log that holds the line, or into the fixed texts of the normalisation; they are valid
// while the rows of the record are made.
struct ScenarioLine {
    std::string_view time;
    std::string_view srcip;
    std::string_view destip;
    std::string_view natsrcip;
    std::string_view natdestip;
    std::string_view rulename;
    std::string_view destzone;
    std::string_view ininterface;
    std::string_view outinterface;
    std::string_view srcport;
    std::string_view destport;
    std::string_view natdestport;
    std::string_view protocol;
    std::string_view action;
    std::string_view description;

    // Whether a text of the record may hold a double quote or a carriage return. The texts that come from
    // the log never hold a comma or a line feed, so without these only how a text begins can call for
    // quotes in the scenario file.
    bool quoteOrReturn = true;
};

// The fields of a record in their declared order, for code that treats them alike.
inline constexpr std::string_view ScenarioLine::*kScenarioLineFields[] = {
    &ScenarioLine::time,         &ScenarioLine::srcip,       &ScenarioLine::destip,   &ScenarioLine::natsrcip,
    &ScenarioLine::natdestip,    &ScenarioLine::rulename,    &ScenarioLine::destzone, &ScenarioLine::ininterface,
    &ScenarioLine::outinterface, &ScenarioLine::srcport,     &ScenarioLine::destport, &ScenarioLine::natdestport,
    &ScenarioLine::protocol,     &ScenarioLine::action,      &ScenarioLine::description,
};
inline constexpr std::size_t kScenarioLineFieldCount = std::size(kScenarioLineFields);
