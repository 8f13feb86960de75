#pragma once

// The tree a configuration file is read into: a root table of keys and values.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

struct TomlValue;
struct TomlEntry;

struct TomlTable {
    std::vector<TomlEntry> entries;                      // in the order of the file
    std::unordered_map<std::string, std::size_t> index;  // key -> position in entries
    bool implicit = false;  // made only as a step of a header path; one header may still declare it
};

// A date-time, kept as written; it was checked against the accepted forms.
struct TomlDatetime {
    std::string text;
};

// The array that [[...]] headers build, one table per header.
struct TomlTableArray {
    std::vector<TomlTable> tables;
};

using TomlArray = std::vector<TomlValue>;

struct TomlValue {
    std::variant<std::string, std::int64_t, double, bool, TomlDatetime, TomlArray, TomlTable, TomlTableArray> v;
};

struct TomlEntry {
    std::string key;
    TomlValue value;
};

// The value under `key`, or null.
inline TomlValue* findKey(TomlTable& table, const std::string& key) {
    auto it = table.index.find(key);
    return it == table.index.end() ? nullptr : &table.entries[it->second].value;
}

// Adds a key that the table does not hold yet and gives its value.
inline TomlValue& addKey(TomlTable& table, std::string key, TomlValue value) {
    table.index.emplace(key, table.entries.size());
    table.entries.push_back(TomlEntry{std::move(key), std::move(value)});
    return table.entries.back().value;
}
