#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Whether a field of the scenario file is written between double quotes: the plain statement of the rule,
// which checks the writers below in the fuzz target; the writers decide on their own.
bool csvNeedsQuotes(std::string_view field);

// The most bytes a field of `size` bytes can take once encoded.
constexpr std::size_t csvEncodedBound(std::size_t size) { return 2 * size + 2; }

// Encode into memory that has room for csvEncodedBound bytes; each gives the end of what it wrote.
char* writeCsvField(char* out, std::string_view field);
char* writeCsvJoinedField(char* out, std::string_view first, std::string_view middle, std::string_view last);

// The same for texts known to hold no comma, double quote, carriage return or line feed (texts of a traffic
// line without quotes or carriage returns): only how the field begins can call for quotes.
char* writeCsvPlainField(char* out, std::string_view field);
char* writeCsvPlainJoinedField(char* out, std::string_view first, std::string_view middle, std::string_view last);

// Appends one field, quoted and with inner double quotes doubled when it needs quotes.
void appendCsvField(std::string& out, std::string_view field);

// Appends the field made of `first`, `middle` and `last` joined, without building it first.
void appendCsvJoinedField(std::string& out, std::string_view first, std::string_view middle, std::string_view last);
