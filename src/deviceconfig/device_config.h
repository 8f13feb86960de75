#pragma once

#include <cstddef>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "deviceconfig/toml_tree.h"
#include "base/error.h"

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

// Where the values of one interface came from; line 0 for a key the table did not give.
struct InterfaceSource {
    TomlPlace name, address, zone, vlan;
};

// A key or table that fills no field, with the keys of the table it stands in.
struct UnusedKey {
    std::string path;  // the dotted path of the key as written, e.g. device.interfaces
    std::string key;   // its last name
    TomlPlace place;
    TomlKind kind = TomlKind::String;
    std::span<const std::string_view> known;
};

// What a person at the console is told about a loaded file besides the records themselves.
struct ConfigSources {
    TomlPlace deviceName;
    std::vector<InterfaceSource> interfaces;  // one for each interface of the record
    std::vector<UnusedKey> unused;            // in the order of the file within each table
};

// A value of the wrong kind: the error the run ends with, and where the value stands.
struct FillFault {
    Error error;
    std::string path;  // the key's full path as written, interfaces numbered from 1: device.interface[2].vlanid
    std::string key;   // its last name, empty for an element of the interface list
    TomlPlace place;
    TomlKind kind = TomlKind::String;  // of the value found
    std::string_view wanted;           // "a string", "an array" or "a table"
};

// Fills the records from a parsed file; with `sources`, also notes where each value came from and which
// keys fill nothing.
std::expected<DeviceConfig, FillFault> fillDeviceConfig(const TomlTable& root, ConfigSources* sources);

// Reads and parses the whole file, then fills the records. Errors: the file-system form for reading,
// "Near line N (last key parsed 'K'): D" for syntax faults, "toml: ..." for values of the wrong kind.
std::expected<DeviceConfig, Error> loadDeviceConfig(std::string_view configPath);
