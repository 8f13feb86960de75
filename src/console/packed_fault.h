#pragma once

// Telling a person where a gzip log is cut short or damaged, and how the log is named on the console.

#include <string>
#include <string_view>

#include "scenario/conversion.h"

// The log as a person knows it: "standard input" for "-", else the name as given.
std::string logNameOnConsole(std::string_view logName);

// One line with its line feed: at which byte of the file, after which line of the unpacked log.
std::string explainPackedFault(std::string_view logName, const PackedDataFailure& failure);
