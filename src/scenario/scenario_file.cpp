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
    std::size_t bound = 32 + csvEncodedBound(value.protocol.size()) + csvEncodedBound(state.sfw.size()) +
                        csvEncodedBound(state.svlan.size()) + csvEncodedBound(value.srcip.size()) +
                        csvEncodedBound(value.srcport.size()) + csvEncodedBound(value.natsrcip.size()) +
                        csvEncodedBound(dfwMulti.size()) + csvEncodedBound(state.dvlan.size()) +
                        csvEncodedBound(value.natdestip.size()) + csvEncodedBound(value.natdestport.size()) +
                        csvEncodedBound(value.destip.size()) + csvEncodedBound(value.destport.size()) +
                        csvEncodedBound(value.action.size()) + csvEncodedBound(value.description.size()) +
                        csvEncodedBound(value.rulename.size() + 3 + value.time.size());

    // Texts of the configuration may hold anything; those of the record are often known to be plain.
    const bool plain = !value.quoteOrReturn;
    const std::size_t used = out.size();
    out.resize_and_overwrite(used + bound, [&](char* data, std::size_t) {
        char* at = data + used;
        auto fromRecord = [&](std::string_view field) {
            *at++ = ',';
            at = plain ? writeCsvPlainField(at, field) : writeCsvField(at, field);
        };
        auto fromConfig = [&](std::string_view field) {
            *at++ = ',';
            at = writeCsvField(at, field);
        };
        // Position 0 is always empty, so every row begins with a comma.
        fromRecord(value.protocol);
        fromConfig(state.sfw);
        fromConfig(state.svlan);
        fromRecord(value.srcip);
        fromRecord(value.srcport);
        fromRecord(value.natsrcip);
        fromConfig(dfwMulti);
        fromConfig(state.dvlan);
        fromRecord(value.natdestip);
        fromRecord(value.natdestport);
        fromRecord(value.destip);
        fromRecord(value.destport);
        for (int empty = 0; empty < 5; ++empty) *at++ = ',';  // positions 13 to 17 are always empty
        fromRecord(value.action);
        *at++ = ',';
        at = plain ? writeCsvPlainJoinedField(at, value.rulename, " | ", value.time)
                   : writeCsvJoinedField(at, value.rulename, " | ", value.time);
        // The description begins with " ," and so is always quoted; its notes may bring double quotes.
        fromConfig(value.description);
        *at++ = '\n';
        return static_cast<std::size_t>(at - data);
    });
}
