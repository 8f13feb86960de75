#include "driver.h"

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

    auto records = readTrafficLog(options.logPath);
    if (!records) return fail(records.error());

    auto exported = genScenario(*records, options.configPath);
    if (!exported) return fail(exported.error());
    platform::writeStdout("Exported the following files.\n\n");
    platform::writeStdout("- " + exported->scenarioFileName + "\n");
    platform::writeStdout("- " + exported->skipReportName + "\n");
    return 0;
}
