#pragma once

// What a person is told about the configuration file: a short report when it loads, and where the fault
// really is when it does not.

#include <cstddef>
#include <string>
#include <string_view>

#include "deviceconfig/device_config.h"
#include "deviceconfig/toml_parser.h"

struct ConfigConsole {
    std::string report;            // when the file loads: the interfaces found and the notes
    std::string faultText;         // when it does not: the error the run ends with
    std::string faultExplanation;  // and the lines that explain it
};

// Reads and loads the file at `path` as the run will; nothing when it cannot be read, since the run's own
// message says all there is.
ConfigConsole examineConfig(std::string_view path, std::size_t width);

// The line (from 1, by line feeds) and column (from 1, by characters) of a byte of the text.
struct TextPlace {
    int line = 1;
    std::size_t column = 1;
};
TextPlace placeOf(std::string_view text, std::size_t offset);

// The lines for a syntax fault, a fault of filling and a loaded file.
std::string explainSyntaxFault(std::string_view path, std::string_view text, const TomlSyntaxFault& fault,
                               std::size_t width);
std::string explainFillFault(std::string_view path, std::string_view text, const FillFault& fault, std::size_t width);
std::string reportConfig(std::string_view path, const DeviceConfig& config, const ConfigSources& sources,
                         std::size_t width);

// The value written behind the key that begins at `keyOffset`, as it stands in the text, for a value of
// one line (a number, a boolean, a date-time); empty when there is none such.
std::string_view valueTextAfterKey(std::string_view text, std::size_t keyOffset);
