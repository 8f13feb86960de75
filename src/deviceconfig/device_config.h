#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "error.h"

// One interface of the device under test. Its file keys follow each field; they are
// matched without regard to letter case, as are all keys of the file.
struct Interface {
    std::string name;     // ifname
    std::string address;  // ip: the firewall's own address on the interface
    std::string zone;     // zone
    std::string vlan;     // vlanid
};

// The device section. File key of the section: device.
struct Device {
    std::string name;                   // devicename
    std::vector<Interface> interfaces;  // interface
};

// The whole configuration.
struct DeviceConfig {
    Device device;
};

// Reads and parses the whole file, then fills the records. Errors: the file-system form for reading,
// "Near line N (last key parsed 'K'): D" for syntax faults, "toml: ..." for values of the wrong kind.
std::expected<DeviceConfig, Error> loadDeviceConfig(std::string_view configPath);
