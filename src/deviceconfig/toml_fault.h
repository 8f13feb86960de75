#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// A syntax fault of a configuration file, as the parser found it.
struct TomlSyntaxFault {
    int line = 0;             // the line of the last key, header or top-level comment taken in
    std::string keyPath;      // the dotted path of the last key read, empty before the first
    std::string description;  // what is wrong
    // The byte where the fault really is: the faulty character, the opening quote of a string without
    // end, the key or header given twice. `line` may name an earlier line.
    std::size_t offset = 0;
    bool unclosedString = false;  // `offset` is the opening quote of a string that never ends
};

// The one form of every syntax fault on standard output: "Near line N (last key parsed 'K'): D".
std::string syntaxFaultText(const TomlSyntaxFault& fault);

// %q for one character: 'c', with \' and \\ escaped and unprintable characters written as escapes
// (\n, \r, \x00, \ufeff, ...). Code 0 stands for the end of the file as well as for a NUL byte.
std::string quoteChar(char32_t code);

// %q for a text: "t", with \" and \\ escaped, unprintable characters written as escapes and bytes that
// belong to no valid UTF-8 sequence written as \xNN.
std::string quoteText(std::string_view text);
