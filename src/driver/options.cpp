/*
 * Holds the one table of command-line options and derives everything else from it: the parser, the
 * usage text, the line of other options and the suggestion for a mistyped name. Compile-time
 * checks hold the table to what the usage text and the lookup assume about its order, defaults and
 * names. parseOptions first writes every default. It then walks the arguments left to right and
 * stops at the first word that is not an option, at "--", at an option that asks for help or the
 * version, or at the first fault. A fault's text always ends with the usage text.
 */
#include "driver/options.h"

#include <algorithm>
#include <iterator>

#include "trafficlog/gzip_decoders.h"
#include "deviceconfig/config_review.h"

namespace {

// Only -c and -f have a usage description, so only they appear in the usage text. An entry with
// neither a value nor a flag is answered through its asks status, which ends the parsing at once.
constexpr OptionSpec kOptions[] = {
    {.name = "c", .value = &Options::configPath, .defaultValue = "config.tml", .usage = "Specification a config file.",
     .valueName = "CONFIG", .help = "the device configuration (default config.tml)",
     .completion = ValueCompletion::ConfigFile},
    {.name = "f", .value = &Options::logPath, .usage = "Specification a log file.", .valueName = "LOG",
     .help = "the traffic log: a file, plain or gzip, or - for standard input", .completion = ValueCompletion::AnyFile},
    {.name = "o", .otherName = "output-dir", .value = &Options::outputDir, .valueName = "DIR",
     .help = "the folder the outputs go to (it must exist; default: the current folder)",
     .completion = ValueCompletion::Folder},
    {.name = "j", .otherName = "threads", .value = &Options::threads, .valueName = "N",
     .help = "the number of threads from 1 to 64, or 0 for the processors the run may use, at most 8 "
             "(default: LOG2SCENARIO_THREADS, else 0)"},
    {.name = "any-layout", .flag = &Options::anyLayout,
     .help = "read the layouts other firmware writes: 46 fields and more, quoted fields as one"},
    {.name = "check", .flag = &Options::checkOnly,
     .help = "list every malformed line and the configuration's faults; write nothing"},
    {.name = "skip-bad-lines", .flag = &Options::skipBadLines,
     .help = "pass over malformed lines instead of ending the run"},
    {.name = "json", .flag = &Options::json, .help = "print the outcome as one JSON object"},
    {.name = "q", .otherName = "quiet", .flag = &Options::quiet, .help = "write nothing on standard error"},
    {.name = "h", .otherName = "help", .asks = ParseStatus::Help,
     .help = "the usage text; on a terminal, a line more names the other options"},
    {.name = "version", .asks = ParseStatus::Version, .help = "the program's version"},
};

// Options without a usage description are skipped, so only the two listed ones must be in order,
// and "c" before "f" holds.
constexpr bool usageListsInNameOrder() {
    std::string_view last;
    for (const OptionSpec& option : kOptions) {
        if (option.usage.empty()) continue;
        if (option.name < last) return false;
        last = option.name;
    }
    return true;
}
static_assert(usageListsInNameOrder(), "the usage text lists the options in ascending order of their names");

// A default is shown between double quotes as it stands, which needs it to hold no quote, backslash or
// control character.
constexpr bool defaultsShowAsTheyStand() {
    return std::ranges::none_of(kOptions, [](const OptionSpec& option) {
        return std::ranges::any_of(
            option.defaultValue, [](char c) { return c == '"' || c == '\\' || static_cast<unsigned char>(c) < 0x20; });
    });
}
static_assert(defaultsShowAsTheyStand());

// Every ordered pair is compared, and the second test also compares an option with itself, so no
// name may equal any otherName. Because most otherNames are empty, this also rejects an empty
// name.
constexpr bool namesAreUnique() {
    for (std::size_t i = 0; i < std::size(kOptions); ++i)
        for (std::size_t j = 0; j < std::size(kOptions); ++j) {
            const OptionSpec &a = kOptions[i], &b = kOptions[j];
            if (i != j && (a.name == b.name || (!a.otherName.empty() && a.otherName == b.otherName))) return false;
            if (a.name == b.otherName) return false;
        }
    return true;
}
static_assert(namesAreUnique());

// Either spelling matches, and parseOptions accepts either after one dash or two, so "-json" and
// "--c" are both found.
const OptionSpec* findOption(std::string_view name) {
    const auto found = std::ranges::find_if(
        kOptions, [&](const OptionSpec& option) { return option.name == name || option.otherName == name; });
    return found == std::end(kOptions) ? nullptr : &*found;
}

ParseOutcome syntaxError(std::string_view programName, std::string message) {
    ParseOutcome outcome;
    outcome.status = ParseStatus::SyntaxError;
    outcome.stderrText = message.append("\n").append(usageText(programName));
    return outcome;
}

// What an option that takes no value asks for; `next` is the argument after it, if any.
ParseOutcome askedFor(ParseStatus asks, std::string_view programName, std::string_view next) {
    ParseOutcome outcome;
    outcome.status = asks;
    if (asks == ParseStatus::Help) outcome.stderrText = usageText(programName);
    // Only "--verbose" or "-verbose" right after the option adds buildText's line; any other next
    // argument is left unread.
    if (asks == ParseStatus::Version)
        outcome.stdoutText = next == "--verbose" || next == "-verbose" ? versionText() + buildText() : versionText();
    return outcome;
}

}  // namespace

