#include "scenario/scenario_file.h"

#include "platform/platform.h"
#include "scenario/csv_field.h"

namespace {

// None of the names needs quotes. The rows have one field more, which has no name.
constexpr std::string_view kHeader =
    "exclude-list,protocol,src-fw,src-vlan(option),src-ip,src-port(option),src-nat-ip(option),dst-fw,"
    "dst-vlan(option),dst-nat-ip(option),dst-nat-port (option),dst-ip,dst-port,url/domain(option),"
    "anti-virus(option),timeout(option),try(option),other-settings(option),expect,description\n";

constexpr std::string_view kNamePrefix = "CALDERONIX_Scenario_";

}  // namespace

std::string scenarioFileNameFor(std::string_view t) { return std::string(kNamePrefix) + std::string(t) + ".csv"; }

std::expected<OutputFile, Error> createScenarioFile(platform::TemporaryForm form) {
    auto out = createOutputFile(kNamePrefix, form);
    if (out) out->buffer.append(kHeader);
    return out;
}

void appendScenarioRow(std::string& out, const ScenarioLine& record, const CarriedState& state,
                       std::string_view destinationFirewall) {
    // Positions 1 to 12 of the row; position 0 is always empty, so every row begins with a comma. Texts of
    // the configuration may hold anything; those of the record are often known to be plain.
    const std::string_view leading[] = {record.protocol,     state.sourceFirewall,  state.sourceVlan,
                                        record.srcip,        record.srcport,        record.natsrcip,
                                        destinationFirewall, state.destinationVlan, record.natdestip,
                                        record.natdestport,  record.destip,         record.destport};
    constexpr bool kFromConfig[] = {false, true, true, false, false, false, true, true, false, false, false, false};
    static_assert(std::size(kFromConfig) == std::size(leading));

    std::size_t bound = 32 + csvEncodedBound(record.action.size()) + csvEncodedBound(record.description.size()) +
                        csvEncodedBound(record.rulename.size() + 3 + record.time.size());
    for (std::string_view field : leading) bound += csvEncodedBound(field.size()) + 1;

    const bool plain = !record.quoteOrReturn;
    const std::size_t used = out.size();
    out.resize_and_overwrite(used + bound, [&](char* data, std::size_t) {
        char* at = data + used;
        for (std::size_t i = 0; i < std::size(leading); ++i) {
            *at++ = ',';
            at = plain && !kFromConfig[i] ? writeCsvPlainField(at, leading[i]) : writeCsvField(at, leading[i]);
        }
        for (int empty = 0; empty < 6; ++empty) *at++ = ',';  // positions 13 to 17 are always empty
        at = plain ? writeCsvPlainField(at, record.action) : writeCsvField(at, record.action);
        *at++ = ',';
        at = plain ? writeCsvPlainJoinedField(at, record.rulename, " | ", record.time)
                   : writeCsvJoinedField(at, record.rulename, " | ", record.time);
        *at++ = ',';
        // The description begins with " ," and so is always quoted; its notes may bring double quotes.
        at = writeCsvField(at, record.description);
        *at++ = '\n';
        return static_cast<std::size_t>(at - data);
    });
}
