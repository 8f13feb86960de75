#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "base/error.h"
#include "scenario/interface_scan.h"
#include "scenario/output_file.h"
#include "trafficlog/scenario_line.h"

// The name of the scenario file of the run whose timestamp is `t` (local time, YYYYMMDDhhmmss).
std::string scenarioFileNameFor(std::string_view t);

// The header line: the names of the columns, joined by commas, and a line feed. The rows have one field
// more, which has no name.
std::string scenarioHeaderLine();

// Creates the scenario file under its temporary name in `folder` (empty: the current folder) and buffers
// the header line.
std::expected<OutputFile, Error> createScenarioFile(
    std::string_view folder = {}, platform::TemporaryForm form = platform::TemporaryForm::UnnamedWherePossible);

// Encodes one row (a field for each column) of the record for the destination firewall address `destinationFirewall`.
void appendScenarioRow(std::string& out, const ScenarioLine& record, const CarriedState& state,
                       std::string_view destinationFirewall);
