#pragma once

#include <string>
#include <string_view>
#include <vector>

// What the command line gives a run. The defaults are those of the table of options (options.cpp).
struct Options {
    std::string logPath;                    // -f, the traffic log
    std::string configPath;                 // -c, the device configuration
    std::vector<std::string> ignoredWords;  // the words after the end of the options, in order
};

enum class ParseStatus { Run, Help, Version, SyntaxError };

// What the command line asks for. For Help and SyntaxError, `stderrText` is the whole text for standard
// error; for Version, `stdoutText` the whole text for standard output.
struct ParseOutcome {
    ParseStatus status = ParseStatus::Run;
    Options options;
    std::string stderrText;
    std::string stdoutText;
};

// Parses the arguments after argument zero; argument zero names the program in the usage text.
ParseOutcome parseOptions(const std::vector<std::string>& args);

// The usage text: two lines for each option that takes a value.
std::string usageText(std::string_view programName);

// "log2scenario VERSION" and a line feed.
std::string versionText();
