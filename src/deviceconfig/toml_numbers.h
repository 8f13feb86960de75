#pragma once

#include <expected>
#include <string>

#include "deviceconfig/toml_scanner.h"
#include "deviceconfig/toml_tree.h"

// Reads an integer, a float or a date-time that begins at the scanner with a digit or a sign, and checks
// it. The error is the description of the fault.
std::expected<TomlValue, std::string> scanNumberOrDatetime(TomlScanner& s);
