// Prints the system's description of the error that an operation on a path gives, so that end-to-end
// cases can expect the texts of the system they run on.
//   platform_probe open PATH    the failure of opening PATH for reading
//   platform_probe read PATH    the failure of the first read of PATH
//   platform_probe argv0        argument zero as this program sees it (a Windows program started
//                               through an emulator sees another name than the one passed)
//   platform_probe console      "console" or "not a console": what the program detects for standard error

#include <string>

#include "platform/platform.h"

namespace {

int report(const Error& err, std::string_view op, std::string_view path) {
    std::string prefix = std::string(op) + " " + std::string(path) + ": ";
    std::string_view text = err.text;
    if (text.starts_with(prefix)) text.remove_prefix(prefix.size());
    platform::writeStdout(text);
    return 0;
}

}  // namespace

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
    if (args.size() != 3) return 2;
    const std::string& op = args[1];
    const std::string& path = args[2];
    if (op == "open" || op == "read") {
        auto file = platform::openForReading(path);
        if (!file) return op == "open" ? report(file.error(), "open", path) : 1;
        char byte;
        auto got = platform::readSome(*file, &byte, 1);
        (void)platform::closeFile(*file);
        if (!got && op == "read") return report(got.error(), "read", path);
        return 1;
    }
    return 2;
}
