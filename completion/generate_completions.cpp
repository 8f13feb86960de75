// Writes the shells' completions of log2scenario from its table of options, so that an option added to
// the table is completed everywhere without a line written by hand:
//   generate_completions bash|zsh|fish   the script on standard output
//   generate_completions --check DIR     compares DIR/log2scenario.bash, DIR/_log2scenario and
//                                        DIR/log2scenario.fish with what it would write (status 1 if not)
//   generate_completions --write DIR     writes them there
//   generate_completions names           each option's names, value and help, one option a line, for the
//                                        test that holds README and the manual page to the same table
// A program of the build, linked with the parser's own table, rather than a hidden option of
// log2scenario: the program's options stay those that users have, and the parser knows nothing of shells.

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "driver/options.h"

namespace {

// How a person types the option: one dash before a letter, two before a word.
std::string typed(std::string_view name) { return std::string(name.size() == 1 ? "-" : "--").append(name); }

std::vector<std::string_view> namesOf(const OptionSpec& option) {
    std::vector<std::string_view> names{option.name};
    if (!option.otherName.empty()) names.push_back(option.otherName);
    return names;
}

// Text between single quotes in a shell script.
std::string singleQuoted(std::string_view text) {
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

std::string bash() {
    std::ostringstream out;
    out << "# bash completion for log2scenario: generated from its table of options by generate_completions\n"
           "# (cmake --build --preset debug --target completions); do not edit.\n"
           "_log2scenario() {\n"
           "    local cur prev\n"
           "    cur=${COMP_WORDS[COMP_CWORD]}\n"
           "    prev=${COMP_WORDS[COMP_CWORD-1]}\n"
           "    # One name a line: a name with blanks or other characters stays whole, and -o filenames has\n"
           "    # bash quote it as it is put on the command line.\n"
           "    local IFS=$'\\n'\n"
           "    # -f=LOG: bash splits the word at the sign (COMP_WORDBREAKS), so the option is the word before it.\n"
           "    if [[ $cur == = ]]; then\n"
           "        cur=\n"
           "    elif [[ $prev == = && $COMP_CWORD -ge 2 ]]; then\n"
           "        prev=${COMP_WORDS[COMP_CWORD-2]}\n"
           "    fi\n"
           "    case $prev in\n";
    for (const OptionSpec& option : optionTable()) {
        if (!option.value) continue;
        std::string patterns;
        for (std::string_view name : namesOf(option))
            patterns.append(patterns.empty() ? "" : "|").append("-").append(name).append("|--").append(name);
        out << "        " << patterns << ")\n";
        switch (option.completion) {
            case ValueCompletion::AnyFile:
                out << "            compopt -o filenames 2>/dev/null\n"
                       "            COMPREPLY=($(compgen -f -- \"$cur\"))\n";
                break;
            case ValueCompletion::ConfigFile:
                out << "            compopt -o filenames 2>/dev/null\n"
                       "            COMPREPLY=($(compgen -f -X '!*.tml' -- \"$cur\") $(compgen -f -X '!*.toml' -- \"$cur\")"
                       " $(compgen -d -- \"$cur\"))\n";
                break;
            case ValueCompletion::Folder:
                out << "            compopt -o filenames 2>/dev/null\n"
                       "            COMPREPLY=($(compgen -d -- \"$cur\"))\n";
                break;
            case ValueCompletion::None:
                out << "            COMPREPLY=()\n";
                break;
        }
        out << "            return\n            ;;\n";
    }
    std::string words;
    for (const OptionSpec& option : optionTable())
        for (std::string_view name : namesOf(option)) words.append(words.empty() ? "" : "\\n").append(typed(name));
    out << "    esac\n"
           "    if [[ $cur == -* || -z $cur ]]; then\n"
           "        COMPREPLY=($(compgen -W $'"
        << words
        << "' -- \"$cur\"))\n"
           "    fi\n"
           "}\n"
           "complete -F _log2scenario log2scenario\n";
    return out.str();
}

// A description between the brackets of a zsh _arguments spec.
std::string zshDescription(std::string_view help) {
    std::string text;
    for (char c : help) {
        if (c == '[' || c == ']' || c == ':' || c == '\\') text += '\\';
        text += c;
    }
    return text;
}

std::string zsh() {
    std::ostringstream out;
    out << "#compdef log2scenario\n"
           "# zsh completion for log2scenario: generated from its table of options by generate_completions\n"
           "# (cmake --build --preset debug --target completions); do not edit.\n"
           "_arguments -S";
    for (const OptionSpec& option : optionTable()) {
        for (std::string_view name : namesOf(option)) {
            std::string spec = typed(name).append("[").append(zshDescription(option.help)).append("]");
            if (option.value) {
                spec.append(":").append(option.valueName).append(":");
                switch (option.completion) {
                    case ValueCompletion::AnyFile:
                        spec += "_files";
                        break;
                    case ValueCompletion::ConfigFile:
                        spec += "_files -g \"*.(tml|toml)\"";
                        break;
                    case ValueCompletion::Folder:
                        spec += "_files -/";
                        break;
                    case ValueCompletion::None:
                        spec += " ";
                        break;
                }
            }
            out << " \\\n  " << singleQuoted(spec);
        }
    }
    out << "\n";
    return out.str();
}

std::string fish() {
    std::ostringstream out;
    out << "# fish completion for log2scenario: generated from its table of options by generate_completions\n"
           "# (cmake --build --preset debug --target completions); do not edit.\n"
           "complete -c log2scenario -f\n";
    for (const OptionSpec& option : optionTable()) {
        out << "complete -c log2scenario";
        for (std::string_view name : namesOf(option)) out << (name.size() == 1 ? " -s " : " -l ") << name;
        if (option.value) {
            switch (option.completion) {
                case ValueCompletion::AnyFile:
                    out << " -r -F";
                    break;
                case ValueCompletion::ConfigFile:
                    // Folders and the configurations in them, as bash offers them; fish's
                    // __fish_complete_suffix offers every file, the suffix only sorted first.
                    out << " -x -k -a '(__fish_complete_directories; "
                           "for f in (commandline -ct)*.tml (commandline -ct)*.toml; echo $f; end)'";
                    break;
                case ValueCompletion::Folder:
                    out << " -x -a '(__fish_complete_directories)'";
                    break;
                case ValueCompletion::None:
                    out << " -x";
                    break;
            }
        }
        out << " -d " << singleQuoted(option.help) << "\n";
    }
    return out.str();
}

std::string names() {
    std::string out;
    for (const OptionSpec& option : optionTable()) {
        for (std::string_view name : namesOf(option)) out += typed(name) + " ";
        out.append("\t").append(option.valueName).append("\t").append(option.help).append("\n");
    }
    return out;
}

struct Script {
    std::string_view shell, file;
    std::string (*make)();
};
constexpr Script kScripts[] = {
    {"bash", "log2scenario.bash", bash}, {"zsh", "_log2scenario", zsh}, {"fish", "log2scenario.fish", fish}};

std::string fileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return in ? text.str() : std::string();
}

}  // namespace

int main(int argc, char** argv) {
    const std::string_view what = argc > 1 ? argv[1] : "";
    for (const Script& script : kScripts) {
        if (what == script.shell) {
            std::cout << script.make();
            return 0;
        }
    }
    if (what == "names") {
        std::cout << names();
        return 0;
    }
    if ((what == "--check" || what == "--write") && argc == 3) {
        int status = 0;
        for (const Script& script : kScripts) {
            const std::string path = std::string(argv[2]).append("/").append(script.file);
            if (what == "--write") {
                std::ofstream(path, std::ios::binary) << script.make();
            } else if (fileText(path) != script.make()) {
                std::cerr << path << " is not what the table of options gives: cmake --build --preset debug "
                             "--target completions writes it anew\n";
                status = 1;
            }
        }
        return status;
    }
    std::cerr << "usage: generate_completions bash|zsh|fish|names|--check DIR|--write DIR\n";
    return 2;
}
