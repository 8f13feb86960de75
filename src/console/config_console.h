#pragma once

// What a person is told about the configuration file: a short report when it loads, and where the fault
// really is when it does not. Both are made from the run's one load of the file.

#include <cstddef>
#include <string>
#include <string_view>

#include "deviceconfig/device_config.h"

// The interfaces found and the notes on a file that loaded.
std::string reportConfig(std::string_view path, const LoadedConfig& loaded, std::size_t width);

// The lines that explain a fault of syntax or of filling: the true place, the line with a marker under
// it, and for a text in the wrong encoding the cause. For a file too large for a configuration, that
// -f and -c may be swapped. Empty for another file that could not be read or memory that ran out, since
// the run's own message says all there is.
std::string explainConfigFault(std::string_view path, const ConfigFault& fault, std::size_t width);

// The line (from 1, by line feeds) and column (from 1, by characters) of a byte of the text.
struct TextPlace {
    int line = 1;
    std::size_t column = 1;
};
TextPlace placeOf(std::string_view text, std::size_t offset);

