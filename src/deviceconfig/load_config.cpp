#include <iterator>
#include <string>
#include <string_view>
#include <variant>

#include "deviceconfig/device_config.h"
#include "deviceconfig/toml_parser.h"
#include "platform/platform.h"

namespace {

using Filled = std::expected<void, Error>;

// The name a filling fault gives the kind of a value found in the file.
std::string typeName(const TomlValue& value) {
    // In the order of the alternatives of TomlValue.
    constexpr const char* kNames[] = {"string",   "int64", "float64", "bool",
                                      "datetime", "array", "table",   "array of tables"};
    static_assert(std::size(kNames) == std::variant_size_v<decltype(TomlValue::v)>);
    return kNames[value.v.index()];
}

std::unexpected<Error> typeMismatch(std::string_view record, const TomlValue& found) {
    return std::unexpected(
        Error{"toml: type mismatch for " + std::string(record) + ": expected table but found " + typeName(found)});
}

std::unexpected<Error> cannotLoad(const TomlValue& found, std::string_view wanted) {
    return std::unexpected(
        Error{"toml: cannot load TOML value of type " + typeName(found) + " into " + std::string(wanted)});
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// The field a file key fills: the one whose key is the same byte for byte, else the first one whose key
// differs in letter case alone; -1 for none. None of these keys holds a letter whose case folding goes
// beyond ASCII, so ASCII folding matches what full case folding would.
template <std::size_t N>
int matchField(const std::string_view (&fieldKeys)[N], std::string_view key) {
    for (std::size_t i = 0; i < N; ++i) {
        if (fieldKeys[i] == key) return static_cast<int>(i);
    }
    for (std::size_t i = 0; i < N; ++i) {
        if (equalsIgnoringCase(fieldKeys[i], key)) return static_cast<int>(i);
    }
    return -1;
}

Filled loadText(const TomlValue& value, std::string& field) {
    const auto* text = std::get_if<std::string>(&value.v);
    if (!text) return cannotLoad(value, "a string");
    field = *text;
    return {};
}

Filled fillNetwork(const TomlTable& table, Interface& network) {
    static constexpr std::string_view keys[] = {"ifname", "ip", "zone", "vlanid"};
    std::string* fields[] = {&network.name, &network.address, &network.zone, &network.vlan};
    for (const TomlEntry& entry : table.entries) {
        int field = matchField(keys, entry.key);
        if (field < 0) continue;
        if (auto r = loadText(entry.value, *fields[field]); !r) return r;
    }
    return {};
}

// Either form of the list: the tables of [[...]] headers, or an inline array. A list given again under
// a key of another letter case replaces the earlier one.
Filled fillInterfaces(const TomlValue& value, std::vector<Interface>& list) {
    if (const auto* tables = std::get_if<TomlTableArray>(&value.v)) {
        list.assign(tables->tables.size(), Interface{});
        for (std::size_t i = 0; i < list.size(); ++i) {
            if (auto r = fillNetwork(tables->tables[i], list[i]); !r) return r;
        }
        return {};
    }
    const auto* items = std::get_if<TomlArray>(&value.v);
    if (!items) return cannotLoad(value, "an array");
    list.assign(items->size(), Interface{});
    for (std::size_t i = 0; i < list.size(); ++i) {
        const auto* table = std::get_if<TomlTable>(&(*items)[i].v);
        if (!table) return typeMismatch("NetworkConfig", (*items)[i]);
        if (auto r = fillNetwork(*table, list[i]); !r) return r;
    }
    return {};
}

Filled fillDevice(const TomlValue& value, Device& device) {
    const auto* table = std::get_if<TomlTable>(&value.v);
    if (!table) return typeMismatch("DeviceConfig", value);
    static constexpr std::string_view keys[] = {"devicename", "interface"};
    for (const TomlEntry& entry : table->entries) {
        switch (matchField(keys, entry.key)) {
            case 0:
                if (auto r = loadText(entry.value, device.name); !r) return r;
                break;
            case 1:
                if (auto r = fillInterfaces(entry.value, device.interfaces); !r) return r;
                break;
            default:
                break;  // a key of no field is passed over with its value
        }
    }
    return {};
}

}  // namespace

std::expected<DeviceConfig, Error> loadDeviceConfig(std::string_view configPath) {
    auto text = platform::readWholeFile(configPath);
    if (!text) return std::unexpected(text.error());
    auto root = parseToml(*text);
    if (!root) return std::unexpected(root.error());

    DeviceConfig config;
    static constexpr std::string_view keys[] = {"Device"};
    for (const TomlEntry& entry : root->entries) {
        if (matchField(keys, entry.key) != 0) continue;
        if (auto r = fillDevice(entry.value, config.device); !r) return std::unexpected(r.error());
    }
    return config;
}
