// std::from_chars for double where the standard library has it, and a stand-in over strtod where it
// lacks it (libc++ 16): the build says which (LOG2SCENARIO_FLOAT_FROM_CHARS, cmake/StandardLibrary.cmake).
// Callers hand over text already checked to be a decimal float, so strtod in the "C" locale (the program
// never changes it) reads it the same way. The stand-in is the program's own function, not an overload
// added to namespace std.
#pragma once

#include <charconv>

#ifndef LOG2SCENARIO_FLOAT_FROM_CHARS
#define LOG2SCENARIO_FLOAT_FROM_CHARS 1
#endif

#if !LOG2SCENARIO_FLOAT_FROM_CHARS
#include <cerrno>
#include <cstdlib>
#include <string>
#endif

namespace compat {

inline std::from_chars_result doubleFromChars(const char* first, const char* last, double& value) {
#if LOG2SCENARIO_FLOAT_FROM_CHARS
    return std::from_chars(first, last, value);
#else
    const std::string text(first, last);
    char* end = nullptr;
    errno = 0;
    const double parsed = std::strtod(text.c_str(), &end);
    if (end == text.c_str()) return {first, std::errc::invalid_argument};
    const char* stop = first + (end - text.c_str());
    if (errno == ERANGE) return {stop, std::errc::result_out_of_range};
    value = parsed;
    return {stop, std::errc{}};
#endif
}

}  // namespace compat
