// Answers the end-to-end runner's questions about the system it runs on:
//   platform_probe open PATH    the system's description of the failure of opening PATH for reading
//   platform_probe read PATH    ... of the first read of PATH
//   platform_probe create PATH  ... of creating PATH as an output file
//   platform_probe rename PATH  ... of giving a new file the name PATH
//                               (status 1 and nothing printed when the operation succeeds)
//   platform_probe cwd          the current folder as the system shows it
//   platform_probe argv0        argument zero as the program sees it (a Windows program started
//                               through an emulator sees another name than the one passed)
//   platform_probe console      "console" or "not a console": what the program detects for standard error
//   platform_probe erase        "erases with ESC[K" or "erases with nothing": what the rest of a row is erased
//                               with on the terminal behind standard error
// The descriptions come from the system directly, not from the program's platform layer, which they check.

#include <string>

#include "platform/platform.h"
#include "system_failure.h"

int main(int argc, char** argv) {
    platform::initProcess();
    auto args = platform::argumentList(argc, argv);
    if (args.size() == 2 && args[1] == "argv0") {
        platform::writeStdout(args[0]);
        return 0;
    }
    if (args.size() == 2 && args[1] == "console") {
        platform::writeStdout(platform::stderrIsConsole() ? "console" : "not a console");
        return 0;
    }
    if (args.size() == 2 && args[1] == "erase") {
        platform::writeStdout(platform::eraseToRowEnd() == "\x1b[K" ? "erases with ESC[K" : "erases with nothing");
        return 0;
    }
    if (args.size() == 2 && args[1] == "cwd") {
        platform::writeStdout(currentFolder());
        return 0;
    }
    if (args.size() != 3) return 2;
    auto failure = systemFailure(args[1], args[2]);
    if (!failure) return 1;
    platform::writeStdout(*failure);
    return 0;
}
