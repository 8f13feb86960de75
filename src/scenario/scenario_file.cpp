#include "scenario/scenario_file.h"

#include "platform/platform.h"
#include "scenario/csv_field.h"

namespace {

// None of the names needs quotes. The rows have one field more, which has no name.
constexpr std::string_view kHeader =
    "exclude-list,protocol,src-fw,src-vlan(option),src-ip,src-port(option),src-nat-ip(option),dst-fw,"
    "dst-vlan(option),dst-nat-ip(option),dst-nat-port (option),dst-ip,dst-port,url/domain(option),"
    "anti-virus(option),timeout(option),try(option),other-settings(option),expect,description\n";

}  // namespace

std::string scenarioFileNameFor(std::string_view t) { return "CALDERONIX_Scenario_" + std::string(t) + ".csv"; }

std::expected<ScenarioFile, Error> openScenarioFile() {
    std::string t = platform::localTimestamp();
    std::string name = scenarioFileNameFor(t);
    auto out = createOutputFile(name);
    if (!out) return std::unexpected(out.error());
    ScenarioFile file{std::move(t), std::move(name), std::move(*out)};
    file.out.buffer.append(kHeader);
    return file;
}

void appendScenarioRow(std::string& out, const ScenarioLine& value, const CarriedState& state,
                       std::string_view dfwMulti) {
    // Position 0 is always empty, so every row begins with a comma.
    out.push_back(',');
    appendCsvField(out, value.protocol);
    out.push_back(',');
    appendCsvField(out, state.sfw);
    out.push_back(',');
    appendCsvField(out, state.svlan);
    out.push_back(',');
    appendCsvField(out, value.srcip);
    out.push_back(',');
    appendCsvField(out, value.srcport);
    out.push_back(',');
    appendCsvField(out, value.natsrcip);
    out.push_back(',');
    appendCsvField(out, dfwMulti);
    out.push_back(',');
    appendCsvField(out, state.dvlan);
    out.push_back(',');
    appendCsvField(out, value.natdestip);
    out.push_back(',');
    appendCsvField(out, value.natdestport);
    out.push_back(',');
    appendCsvField(out, value.destip);
    out.push_back(',');
    appendCsvField(out, value.destport);
    out.append(",,,,,,");  // positions 13 to 17 are always empty
    appendCsvField(out, value.action);
    out.push_back(',');
    appendCsvJoinedField(out, value.rulename, " | ", value.time);
    out.push_back(',');
    appendCsvField(out, value.description);
    out.push_back('\n');
}
