#pragma once

#include <cstddef>
#include <expected>
#include <string_view>

#include "deviceconfig/toml_tree.h"
#include "base/error.h"

// Arrays and inline tables nested deeper than this are a syntax fault, so that no input can exhaust the
// stack.
inline constexpr int kMaxTomlNesting = 256;

// Reads a whole configuration text into its root table, or gives the first syntax fault in the form
// "Near line N (last key parsed 'K'): D".
std::expected<TomlTable, Error> parseToml(std::string_view text);

// A syntax fault and the byte offset where it really is: the faulty character, the opening quote of a
// string without end, the key or header given twice. The message's line may name an earlier line.
struct TomlSyntaxFault {
    Error error;
    std::size_t offset = 0;
};

// parseToml, with the place of a fault.
std::expected<TomlTable, TomlSyntaxFault> parseTomlLocated(std::string_view text);
