#pragma once

// Whether the console window closes with the process, as one opened by a double-click does.

#include <cstdint>

namespace platform {

// What the process sees of its console and its start at the end of a run.
struct ConsoleView {
    std::uint32_t processesOnConsole = 0;  // this one included; 0 without a console
    bool startedByExplorer = false;        // a double-click, a shortcut or the Run box
    bool stdinIsConsole = false;
    bool stdoutIsConsole = false;
    bool stderrIsConsole = false;
};

// True when Explorer started the process alone on a console of its own with every standard stream on
// it: the window was made for the program, closes when it ends, and only a person reads it. A shell
// (cmd, PowerShell) shares its console, a script redirects a stream, and a scheduled task, a service or
// a terminal outside Windows (Wine) starts the program without Explorer, where nobody would press Enter
// or the terminal stays open anyway.
bool consoleClosesWithProcess(const ConsoleView& view);

}  // namespace platform
