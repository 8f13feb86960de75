/*
 * Decides whether messages go to standard error, and how wide a line may be, from the override
 * variable, whether standard error is a terminal and the terminal's width. consoleSettings and
 * rewritesLines take their inputs as values and never ask the system. detectConsole gathers those
 * inputs once and passes them through both.
 */
#include "console/console.h"

#include <string>

#include "platform/platform.h"

Console consoleSettings(std::optional<std::string_view> variable, bool stderrIsConsole, std::size_t terminalWidth) {
    bool on = stderrIsConsole;
    // An unset variable compares unequal to both values, so the detection stands: unset and a
    // terminal gives on.
    if (variable == "on") on = true;
    if (variable == "off") on = false;
    return Console{on, terminalWidth > 0 ? terminalWidth : kDefaultConsoleWidth};
}

// An unset TERM also counts as a terminal that can rewrite a line.
bool rewritesLines(std::optional<std::string_view> term) { return term != "dumb"; }

Console detectConsole() {
    const std::optional<std::string> variable = platform::environmentValue(kConsoleVariable);
    const bool terminal = platform::stderrIsConsole();
    Console console = consoleSettings(variable, terminal, terminal ? platform::consoleWidth() : 0);
    console.rewritesLines = rewritesLines(platform::environmentValue("TERM"));
    return console;
}

void tell(const Console& console, std::string_view text) {
    if (console.on && !text.empty()) platform::writeStderr(text);
}
