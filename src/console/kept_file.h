#pragma once

// Telling a person which file a failed run kept: the complete scenario file stays when only the skip
// report failed, and standard output gives only the failure.

#include <string>
#include <string_view>

// One line, with its line feed, naming the kept scenario file `name` as the summary would have.
std::string explainKeptScenarioFile(std::string_view name);
