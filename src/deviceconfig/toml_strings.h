#pragma once

#include <expected>
#include <string>

#include "deviceconfig/toml_scanner.h"

// What a string is read as: a key (or table name) is a single-line string, so there three quotes read as
// an empty string and a quote; a value may be a multi-line one.
enum class StringUse { Key, Value };

// Reads a string that begins at the scanner (at its first quote) and leaves the scanner behind its
// closing quote. Basic strings resolve their escapes and turn every byte of no valid UTF-8 sequence into
// U+FFFD; literal strings keep their bytes. The error is the description of the fault.
std::expected<std::string, std::string> scanString(TomlScanner& s, StringUse use);
