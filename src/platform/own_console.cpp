/*
 * True only for a lone process Explorer started, with all three standard streams on its console.
 */
#include "platform/own_console.h"

namespace platform {

bool consoleClosesWithProcess(const ConsoleView& view) {
    return view.processesOnConsole == 1 && view.startedByExplorer && view.stdinIsConsole && view.stdoutIsConsole &&
           view.stderrIsConsole;
}

}  // namespace platform
