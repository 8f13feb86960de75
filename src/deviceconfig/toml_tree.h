#pragma once

// The tree a configuration file is read into: a root table of keys and values.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

struct TomlValue;
struct TomlEntry;

// Where a key or a header stands in the file: the line (counted from 1 by line feeds) and the byte
// offset of the key's first character or of the header's "[". Messages for people point there.
struct TomlPlace {
    int line = 0;
    std::size_t offset = 0;
};

// Where a value stands in the file, as written: its first byte and its length (for a string, with its
// quotes). Empty for a table made by a header, whose place is the header's.
struct TomlSpan {
    std::size_t offset = 0, size = 0;
};

struct TomlTable {
    std::vector<TomlEntry> entries;  // in the order of the file
    // Key -> position in entries, made only once a table grows beyond a few keys: most tables hold
    // four, and a file may hold a hundred thousand of them.
    std::unique_ptr<std::unordered_map<std::string, std::size_t>> index;
    bool implicit = false;  // made only as a step of a header path; one header may still declare it

    TomlTable() = default;
    TomlTable(TomlTable&&) noexcept = default;
    TomlTable& operator=(TomlTable&&) noexcept = default;
    ~TomlTable() = default;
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

// The kinds of value, in the order of the alternatives of TomlValue.
enum class TomlKind { String, Integer, Float, Bool, Datetime, Array, Table, TableArray };

inline TomlKind kindOf(const TomlValue& value) {
    static_assert(std::variant_size_v<decltype(TomlValue::v)> == 8);
    return static_cast<TomlKind>(value.v.index());
}

struct TomlEntry {
    std::string key;
    TomlValue value;
    TomlPlace place;   // of the key, or of the header that made the table
    TomlSpan written;  // the value as the file writes it, for what a person is told of it
};

inline constexpr std::size_t kTomlIndexFrom = 8;

// The entry of `key`, or null.
inline const TomlEntry* findEntry(const TomlTable& table, std::string_view key) {
    if (table.index) {
        auto it = table.index->find(std::string(key));
        return it == table.index->end() ? nullptr : &table.entries[it->second];
    }
    for (const TomlEntry& entry : table.entries) {
        if (entry.key == key) return &entry;
    }
    return nullptr;
}

inline TomlEntry* findEntry(TomlTable& table, std::string_view key) {
    return const_cast<TomlEntry*>(findEntry(std::as_const(table), key));
}

// The value under `key`, or null.
inline const TomlValue* findKey(const TomlTable& table, std::string_view key) {
    const TomlEntry* entry = findEntry(table, key);
    return entry != nullptr ? &entry->value : nullptr;
}

inline TomlValue* findKey(TomlTable& table, std::string_view key) {
    return const_cast<TomlValue*>(findKey(std::as_const(table), key));
}

// Adds a key that the table does not hold yet and gives its value.
inline TomlValue& addKey(TomlTable& table, std::string key, TomlValue value, TomlPlace place, TomlSpan written = {}) {
    if (table.index) {
        table.index->emplace(key, table.entries.size());
    } else if (table.entries.size() + 1 >= kTomlIndexFrom) {
        table.index = std::make_unique<std::unordered_map<std::string, std::size_t>>();
        for (std::size_t i = 0; i < table.entries.size(); ++i) table.index->emplace(table.entries[i].key, i);
        table.index->emplace(key, table.entries.size());
    }
    table.entries.push_back(TomlEntry{std::move(key), std::move(value), place, written});
    return table.entries.back().value;
}
