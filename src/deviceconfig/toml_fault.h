#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

// The one form of every syntax fault of a configuration file.
Error syntaxFault(int line, std::string_view keyPath, std::string_view description);

// %q for one character: 'c', with \' and \\ escaped and unprintable characters written as escapes
// (\n, \r, \x00, \ufeff, ...). Code 0 stands for the end of the file as well as for a NUL byte.
std::string quoteChar(char32_t code);

// %q for a text: "t", with \" and \\ escaped, unprintable characters written as escapes and bytes that
// belong to no valid UTF-8 sequence written as \xNN.
std::string quoteText(std::string_view text);
