#pragma once

// Messages for a person at a terminal, on standard error only. Whatever reads the program's streams
// through pipes or files sees none of it.

#include <cstddef>
#include <new>
#include <optional>
#include <string_view>

// Overrides the detection: "on" writes the messages whatever standard error is, "off" never writes
// them; unset or any other value leaves it to the detection.
inline constexpr std::string_view kConsoleVariable = "LOG2SCENARIO_CONSOLE";

// Width assumed when the terminal does not tell its own.
inline constexpr std::size_t kDefaultConsoleWidth = 80;

struct Console {
    bool on = false;
    std::size_t width = kDefaultConsoleWidth;  // columns a line may fill
    bool rewritesLines = true;                 // a line can be rewritten in place: not a dumb terminal
};

// Decides from the variable's value, whether standard error is a terminal and its width (0: unknown).
Console consoleSettings(std::optional<std::string_view> variable, bool stderrIsConsole, std::size_t terminalWidth);

// Whether a terminal of the type `term` (the TERM variable) can rewrite a line in place.
bool rewritesLines(std::optional<std::string_view> term);

// Asks the system, once for the run.
Console detectConsole();

// Writes the text on standard error when the console is on.
void tell(const Console& console, std::string_view text);

// Writes the text that `make` gives when the console is on; the text is made only then. One that cannot
// be made for want of memory is left out: it is for a person only, and the run ends as it would without.
template <typename MakeText>
void tellIfMemoryAllows(const Console& console, MakeText make) {
    if (!console.on) return;
    try {
        tell(console, make());
    } catch (const std::bad_alloc&) {
    }
}