std::string usageText(std::string_view programName) {
    std::string text = "Usage of ";
    text.append(programName).append(":\n");
    for (const OptionSpec& option : kOptions) {
        if (option.usage.empty()) continue;
        // Each listed option gives a line such as "  -c string", then a tab-indented description
        // followed by its quoted default, e.g. Specification a config file. (default
        // "config.tml").
        text.append("  -").append(option.name).append(" string\n    \t").append(option.usage);
        // The defaults hold nothing that the double quotes would have to escape.
        if (!option.defaultValue.empty()) text.append(" (default \"").append(option.defaultValue).append("\")");
        text.append("\n");
    }
    return text;
}

std::span<const OptionSpec> optionTable() { return kOptions; }

std::string nearestOptionName(std::string_view name) {
    std::string_view best;
    std::size_t bestDistance = 3;  // more changes than two keep little of the name
    auto consider = [&](std::string_view candidate) {
        if (candidate.empty()) return;
        // For example, "thread" has six letters and "threads" begins with it, so it counts as
        // distance 1 and gives "--threads". A typed prefix of one or two letters is judged by
        // keyDistance alone.
        const bool begins = name.size() >= 3 && candidate.starts_with(name);
        const std::size_t distance = begins ? 1 : keyDistance(name, candidate);
        // A change of every letter keeps nothing: "x" is no near "c".
        if (distance < bestDistance && distance < name.size()) {
            best = candidate;
            bestDistance = distance;
        }
    };
    for (const OptionSpec& option : kOptions) {
        consider(option.name);
        consider(option.otherName);
    }
    if (best.empty()) return {};
    return (best.size() == 1 ? "-" : "--") + std::string(best);
}

std::string otherOptionsLine() {
    std::string text = "Other options:";
    for (const OptionSpec& option : kOptions) {
        // The two options described in the usage text and the help option are left out. A value
        // option appears by its short name with its value name, e.g. "-o DIR" and "-j N".
        if (!option.usage.empty() || option.asks == ParseStatus::Help) continue;
        text.append(" ").append(option.name.size() == 1 ? "-" : "--").append(option.name);
        if (!option.valueName.empty()) text.append(" ").append(option.valueName);
        text.append(",");
    }
    // The comma after the last listed option becomes a semicolon before the closing sentence.
    text.back() = ';';
    return text + " the manual page (man log2scenario) and README describe them all.\n";
}

std::string versionText() { return "log2scenario " LOG2SCENARIO_VERSION "\n"; }

std::string buildText() { return "gzip: " + std::string(kGzipDecoder.library()) + "\n"; }

ParseOutcome parseOptions(const std::vector<std::string>& args) {
    const std::string_view programName = args.empty() ? std::string_view{} : std::string_view{args[0]};
    ParseOutcome outcome;
    for (const OptionSpec& option : kOptions)
        if (option.value) outcome.options.*option.value = option.defaultValue;
    // i starts after argument zero. With an empty list it is already past the end, and the min
    // below keeps the copy of ignored words from starting there.
    std::size_t i = 1;
    for (; i < args.size(); ++i) {
        std::string_view arg = args[i];
        // An empty argument, a lone "-" or a word without a dash ends the options; it and the rest are ignored.
        if (arg.size() < 2 || arg[0] != '-') break;
        std::size_t dashes = arg[1] == '-' ? 2 : 1;
        if (dashes == 2 && arg.size() == 2) {  // "--" ends the options and is consumed
            // Stepping past "--" here keeps it out of ignoredWords, which begin at i.
            ++i;
            outcome.options.endedAtDoubleDash = true;
            break;
        }
        std::string_view name = arg.substr(dashes);
        // "---x" leaves the name "-x" and "-=x" leaves "=x", and both are rejected. The '=' search
        // below starts at index 1 because this check ensures the first character is no '='.
        if (name.empty() || name[0] == '-' || name[0] == '=')
            return syntaxError(programName, "bad flag syntax: " + std::string(arg));

        bool hasValue = false;
        std::string_view value;
        // "--c=a.tml" gives the name "c" and the value "a.tml"; "-f=" gives an empty value, which
        // is accepted.
        if (auto eq = name.find('=', 1); eq != std::string_view::npos) {
            value = name.substr(eq + 1);
            name = name.substr(0, eq);
            hasValue = true;
        }

        const OptionSpec* option = findOption(name);
        if (!option) {
            ParseOutcome undefined = syntaxError(programName, "flag provided but not defined: -" + std::string(name));
            undefined.nearestName = nearestOptionName(name);
            return undefined;
        }
        // A repeated flag stays on, and a repeated value option keeps its last value.
        if (option->flag) {
            if (hasValue) return syntaxError(programName, "flag takes no value: -" + std::string(name));
            outcome.options.*option->flag = true;
            continue;
        }
        if (!option->value)
            return askedFor(option->asks, programName, i + 1 < args.size() ? std::string_view{args[i + 1]} : "");
        if (!hasValue) {
            if (i + 1 >= args.size()) return syntaxError(programName, "flag needs an argument: -" + std::string(name));
            // The next argument is taken whatever it is, so "-c -f" sets the configuration's path
            // to "-f".
            value = args[++i];
        }
        (outcome.options.*option->value).assign(value);
    }
    // What ended the options, and everything after it.
    outcome.options.ignoredWords.assign(args.begin() + static_cast<std::ptrdiff_t>(std::min(i, args.size())),
                                        args.end());
    return outcome;
}
