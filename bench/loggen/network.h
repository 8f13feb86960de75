#pragma once

#include <cstddef>
#include <string>
#include <vector>

// One interface of the generated device. Every interface owns the network 10.a.b.0/24 and the
// firewall holds its .1; hosts get .2 to .254, so no host address is ever a firewall address.
struct Interface {
    std::string ifname, ip, zone, vlanid;
    std::string hostPrefix;  // "10.a.b."
    std::size_t zoneIndex = 0;
};

struct Network {
    std::vector<Interface> interfaces;
    std::vector<std::string> zones;
    std::vector<std::size_t> zoneMembers;  // how many interfaces carry each zone
};

// Names, addresses, zones and VLAN ids for `count` interfaces spread over `zoneCount` zones.
Network makeNetwork(std::size_t count, std::size_t zoneCount);

// The device configuration that lists the interfaces in order.
std::string configText(const Network& network, const std::string& deviceName);
