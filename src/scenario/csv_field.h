#pragma once

#include <string>
#include <string_view>

// Whether a field of the scenario file is written between double quotes.
bool csvNeedsQuotes(std::string_view field);

// Appends one field, quoted and with inner double quotes doubled when it needs quotes.
void appendCsvField(std::string& out, std::string_view field);

// Appends the field made of `first`, `middle` and `last` joined, without building it first.
void appendCsvJoinedField(std::string& out, std::string_view first, std::string_view middle, std::string_view last);
