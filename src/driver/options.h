#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

// What the command line gives a run. The defaults are those of the table of options (options.cpp).
struct Options {
    std::string logPath = {};  // -f, the traffic log
    std::string configPath = {};  // -c, the device configuration
    std::string outputDir = {};  // -o, --output-dir: the folder of the outputs; empty: the current folder
    std::string threads = {};  // -j, --threads: empty: LOG2SCENARIO_THREADS, or the processors the run may use
    bool anyLayout = false;     // --any-layout: lines of 46 fields and more, quoted fields read as one
    bool checkOnly = false;     // --check: every malformed line listed, nothing written
    bool skipBadLines = false;  // --skip-bad-lines: malformed lines passed over instead of ending the run
    bool json = false;          // --json: the closing lines as one JSON object
    bool quiet = false;         // -q, --quiet: nothing on standard error
    std::vector<std::string> ignoredWords = {};  // the words after the end of the options, in order
    bool operator==(const Options&) const = default;
    bool endedAtDoubleDash = false;              // "--" ended the options (it is no ignored word)
};

enum class ParseStatus { Run, Help, Version, SyntaxError };

// What a shell completes as an option's value.
enum class ValueCompletion { None, AnyFile, ConfigFile, Folder };

// One option of the command line: a line of the table from which the parser, the usage text, the manual
// page's list and the completions come. It takes a value (`value`), is a switch (`flag`: given means on;
// it takes no value), or asks for something that ends the parsing at once (`asks`).
struct OptionSpec {
    std::string_view name;               // after one dash or two
    std::string_view otherName = {};     // the same option by a longer name ("output-dir" for "o")
    std::string Options::*value = nullptr;
    bool Options::*flag = nullptr;
    ParseStatus asks = ParseStatus::Run;
    std::string_view defaultValue = {};  // shown in the usage text unless empty
    std::string_view usage = {};         // its description in the usage text; empty: not listed there
    std::string_view valueName = {};     // what the value is, for people: LOG, CONFIG, DIR, N
    std::string_view help = {};          // one line for the manual page, README and the completions
    ValueCompletion completion = ValueCompletion::None;  // for a value: what the shells offer
};

// Every option, in the order the manual page lists them.
std::span<const OptionSpec> optionTable();

// What the command line asks for. For Help and SyntaxError, `stderrText` is the whole text for standard
// error; for Version, `stdoutText` the whole text for standard output (with buildText's line after it
// when the next argument is --verbose).
struct ParseOutcome {
    ParseStatus status = ParseStatus::Run;
    Options options;
    std::string stderrText;
    std::string stdoutText;
    std::string nearestName;  // for a name not defined: the defined one nearest to it, with its dashes, or empty
};

// Parses the arguments after argument zero; argument zero names the program in the usage text.
ParseOutcome parseOptions(const std::vector<std::string>& args);

// The usage text: two lines for each option that has a description there (-c and -f), whatever the others.
std::string usageText(std::string_view programName);

// The defined option nearest to `name`, a name that is none, as it is typed ("--any-layout", "-f"); empty
// when none is near: the same letters in another case, a name that begins with at least three of its
// letters, or one at most two changes away that keeps something of it.
std::string nearestOptionName(std::string_view name);

// The line a person at a terminal reads after the usage text: the options it leaves out, and where
// they are described.
std::string otherOptionsLine();

// "log2scenario VERSION" and a line feed.
std::string versionText();

// What `--version --verbose` says after the version: the library that unpacks gzip logs, "gzip: ISA-L
// 2.30.0" or "gzip: zlib 1.2.13", as the build chose it, and a line feed.
std::string buildText();
