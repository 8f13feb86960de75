#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "deviceconfig/device_config.h"
#include "scenario/text_index.h"
#include "trafficlog/scenario_line.h"

inline constexpr std::string_view kDestinationSkip =
    "Skip a log - The FW IP address and the Det IP address are duplicated.";
inline constexpr std::string_view kSourceSkip = "Skip a log - The FW IP address and the Src IP address are duplicated.";

// A skip notice: the record's number among the traffic records of the log, from 1, and one of the two
// skip messages.
struct SkipNotice {
    std::int64_t recordNumber;
    std::string_view message;
};

// The firewall values carried from record to record; a record that matches nothing keeps them.
// The texts are views into the configuration, which outlives the stage.
struct CarriedState {
    std::string_view sourceFirewall = "Undefined";
    std::string_view sourceVlan = "0";
    std::string_view destinationVlan = "0";
    std::vector<std::string_view> destinationFirewalls{"Undefined"};
};

// Compares the record with every interface in configuration order, updates `state` and appends the
// record's notices. Gives true when the record is skipped. The plain statement of the rule, which checks
// scanIndexed in the tests; the program calls scanIndexed.
bool scanInterfaces(const ScenarioLine& record, std::int64_t recordNumber, const std::vector<Interface>& interfaces,
                    CarriedState& state, std::vector<SkipNotice>& skipNotices);

// The same scan through lookup tables, so that the work per record does not grow with the number of
// interfaces. The results are exactly those of scanInterfaces. The index is only read: threads share it.
struct InterfaceIndex {
    const std::vector<Interface>* interfaces = nullptr;
    TextIndex byAddress, byName, byZone;
};

InterfaceIndex buildInterfaceIndex(const std::vector<Interface>& interfaces);

// What the scan of one record did. The source firewall and its VLAN id are always set together, and so are
// the destination firewalls and the destination VLAN id.
struct RecordScan {
    bool skipped = false;
    bool setSource = false;
    bool setDestination = false;
    // An interface's name or zone is the record's (the zone rule's source, which any interface sets, is
    // no match): a run in which no record matches nor is skipped has another device's configuration.
    bool matched = false;
};

RecordScan scanIndexed(const ScenarioLine& record, std::int64_t recordNumber, const InterfaceIndex& index,
                       CarriedState& state, std::vector<SkipNotice>& skipNotices);
