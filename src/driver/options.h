#pragma once

#include <string>
#include <string_view>
#include <vector>

// The two options of the program.
struct Options {
    std::string logPath;                    // -f, the traffic log
    std::string configPath = "config.tml";  // -c, the device configuration
    std::vector<std::string> ignoredWords;  // the words after the options, which the run does not use
};

enum class ParseStatus { Run, Help, SyntaxError };

// What the command line asks for. For Help and SyntaxError, `stderrText` is the whole text for standard error.
struct ParseOutcome {
    ParseStatus status = ParseStatus::Run;
    Options options;
    std::string stderrText;
};

// Parses the arguments after argument zero; argument zero names the program in the usage text.
ParseOutcome parseOptions(const std::vector<std::string>& args);

// The five-line usage text.
std::string usageText(std::string_view programName);
