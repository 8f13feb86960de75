/*
 * Builds a synthetic firewall device: makeNetwork names the zones, then deals interfaces
 * round-robin over them with distinct /24 networks and VLAN ids, counting each zone's members.
 * configText renders that Network as the device configuration text.
 */
#include "network.h"

#include <array>
#include <string_view>

namespace {

constexpr std::array<std::string_view, 8> commonZones = {"trust", "untrust", "dmz",     "guest",
                                                         "vpn",   "mgmt",    "servers", "voice"};

// The eight common zone names come first; any further index is numbered, so index 9 gives "zone9".
std::string zoneName(std::size_t index) {
    if (index < commonZones.size()) return std::string(commonZones[index]);
    return "zone" + std::to_string(index);
}

// A small device uses its ports directly; a large one uses VLAN subinterfaces of 24 ports.
std::string interfaceName(std::size_t index, std::size_t count) {
    if (count <= 24) return "ethernet1/" + std::to_string(index + 1);
    // With more than 24 interfaces, index 25 gives port 25 % 24 + 1 = 2 and subinterface 25 / 24 +
    // 100 = 101, so "ethernet1/2.101".
    return "ethernet1/" + std::to_string(index % 24 + 1) + "." + std::to_string(index / 24 + 100);
}

}  // namespace

Network makeNetwork(std::size_t count, std::size_t zoneCount) {
    Network network;
    for (std::size_t z = 0; z < zoneCount; ++z) network.zones.push_back(zoneName(z));
    network.zoneMembers.assign(zoneCount, 0);
    for (std::size_t i = 0; i < count; ++i) {
        Interface itf;
        itf.ifname = interfaceName(i, count);
        // The third octet runs 1 to 250, so index 251 gives "10.1.2.".
        itf.hostPrefix = "10." + std::to_string(i / 250) + "." + std::to_string(i % 250 + 1) + ".";
        itf.ip = itf.hostPrefix + "1";
        // Zones are dealt in turn, so members per zone differ by at most one.
        itf.zoneIndex = i % zoneCount;
        itf.zone = network.zones[itf.zoneIndex];
        itf.vlanid = std::to_string(100 + i);
        ++network.zoneMembers[itf.zoneIndex];
        network.interfaces.push_back(std::move(itf));
    }
    return network;
}

std::string configText(const Network& network, const std::string& deviceName) {
    std::string text = "# Device under test of the benchmark log.\n[device]\ndevicename = '" + deviceName + "'\n";
    for (const Interface& itf : network.interfaces) {
        text += "\n[[device.interface]]\nifname = '" + itf.ifname + "'\nip = '" + itf.ip + "'\nzone = '" + itf.zone +
                "'\nvlanid = '" + itf.vlanid + "'\n";
    }
    return text;
}
