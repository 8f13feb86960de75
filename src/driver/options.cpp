#include "driver/options.h"

namespace {

bool isHelpName(std::string_view name) { return name == "h" || name == "help"; }

ParseOutcome syntaxError(std::string_view programName, std::string message) {
    return {ParseStatus::SyntaxError, {}, message.append("\n").append(usageText(programName))};
}

}  // namespace

std::string usageText(std::string_view programName) {
    std::string text = "Usage of ";
    text.append(programName).append(":\n");
    text.append("  -c string\n    \tSpecification a config file. (default \"config.tml\")\n");
    text.append("  -f string\n    \tSpecification a log file.\n");
    return text;
}

ParseOutcome parseOptions(const std::vector<std::string>& args) {
    const std::string_view programName = args.empty() ? std::string_view{} : std::string_view{args[0]};
    ParseOutcome outcome;
    for (std::size_t i = 1; i < args.size(); ++i) {
        std::string_view arg = args[i];
        // An empty argument, a lone "-" or a word without a dash ends the options; it and the rest are ignored.
        if (arg.size() < 2 || arg[0] != '-') {
            outcome.options.ignoredWords.assign(args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
            break;
        }
        std::size_t dashes = arg[1] == '-' ? 2 : 1;
        if (dashes == 2 && arg.size() == 2) {  // "--" ends the options and is consumed
            outcome.options.ignoredWords.assign(args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end());
            break;
        }
        std::string_view name = arg.substr(dashes);
        if (name.empty() || name[0] == '-' || name[0] == '=')
            return syntaxError(programName, "bad flag syntax: " + std::string(arg));

        bool hasValue = false;
        std::string_view value;
        if (auto eq = name.find('=', 1); eq != std::string_view::npos) {
            value = name.substr(eq + 1);
            name = name.substr(0, eq);
            hasValue = true;
        }

        std::string* target = nullptr;
        if (name == "c")
            target = &outcome.options.configPath;
        else if (name == "f")
            target = &outcome.options.logPath;
        else if (isHelpName(name))
            return {ParseStatus::Help, {}, usageText(programName)};
        else
            return syntaxError(programName, "flag provided but not defined: -" + std::string(name));

        if (!hasValue) {
            if (i + 1 >= args.size()) return syntaxError(programName, "flag needs an argument: -" + std::string(name));
            value = args[++i];
        }
        target->assign(value);
    }
    return outcome;
}
