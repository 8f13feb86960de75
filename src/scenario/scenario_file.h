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
    std::string timestamp;  // the run's local time, YYYYMMDDhhmmss; it names both output files
    std::string scenarioFileName;
    OutputFile out;
};

std::string scenarioFileNameFor(std::string_view t);

// Reads the clock, creates the file and buffers the header line.
std::expected<ScenarioFile, Error> openScenarioFile();

// Encodes one 21-field row of the record for the destination firewall address `destinationFirewall`.
void appendScenarioRow(std::string& out, const ScenarioLine& record, const CarriedState& state,
                       std::string_view destinationFirewall);
