#pragma once

#include <cstddef>
#include <expected>
#include <string_view>

#include "deviceconfig/toml_fault.h"
#include "deviceconfig/toml_tree.h"

// Arrays and inline tables nested deeper than this are a syntax fault, so that no input can exhaust the
// stack.
inline constexpr int kMaxTomlNesting = 256;

// Reads a whole configuration text into its root table, or gives the first syntax fault with its place;
// syntaxFaultText makes its message.
std::expected<TomlTable, TomlSyntaxFault> parseToml(std::string_view text);
