#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "error.h"
#include "scenario/interface_scan.h"
#include "scenario/output_file.h"
#include "trafficlog/scenario_line.h"

// The scenario file of one run, named after the run's timestamp `t`.
struct ScenarioFile {
    std::string t;
    std::string scenarioFileName;
    OutputFile out;
};

std::string scenarioFileNameFor(std::string_view t);

// Reads the clock, creates the file and buffers the header line.
std::expected<ScenarioFile, Error> openScenarioFile();

// Encodes one 21-field row of the record for the destination firewall address `dfwMulti`.
void appendScenarioRow(std::string& out, const ScenarioLine& value, const CarriedState& state,
                       std::string_view dfwMulti);
