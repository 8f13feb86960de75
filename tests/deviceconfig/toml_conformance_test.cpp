// The public TOML v0.4.0 conformance cases: every valid document yields exactly its expected typed
// values, every invalid one is rejected, apart from the few that this configuration format decides the
// other way.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#include "deviceconfig/toml_parser.h"
#include "test_files.h"
#include "typed_json.h"

namespace {

namespace fs = std::filesystem;

// TEST_DATA_DIR is supplied at build time; the valid and invalid subdirectories below are read
// from this root.
const fs::path kCorpus = fs::path(TEST_DATA_DIR) / "toml-test" / "tests";

// Cases whose outcome this format turns round, each with its reason.
const std::set<std::string> kValidButRejected = {
    "infinity-and-nan",  // true and false are the only words that are values; inf and nan are not
};
// Each name here is a file stem from the invalid directory that must parse; the test reports the
// fault text if it does not.
const std::set<std::string> kInvalidButAccepted = {
    "string-bad-utf8",  // a basic string turns bytes of no valid UTF-8 sequence into U+FFFD
};

// Only .toml files are cases; their .json expectations sit beside them and are skipped here.
std::vector<fs::path> casesIn(const fs::path& dir) {
    std::vector<fs::path> cases;
    for (const auto& entry : fs::directory_iterator(dir)) {
        if (entry.path().extension() == ".toml") cases.push_back(entry.path());
    }
    // directory_iterator gives no set order, so sorting keeps the order of reported failures the
    // same from run to run.
    std::sort(cases.begin(), cases.end());
    return cases;
}

// Compares a value with its typed expectation; gives the first difference, empty when they agree.
std::string differs(const TomlValue& value, const Json& expected, const std::string& where);

// Sizes are compared first, so a key present only in the expectation is caught; each parsed key
// must then be found and match recursively, with where growing as "(root).a.b".
std::string differsTable(const TomlTable& table, const Json& expected, const std::string& where) {
    const auto* members = std::get_if<JsonObject>(&expected.v);
    if (!members) return where + ": a table where the expectation holds no object";
    if (members->size() != table.entries.size()) {
        return where + ": " + std::to_string(table.entries.size()) + " keys, expected " +
               std::to_string(members->size());
    }
    for (const TomlEntry& entry : table.entries) {
        auto it = members->find(entry.key);
        if (it == members->end()) return where + ": unexpected key '" + entry.key + "'";
        if (auto d = differs(entry.value, it->second, where + "." + entry.key); !d.empty()) return d;
    }
    return {};
}

// The same walk serves value arrays and the tables of an array of tables; if constexpr picks
// differs or differsTable for each element, and where grows as "x[0]".
template <typename Items>
std::string differsArray(const Items& items, const Json& expected, const std::string& where) {
    const auto* list = std::get_if<JsonArray>(&expected.v);
    if (!list) return where + ": an array where the expectation holds none";
    if (list->size() != items.size()) return where + ": array of " + std::to_string(items.size()) + " elements";
    for (std::size_t i = 0; i < items.size(); ++i) {
        const std::string at = where + "[" + std::to_string(i) + "]";
        std::string d;
        if constexpr (std::is_same_v<Items, TomlArray>) {
            d = differs(items[i], (*list)[i], at);
        } else {
            d = differsTable(items[i], (*list)[i], at);
        }
        if (!d.empty()) return d;
    }
    return {};
}

// Containers are handled first; any other value needs an expectation object of exactly two
// members, "type" and "value", both strings.
std::string differs(const TomlValue& value, const Json& expected, const std::string& where) {
    if (const auto* t = std::get_if<TomlTable>(&value.v)) return differsTable(*t, expected, where);
    if (const auto* a = std::get_if<TomlArray>(&value.v)) return differsArray(*a, expected, where);
    if (const auto* ta = std::get_if<TomlTableArray>(&value.v)) return differsArray(ta->tables, expected, where);

    const auto* leaf = std::get_if<JsonObject>(&expected.v);
    if (!leaf || leaf->size() != 2 || !leaf->contains("type") || !leaf->contains("value")) {
        return where + ": a plain value where the expectation holds none";
    }
    const auto* type = std::get_if<std::string>(&leaf->at("type").v);
    const auto* text = std::get_if<std::string>(&leaf->at("value").v);
    if (!type || !text) return where + ": malformed expectation";
    const std::string mismatch = where + ": expected " + *type + " " + *text;
    if (const auto* s = std::get_if<std::string>(&value.v)) {
        return *type == "string" && *s == *text ? "" : mismatch + ", got string \"" + *s + "\"";
    }
    // Integers compare as decimal text, so 1_000 parses to 1000 and matches an expected "1000".
    if (const auto* i = std::get_if<std::int64_t>(&value.v)) {
        return *type == "integer" && std::to_string(*i) == *text ? ""
                                                                 : mismatch + ", got integer " + std::to_string(*i);
    }
    // Floats compare numerically by running the expected text through strtod, so spellings such as
    // "1e2" and "100.0" agree.
    if (const auto* f = std::get_if<double>(&value.v)) {
        return *type == "float" && *f == std::strtod(text->c_str(), nullptr)
                   ? ""
                   : mismatch + ", got float " + std::to_string(*f);
    }
    if (const auto* b = std::get_if<bool>(&value.v)) {
        return *type == "bool" && (*b ? "true" : "false") == *text ? "" : mismatch + ", got bool";
    }
    // The remaining value is read as a datetime, whose kept text must equal the expected text
    // exactly.
    const auto& d = std::get<TomlDatetime>(value.v);
    return *type == "datetime" && d.text == *text ? "" : mismatch + ", got datetime " + d.text;
}

TEST(TomlConformance, ValidDocumentsYieldTheirValues) {
    auto cases = casesIn(kCorpus / "valid");
    // An empty case list means no corpus was found; stopping here keeps the test from passing with
    // nothing checked.
    ASSERT_FALSE(cases.empty()) << "no corpus at " << kCorpus;
    for (const fs::path& file : cases) {
        const std::string name = file.stem().string();
        auto parsed = parseToml(readFile(file));
        // A listed case only has to be rejected; its expectation file is not read.
        if (kValidButRejected.contains(name)) {
            EXPECT_FALSE(parsed) << name << " is listed as rejected but was accepted";
            continue;
        }
        if (!parsed) {
            // ADD_FAILURE with continue records one failing document and goes on, so one break
            // does not hide the rest.
            ADD_FAILURE() << name << ": " << syntaxFaultText(parsed.error());
            continue;
        }
        fs::path json = file;
        json.replace_extension(".json");
        auto expected = readTypedJson(readFile(json));
        ASSERT_TRUE(expected) << "unreadable expectation " << json;
        // The root of a parsed document is a table, compared from the label "(root)".
        EXPECT_EQ(differsTable(*parsed, *expected, "(root)"), "") << name;
    }
}

TEST(TomlConformance, InvalidDocumentsAreRejected) {
    auto cases = casesIn(kCorpus / "invalid");
    ASSERT_FALSE(cases.empty()) << "no corpus at " << kCorpus;
    for (const fs::path& file : cases) {
        const std::string name = file.stem().string();
        auto parsed = parseToml(readFile(file));
        if (kInvalidButAccepted.contains(name)) {
            // The fault text is streamed only if a listed case was rejected; an accepted one
            // prints nothing.
            EXPECT_TRUE(parsed) << name
                                << " is listed as accepted: " << (parsed ? "" : syntaxFaultText(parsed.error()));
        } else {
            EXPECT_FALSE(parsed) << name << " was accepted";
        }
    }
}

}  // namespace
