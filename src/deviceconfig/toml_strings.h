#pragma once

#include <expected>
#include <string>

#include "deviceconfig/toml_scanner.h"

// Reads a string that begins at the scanner (at its first quote) and leaves the scanner behind its
// closing quote. Basic strings resolve their escapes and turn every byte of no valid UTF-8 sequence into
// U+FFFD; literal strings keep their bytes. With `multiline` false, three quotes read as an empty string
// and a quote, as keys need. The error is the description of the fault.
std::expected<std::string, std::string> scanString(TomlScanner& s, bool multiline);
