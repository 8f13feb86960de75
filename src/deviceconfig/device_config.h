#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "error.h"

// One interface of the device under test. File keys: ifname, ip, zone, vlanid.
struct NetworkConfig {
    std::string Ifname;
    std::string Ip;
    std::string Zone;
    std::string Vlanid;
};

// The device section. File keys: devicename, interface.
struct DeviceConfig {
    std::string Device;
    std::vector<NetworkConfig> Interface;
};

// The whole configuration. File key: Device (matched without regard to case).
struct TomlConfig {
    DeviceConfig Device;
};

// Reads and parses the whole file, then fills the records. Errors: the file-system form for reading,
// "Near line N (last key parsed 'K'): D" for syntax faults, "toml: ..." for values of the wrong kind.
std::expected<TomlConfig, Error> loadTomlConfig(std::string_view tomlFile);
