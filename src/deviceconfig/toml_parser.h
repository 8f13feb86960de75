#pragma once

#include <expected>
#include <string_view>

#include "deviceconfig/toml_tree.h"
#include "error.h"

// Arrays and inline tables nested deeper than this are a syntax fault, so that no input can exhaust the
// stack.
inline constexpr int kMaxTomlNesting = 256;

// Reads a whole configuration text into its root table, or gives the first syntax fault in the form
// "Near line N (last key parsed 'K'): D".
std::expected<TomlTable, Error> parseToml(std::string_view text);
