#include <iterator>
#include <new>
#include <string>
#include <string_view>
#include <variant>

#include "deviceconfig/device_config.h"
#include "deviceconfig/toml_parser.h"
#include "platform/platform.h"

namespace {

using Filled = std::expected<void, FillFault>;

// The file keys of each record's fields, in the order of their declaration.
constexpr std::string_view kRootKeys[] = {"Device"};
constexpr std::string_view kDeviceKeys[] = {"devicename", "interface"};

// The name a filling fault gives the kind of a value found in the file.
std::string typeName(TomlKind kind) {
    // In the order of TomlKind, which is that of the alternatives of TomlValue.
    constexpr const char* kNames[] = {"string",   "int64", "float64", "bool",
                                      "datetime", "array", "table",   "array of tables"};
    static_assert(std::size(kNames) == std::variant_size_v<decltype(TomlValue::v)>);
    return kNames[static_cast<std::size_t>(kind)];
}

using Wanted = FillFault::Wanted;

// What a fault's message calls the kind of value wanted.
std::string_view wantedText(Wanted wanted) {
    switch (wanted) {
        case Wanted::String:
            return "a string";
        case Wanted::Array:
            return "an array";
        case Wanted::Table:
            return "a table";
    }
    return {};
}

// A fault of the value under `entry`; the callers above put the rest of the path in front.
std::unexpected<FillFault> fillFault(const TomlEntry& entry, Wanted wanted, std::string_view record = {}) {
    return std::unexpected(
        FillFault{entry.key, entry.key, entry.place, kindOf(entry.value), wanted, record, entry.written});
}

std::unexpected<FillFault> typeMismatch(std::string_view record, const TomlEntry& entry) {
    return fillFault(entry, Wanted::Table, record);
}

std::unexpected<FillFault> cannotLoad(const TomlEntry& entry, Wanted wanted) { return fillFault(entry, wanted); }

// A fault from a table below `name`: its path gains the name in front.
Filled below(std::string_view name, Filled filled) {
    if (!filled) filled.error().path.insert(0, std::string(name) + ".");
    return filled;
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

// Notes a key of no field; `path` is the table's own path.
void noteUnused(ConfigSources* sources, std::string_view path, const TomlEntry& entry,
                std::span<const std::string_view> known) {
    if (!sources) return;
    std::string full = path.empty() ? entry.key : std::string(path) + "." + entry.key;
    sources->unused.push_back(UnusedKey{std::move(full), entry.key, entry.place, kindOf(entry.value), known});
}

Filled loadText(const TomlEntry& entry, std::string& field, TomlPlace* source) {
    const auto* text = std::get_if<std::string>(&entry.value.v);
    if (!text) return cannotLoad(entry, Wanted::String);
    field = *text;
    if (source) *source = entry.place;
    return {};
}

// `path` names the table in notes of unused keys.
Filled fillNetwork(const TomlTable& table, Interface& network, InterfaceSource* source, ConfigSources* sources,
                   const std::string& path) {
    for (const TomlEntry& entry : table.entries) {
        int field = matchField(kInterfaceKeyNames, entry.key);
        if (field < 0) {
            noteUnused(sources, path, entry, kInterfaceKeyNames);
            continue;
        }
        const InterfaceKey& key = kInterfaceKeys[static_cast<std::size_t>(field)];
        if (auto r = loadText(entry, network.*key.field, source ? &(source->*key.source) : nullptr); !r) return r;
    }
    return {};
}

// Either form of the list: the tables of [[...]] headers, or an inline array. A list given again under
// a key of another letter case replaces the earlier one.
Filled fillInterfaces(const TomlEntry& entry, std::vector<Interface>& list, ConfigSources* sources,
                      const std::string& path) {
    const TomlValue& value = entry.value;
    auto fillOne = [&](const TomlTable& table, std::size_t i) {
        std::string numbered = entry.key + "[" + std::to_string(i + 1) + "]";
        InterfaceSource* source = sources ? &sources->interfaces[i] : nullptr;
        return below(numbered, fillNetwork(table, list[i], source, sources, path + numbered.substr(entry.key.size())));
    };
    if (const auto* tables = std::get_if<TomlTableArray>(&value.v)) {
        list.assign(tables->tables.size(), Interface{});
        if (sources) sources->interfaces.assign(list.size(), InterfaceSource{});
        for (std::size_t i = 0; i < list.size(); ++i) {
            if (auto r = fillOne(tables->tables[i], i); !r) return r;
        }
        return {};
    }
    const auto* items = std::get_if<TomlArray>(&value.v);
    if (!items) return cannotLoad(entry, Wanted::Array);
    list.assign(items->size(), Interface{});
    if (sources) sources->interfaces.assign(list.size(), InterfaceSource{});
    for (std::size_t i = 0; i < list.size(); ++i) {
        const auto* table = std::get_if<TomlTable>(&(*items)[i].v);
        if (!table) {
            // An element has no key of its own: the fault names the list's key and its place.
            return std::unexpected(FillFault{entry.key + "[" + std::to_string(i + 1) + "]",
                                             {},
                                             entry.place,
                                             kindOf((*items)[i]),
                                             Wanted::Table,
                                             "NetworkConfig",
                                             {}});
        }
        if (auto r = fillOne(*table, i); !r) return r;
    }
    return {};
}

Filled fillDevice(const TomlEntry& entry, Device& device, ConfigSources* sources) {
    const auto* table = std::get_if<TomlTable>(&entry.value.v);
    if (!table) return typeMismatch("DeviceConfig", entry);
    for (const TomlEntry& inner : table->entries) {
        switch (matchField(kDeviceKeys, inner.key)) {
            case 0:
                if (auto r = loadText(inner, device.name, sources ? &sources->deviceName : nullptr); !r)
                    return below(entry.key, std::move(r));
                break;
            case 1:
                if (auto r = fillInterfaces(inner, device.interfaces, sources, entry.key + "." + inner.key); !r)
                    return below(entry.key, std::move(r));
                break;
            default:
                noteUnused(sources, entry.key, inner, kDeviceKeys);  // a key of no field is passed over
                break;
        }
    }
    return {};
}

}  // namespace

std::string fillFaultText(const FillFault& fault) {
    if (!fault.record.empty())
        return "toml: type mismatch for " + std::string(fault.record) + ": expected table but found " +
               typeName(fault.kind);
    return "toml: cannot load TOML value of type " + typeName(fault.kind) + " into " + std::string(wantedText(fault.wanted));
}

std::expected<DeviceConfig, FillFault> fillDeviceConfig(const TomlTable& root, ConfigSources* sources) {
    DeviceConfig config;
    for (const TomlEntry& entry : root.entries) {
        if (matchField(kRootKeys, entry.key) != 0) {
            noteUnused(sources, {}, entry, kRootKeys);
            continue;
        }
        if (auto r = fillDevice(entry, config.device, sources); !r) return std::unexpected(std::move(r.error()));
    }
    return config;
}

std::string configFaultText(const ConfigFault& fault) {
    switch (fault.kind) {
        case ConfigFaultKind::Unreadable:
            return fault.readError.text;
        case ConfigFaultKind::Syntax:
            return syntaxFaultText(fault.syntax);
        case ConfigFaultKind::Fill:
            return fillFaultText(fault.fill);
        case ConfigFaultKind::OutOfMemory:
            return outOfMemory("reading " + fault.path).text;
    }
    return {};
}

namespace {

// Parses and fills; `fault` holds the path already.
std::expected<LoadedConfig, ConfigFault> loadFrom(std::string&& text, ConfigFault& fault) {
    auto failed = [&](ConfigFaultKind kind) {
        fault.kind = kind;
        fault.text = std::move(text);
        return std::unexpected(std::move(fault));
    };
    auto root = parseToml(text);
    if (!root) {
        fault.syntax = std::move(root.error());
        return failed(ConfigFaultKind::Syntax);
    }
    LoadedConfig loaded;
    auto config = fillDeviceConfig(*root, &loaded.sources);
    if (!config) {
        fault.fill = std::move(config.error());
        return failed(ConfigFaultKind::Fill);
    }
    loaded.config = std::move(*config);
    return loaded;
}

// Runs `load` with the path copied first, so that a fault needs no memory of its own once memory runs out;
// when even that copy fails, the fault names no file.
template <typename Load>
std::expected<LoadedConfig, ConfigFault> loadGuarded(std::string_view configPath, Load load) {
    ConfigFault fault;
    try {
        fault.path = configPath;  // inside: the copy may fail, and the caller names the file then
        return load(fault);
    } catch (const std::bad_alloc&) {
        // Unwinding has released the text and the tree; only the path is kept.
        fault.kind = ConfigFaultKind::OutOfMemory;
        fault.readError = {};
        fault.syntax = {};
        fault.fill = {};
        fault.text = {};
        return std::unexpected(std::move(fault));
    }
}

// The limit is the program's, not the system's: its text says so in the program's words, the same on
// every system (the system's text for its code speaks of saving, or of a file system's limit).
std::string tooLargeText(std::string_view configPath) {
    static_assert(kMostConfigBytes == 16 << 20, "the text names the limit");
    return "read " + std::string(configPath) + ": larger than 16 MiB; is it the log?";
}

}  // namespace

bool isTooLargeForConfig(const Error& readError) {
    return readError.operation == "read" && readError.systemCode == platform::fileTooLargeCode();
}

std::expected<LoadedConfig, ConfigFault> loadDeviceConfig(std::string_view configPath, platform::WaitNotice notice) {
    return loadGuarded(configPath, [&](ConfigFault& fault) -> std::expected<LoadedConfig, ConfigFault> {
        auto text = platform::readWholeFile(configPath, kMostConfigBytes, notice);
        if (!text) {
            fault.kind = ConfigFaultKind::Unreadable;
            fault.readError = std::move(text.error());
            if (isTooLargeForConfig(fault.readError)) fault.readError.text = tooLargeText(configPath);
            return std::unexpected(std::move(fault));
        }
        return loadFrom(std::move(*text), fault);
    });
}

std::expected<LoadedConfig, ConfigFault> loadDeviceConfigText(std::string_view configPath, std::string text) {
    return loadGuarded(configPath, [&](ConfigFault& fault) { return loadFrom(std::move(text), fault); });
}
