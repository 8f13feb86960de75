// The option parser on any argument list: the input is cut at NUL bytes into the words of a command
// line, the first being argument zero. Checks what reaches which stream and with which outcome.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "driver/options.h"
#include "driver/run_environment.h"
#include "split_text.h"

namespace {

[[noreturn]] void fail(const char* what, const std::vector<std::string>& args) {
    std::fprintf(stderr, "options: %s\narguments:", what);
    for (const std::string& a : args) std::fprintf(stderr, " [%.*s]", static_cast<int>(a.size()), a.data());
    std::fprintf(stderr, "\n");
    std::abort();
}

// Everything but the ignored words, which words added after the end of the options lengthen.
bool sameOutcome(const ParseOutcome& a, const ParseOutcome& b) {
    Options first = a.options, second = b.options;
    // Where the options end, and the words after, are what further arguments may change.
    first.ignoredWords.clear();
    second.ignoredWords.clear();
    first.endedAtDoubleDash = second.endedAtDoubleDash = false;
    return a.status == b.status && a.stderrText == b.stderrText && a.stdoutText == b.stdoutText && first == second;
}

// A whole number from 1 to kMostThreads in decimal digits alone, worked out the simplest way.
std::optional<std::size_t> countIn(std::string_view text) {
    if (text.empty() || !std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
    const std::string_view digits = text.substr(std::min(text.find_first_not_of('0'), text.size()));
    if (digits.empty() || digits.size() > 2 || text.size() > 3) return std::nullopt;
    const std::size_t value = std::stoul(std::string(digits));
    return value <= kMostThreads ? std::optional<std::size_t>(value) : std::nullopt;
}

// The thread count of a run from its -j value and LOG2SCENARIO_THREADS (here the last argument, as any
// text can be), as the run works it out: -j, when given, is a count or a fault of the command line; the
// variable counts only when it asks for a count; else the processors, at most the default limit.
void checkThreadCount(const Options& options, const std::vector<std::string>& args, std::size_t processors) {
    const std::string& option = options.threads;
    const std::optional<std::string> variable =
        args.size() > 1 ? std::optional<std::string>(args.back()) : std::nullopt;
    if (!option.empty() && !countIn(option)) {
        if (threadsAskedFor(option)) fail("-j takes a value that is no count", args);
        const std::string fault = threadsOptionFault(option, args[0]);
        if (!fault.starts_with("invalid value \"" + option + "\" for flag -j: ") || !fault.ends_with(usageText(args[0])))
            fail("an invalid -j value is not told as a fault of the command line", args);
        return;
    }
    const platform::ProcessLimits limits{.processors = processors, .addressSpaceBytes = {}, .memoryBytes = {}};
    const std::size_t threads = runSettingsFor(option, variable, limits).threads;
    std::size_t wanted = std::clamp<std::size_t>(processors, 1, kDefaultThreadLimit);
    if (variable && countIn(*variable)) wanted = *countIn(*variable);
    if (!option.empty()) wanted = *countIn(option);
    if (threads != wanted) fail("the thread count is not the one -j, the variable or the processors ask for", args);
}

// A value the parser hands on must be a whole argument or what follows the first "=" of one.
bool comesFromArguments(const std::string& value, const std::vector<std::string>& args) {
    for (std::size_t i = 1; i < args.size(); ++i) {
        if (args[i] == value) return true;
        if (auto eq = args[i].find('='); eq != std::string::npos && std::string_view(args[i]).substr(eq + 1) == value)
            return true;
    }
    return false;
}

// The option of the table that `name` names, by either of its names; none for an undefined one.
const OptionSpec* optionNamed(std::string_view name) {
    for (const OptionSpec& option : optionTable())
        if (option.name == name || (!option.otherName.empty() && option.otherName == name)) return &option;
    return nullptr;
}

void checkSyntaxMessage(const std::string& message, const std::vector<std::string>& args) {
    auto isArgument = [&](std::string_view text) {
        return std::find(args.begin() + 1, args.end(), text) != args.end();
    };
    auto givenWithValue = [&](std::string_view name) {
        for (std::size_t i = 1; i < args.size(); ++i)
            for (std::string_view dashes : {"-", "--"})
                if (args[i].starts_with(std::string(dashes) + std::string(name) + "=")) return true;
        return false;
    };
    if (message.starts_with("bad flag syntax: ")) {
        std::string_view arg = std::string_view(message).substr(17);
        if (!isArgument(arg)) fail("bad flag syntax names no argument", args);
        if (!arg.starts_with("---") && !arg.starts_with("-=") && !arg.starts_with("--="))
            fail("bad flag syntax for an argument of good syntax", args);
    } else if (message.starts_with("flag provided but not defined: -")) {
        std::string_view name = std::string_view(message).substr(32);
        if (name.empty() || optionNamed(name) || name.find('=') != std::string_view::npos)
            fail("undefined flag message for a defined or empty name", args);
        if (!isArgument("-" + std::string(name)) && !isArgument("--" + std::string(name)) && !givenWithValue(name))
            fail("undefined flag message names no argument", args);
    } else if (message.starts_with("flag needs an argument: -")) {
        const std::string name = message.substr(25);
        const OptionSpec* option = optionNamed(name);
        if (!option || !option->value) fail("needs an argument for an option that takes none", args);
        if (args.back() != "-" + name && args.back() != "--" + name) fail("needs an argument, but not last", args);
    } else if (message.starts_with("flag takes no value: -")) {
        const std::string name = message.substr(22);
        const OptionSpec* option = optionNamed(name);
        if (!option || !option->flag) fail("takes no value for an option that is no switch", args);
        if (!givenWithValue(name)) fail("takes no value, but none was given", args);
    } else {
        fail("unknown syntax error message", args);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> args;
    for (std::string_view part : splitAt(input, '\0')) args.emplace_back(part);

    const ParseOutcome outcome = parseOptions(args);
    const std::string usage = usageText(args[0]);
    switch (outcome.status) {
        case ParseStatus::Help:
            if (outcome.stderrText != usage) fail("help gives more or less than the usage text", args);
            break;
        case ParseStatus::Version:
            // --version --verbose adds the line of the gzip library.
            if ((outcome.stdoutText != versionText() && outcome.stdoutText != versionText() + buildText()) ||
                !outcome.stderrText.empty())
                fail("the version request gives more or less than the version", args);
            break;
        case ParseStatus::SyntaxError: {
            const std::string& text = outcome.stderrText;
            if (!text.ends_with(usage) || text.size() <= usage.size()) fail("syntax error without usage text", args);
            std::string message = text.substr(0, text.size() - usage.size());
            if (!message.ends_with('\n')) fail("syntax error message not ended by one line feed", args);
            message.pop_back();
            checkSyntaxMessage(message, args);
            break;
        }
        case ParseStatus::Run:
            if (!outcome.stderrText.empty()) fail("a run writes on standard error", args);
            if (const auto& ignored = outcome.options.ignoredWords;
                ignored.size() >= args.size() || !std::equal(ignored.rbegin(), ignored.rend(), args.rbegin()))
                fail("the ignored words are not the last arguments", args);
            if (!outcome.options.logPath.empty() && !comesFromArguments(outcome.options.logPath, args))
                fail("log path taken from nowhere", args);
            if (outcome.options.configPath != "config.tml" && !comesFromArguments(outcome.options.configPath, args))
                fail("configuration path taken from nowhere", args);
            checkThreadCount(outcome.options, args, size % (kMostThreads + 2));
            break;
    }

    // Parsing stops at help, at an error and at the end of the options: what follows changes nothing,
    // except a value for an option that was the last argument.
    std::vector<std::string> longer = args;
    longer.insert(longer.end(), {"--", "-x", "-h", "-f"});
    const bool waitsForValue =
        outcome.status == ParseStatus::SyntaxError && outcome.stderrText.starts_with("flag needs an argument: ");
    if (!waitsForValue && !sameOutcome(parseOptions(longer), outcome))
        fail("arguments after the end changed the outcome", args);
    return 0;
}
