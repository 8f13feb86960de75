#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <iterator>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "deviceconfig/toml_fault.h"
#include "deviceconfig/toml_tree.h"
#include "base/error.h"
#include "platform/platform.h"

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

// An interface's file keys, each with its field and the field's source: the one list that the loading
// and the review of a file read.
struct InterfaceKey {
    std::string_view key;
    std::string Interface::*field;
    TomlPlace InterfaceSource::*source;
};
inline constexpr InterfaceKey kInterfaceKeys[] = {
    {"ifname", &Interface::name, &InterfaceSource::name},
    {"ip", &Interface::address, &InterfaceSource::address},
    {"zone", &Interface::zone, &InterfaceSource::zone},
    {"vlanid", &Interface::vlan, &InterfaceSource::vlan},
};
// The keys alone, in the same order, for the nearest key to one misspelt.
inline constexpr std::string_view kInterfaceKeyNames[] = {kInterfaceKeys[0].key, kInterfaceKeys[1].key,
                                                          kInterfaceKeys[2].key, kInterfaceKeys[3].key};
static_assert(std::size(kInterfaceKeyNames) == std::size(kInterfaceKeys));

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

// A value of the wrong kind, and where it stands.
struct FillFault {
    std::string path;  // the key's full path as written, interfaces numbered from 1: device.interface[2].vlanid
    std::string key;   // its last name, empty for an element of the interface list
    TomlPlace place;
    TomlKind kind = TomlKind::String;  // of the value found
    enum class Wanted { String, Array, Table } wanted = Wanted::String;
    std::string_view record;  // for a table: the record it fills, "DeviceConfig" or "NetworkConfig"
    TomlSpan written;         // the value as the file writes it; empty for an element of the interface list
};

// The message of a fill fault on standard output: "toml: cannot load TOML value of type T into W" or
// "toml: type mismatch for R: expected table but found T".
std::string fillFaultText(const FillFault& fault);

// Fills the records from a parsed file; with `sources`, also notes where each value came from and which
// keys fill nothing.
std::expected<DeviceConfig, FillFault> fillDeviceConfig(const TomlTable& root, ConfigSources* sources);

// A configuration that loaded, with what the console tells about it.
struct LoadedConfig {
    DeviceConfig config;
    ConfigSources sources;
};

enum class ConfigFaultKind {
    Unreadable,   // the file could not be opened or read
    Syntax,       // the text is no TOML
    Fill,         // a value of the wrong kind
    OutOfMemory,  // memory ran out while the file was loaded
};

// Why a configuration did not load: the facts, from which configFaultText makes the message and the
// console its explanation.
struct ConfigFault {
    ConfigFaultKind kind = ConfigFaultKind::Unreadable;
    std::string path;        // the file as given
    Error readError;         // Unreadable: the file system's error, in its own form ("open PATH: ...")
    TomlSyntaxFault syntax;  // Syntax
    FillFault fill;          // Fill
    std::string text;        // Syntax and Fill: the whole file, which the explanation quotes
};

// The one line the run ends with on standard output: the file-system error; "Near line N (last key
// parsed 'K'): D" for a syntax fault; "toml: ..." for a value of the wrong kind; "Out of memory while
// reading PATH." when memory ran out. The text takes memory: a caller whose memory ran out makes the
// last line in room of its own, and `path` is empty when even its copy could not be made.
std::string configFaultText(const ConfigFault& fault);

// More than any device's description takes (some 170,000 interfaces): a larger file is refused unread, as
// "read CONFIG: larger than 16 MiB; is it the log?", since it is most likely the log named with -c.
inline constexpr std::uint64_t kMostConfigBytes = std::uint64_t{16} << 20;

// Whether the read error of a configuration is its refusal for being larger than kMostConfigBytes.
bool isTooLargeForConfig(const Error& readError);

// Reads the whole file once, parses it once and fills the records once, noting their sources.
std::expected<LoadedConfig, ConfigFault> loadDeviceConfig(std::string_view configPath,
                                                          platform::WaitNotice notice = {});

// The same for a text already read, as if it were the file at `configPath`.
std::expected<LoadedConfig, ConfigFault> loadDeviceConfigText(std::string_view configPath, std::string text);
