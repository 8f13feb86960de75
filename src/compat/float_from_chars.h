// Forced into the build (cmake/StandardLibrary.cmake) only where the standard library lacks
// std::from_chars for double (libc++ 16). Builds with GCC's libstdc++ use the standard library's.
// Callers hand over text already checked to be a decimal float, so strtod in the "C" locale (the
// program never changes it) reads it the same way.
#pragma once

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <string>

namespace std {

inline from_chars_result from_chars(const char* first, const char* last, double& value,
                                    chars_format = chars_format::general) {
    const string text(first, last);
    char* end = nullptr;
    errno = 0;
    const double parsed = strtod(text.c_str(), &end);
    if (end == text.c_str()) return {first, errc::invalid_argument};
    const char* stop = first + (end - text.c_str());
    if (errno == ERANGE) return {stop, errc::result_out_of_range};
    value = parsed;
    return {stop, errc{}};
}

}  // namespace std
