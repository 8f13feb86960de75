#include "trafficlog/normalize.h"

#include <utility>

#include "trafficlog/fixed_texts.h"

namespace {

constexpr std::string_view kZeroAddress = "0.0.0.0";

// The verdicts the scenario file knows; an empty result means the value has no mapping.
std::string_view mapAction(std::string_view action) {
    if (action == "allow") return fixed::pass;
    if (action == "deny" || action == "drop" || action == "drop-ICMP" || action == "reset-both" ||
        action == "reset-client" || action == "reset-server")
        return fixed::drop;
    return {};
}

std::string_view mapProtocol(std::string_view protocol) {
    if (protocol == "tcp") return fixed::tcp;
    if (protocol == "udp") return fixed::udp;
    if (protocol == "icmp") return fixed::icmp;
    return {};
}

// The first note starts from the bare description; for example, action "foo" gives the bare
// description followed by " | exception(action:foo)".
void appendNote(std::string& buffer, std::string_view kind, std::string_view value) {
    if (buffer.empty()) buffer.assign(fixed::bareDescription);
    buffer.append(" | exception(").append(kind).append(":").append(value).append(")");
}

void clearZeroPort(std::string_view& port) {
    if (port == "0") port = {};
}

}  // namespace

void normalizeRecord(ScenarioLine& line, std::string& descriptionBuffer) {
    // Cleared per record, so notes from the previous line never carry over.
    descriptionBuffer.clear();

    if (auto verdict = mapAction(line.action); !verdict.empty()) {
        line.action = verdict;
    } else {
        appendNote(descriptionBuffer, "action", line.action);
        line.action = fixed::undefined;
    }

    if (line.natdestip == kZeroAddress) {
        line.natdestip = {};
    } else if (!line.natdestip.empty()) {
        // The swap runs before the ports are cleared, so a "0" port is cleared wherever it lands.
        std::swap(line.destip, line.natdestip);
        std::swap(line.destport, line.natdestport);
    }

    if (line.natsrcip == kZeroAddress) line.natsrcip = {};

    clearZeroPort(line.srcport);
    clearZeroPort(line.destport);
    clearZeroPort(line.natdestport);

    if (auto protocol = mapProtocol(line.protocol); !protocol.empty()) {
        line.protocol = protocol;
    } else {
        appendNote(descriptionBuffer, "protocol", line.protocol);
        line.protocol = fixed::undefined;
    }

    line.description = descriptionBuffer.empty() ? fixed::bareDescription : std::string_view{descriptionBuffer};
}
