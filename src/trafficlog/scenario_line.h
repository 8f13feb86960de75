#pragma once

#include <cstddef>
#include <iterator>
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

// Where a field of the record comes from: its position among the fields of the log line, or none for a
// field that the normalisation makes.
inline constexpr std::size_t kMadeField = static_cast<std::size_t>(-1);

struct ScenarioLineField {
    std::string_view ScenarioLine::*member;
    std::size_t logPosition;
};

// The fields of a record in their declared order, for code that treats them alike. A new field of the log
// is one member above and one line here.
inline constexpr ScenarioLineField kScenarioLineFields[] = {
    {&ScenarioLine::time, 6},      {&ScenarioLine::srcip, 7},        {&ScenarioLine::destip, 8},
    {&ScenarioLine::natsrcip, 9},  {&ScenarioLine::natdestip, 10},   {&ScenarioLine::rulename, 11},
    {&ScenarioLine::destzone, 17}, {&ScenarioLine::ininterface, 18}, {&ScenarioLine::outinterface, 19},
    {&ScenarioLine::srcport, 24},  {&ScenarioLine::destport, 25},    {&ScenarioLine::natdestport, 27},
    {&ScenarioLine::protocol, 29}, {&ScenarioLine::action, 30},      {&ScenarioLine::description, kMadeField},
};
inline constexpr std::size_t kScenarioLineFieldCount = std::size(kScenarioLineFields);
