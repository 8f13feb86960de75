#include "driver.h"

#include "console/bad_line.h"
#include "console/config_console.h"
#include "console/console.h"
#include "options.h"
#include "platform/platform.h"
#include "scenario/gen_scenario.h"
#include "trafficlog/log_reader.h"

namespace {

int fail(const Error& err) {
    platform::writeStdout(err.text + "\n");
    return 1;
}

}  // namespace

int runDriver(const std::vector<std::string>& args) {
    ParseOutcome parsed = parseOptions(args);
    switch (parsed.status) {
        case ParseStatus::Help:
            platform::writeStderr(parsed.stderrText);
            return 0;
        case ParseStatus::SyntaxError:
            platform::writeStderr(parsed.stderrText);
            return 2;
        case ParseStatus::Run:
            break;
    }
    const Options& options = parsed.options;
    if (options.logPath.empty()) return fail(Error{"Log file not specified."});

    // Everything for a person at a terminal comes after the stated message, on standard error.
    const Console console = detectConsole();

    BadLine badLine;
    auto records = readTrafficLog(options.logPath, console.on ? &badLine : nullptr);
    if (!records) {
        const int status = fail(records.error());
        if (console.on && records.error().text == kBadLogFormat)
            tell(console, explainBadLine(options.logPath, badLine, console.width));
        return status;
    }

    const ConfigConsole config = console.on ? examineConfig(options.configPath, console.width) : ConfigConsole{};
    tell(console, config.report);
    auto exported = genScenario(*records, options.configPath);
    if (!exported) {
        const int status = fail(exported.error());
        if (exported.error().text == config.faultText) tell(console, config.faultExplanation);
        return status;
    }
    platform::writeStdout("Exported the following files.\n\n");
    platform::writeStdout("- " + exported->scenarioFileName + "\n");
    platform::writeStdout("- " + exported->skipReportName + "\n");
    return 0;
}
