// What the console is told about a configuration: where keys stand, which fill nothing, the nearest
// known key, the warnings, and where a fault really is.

#include <gtest/gtest.h>

#include <string>

#include "console/config_console.h"
#include "deviceconfig/config_review.h"
#include "deviceconfig/toml_parser.h"

namespace {

// Suggestions ignore letter case, so "DEVICES" is offered "device" in lower case though the known
// key is "Device". The bar is not a fixed distance alone: "vlnaid" is two edits from "vlanid" and
// gets it, while "x", also two edits from "ip", gets nothing. "ipaddr", four edits from "ip", gets
// nothing either.
TEST(NearestKey, OnlyCloseKeysAreSuggested) {
    constexpr std::string_view kInterface[] = {"ifname", "ip", "zone", "vlanid"};
    constexpr std::string_view kDevice[] = {"devicename", "interface"};
    constexpr std::string_view kRoot[] = {"Device"};
    const struct {
        std::string_view key;
        // A span lets each case refer to one of the constexpr arrays above, whatever its length.
        std::span<const std::string_view> known;
        std::string suggestion;
    } cases[] = {
        {"vlnaid", kInterface, "vlanid"},
        {"vlan", kInterface, "vlanid"},
        {"VLAN_ID", kInterface, "vlanid"},
        {"zones", kInterface, "zone"},
        {"if_name", kInterface, "ifname"},
        {"ipaddr", kInterface, ""},
        {"x", kInterface, ""},
        {"id", kInterface, "ip"},
        {"interfaces", kDevice, "interface"},
        {"DEVICES", kRoot, "device"},
        {"model", kDevice, ""},
        {"speed", kInterface, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(nearestKey(c.key, c.known), c.suggestion) << c.key;
}

// "kitten" to "sitting" takes three edits: k to s, e to i, and one g added. Swapped neighbours
// count as two edits, as "vlnaid" against "vlanid" shows. An empty key is as far from another key
// as that key is long.
TEST(KeyDistance, CountsEditsWithoutRegardToCase) {
    EXPECT_EQ(keyDistance("vlanid", "VLANID"), 0u);
    EXPECT_EQ(keyDistance("vlnaid", "vlanid"), 2u);
    EXPECT_EQ(keyDistance("", "ip"), 2u);
    EXPECT_EQ(keyDistance("kitten", "sitting"), 3u);
}

// Holds either the notes of a file that parsed and filled, or the console text of the first fault;
// an empty error marks success.
struct Reviewed {
    std::vector<ConfigNote> notes;
    std::string error;
};

// Runs the stages in the order they depend on. A parse fault returns before filling, and a fill
// fault returns before review. The sources recorded while filling give reviewConfig the lines it
// reports.
Reviewed review(std::string_view text) {
    auto root = parseToml(text);
    if (!root) return {{}, syntaxFaultText(root.error())};
    ConfigSources sources;
    auto config = fillDeviceConfig(*root, &sources);
    if (!config) return {{}, fillFaultText(config.error())};
    return {reviewConfig(*config, sources), {}};
}

TEST(ReviewConfig, NotesOnALoadedFile) {
    using K = ConfigNoteKind;
    const std::string one = "[[device.interface]]\nifname = 'p1'\nip = '192.0.2.1'\n";
    const struct {
        const char* what;
        std::string text;
        std::vector<std::tuple<K, std::string, std::string, int>> notes;  // kind, subject, hint, line
    } cases[] = {
        {"a clean file", "[device]\ndevicename = 'fw'\n" + one, {}},
        {"keys differing in letter case only are used",
         "[DEVICE]\nDeviceName = 'fw'\n[[Device.Interface]]\nIP = '1'\n",
         {}},
        {"a misspelt key", one + "vlnaid = '10'\n", {{K::UnusedKey, "vlnaid", "vlanid", 4}}},
        {"an unknown key in the device table", "[device]\nmodel = 'x'\n" + one, {{K::UnusedKey, "model", "", 2}}},
        {"a misspelt list header",
         "[[device.interfaces]]\nip = '1'\n",
         {{K::UnusedKey, "[[device.interfaces]]", "interface", 1}, {K::NoInterface, "", "", 0}}},
        {"a table inside an interface is named by its key",
         one + "extra = { a = 1 }\n",
         {{K::UnusedKey, "extra", "", 4}}},
        {"unused keys in the order of their lines",
         "[other]\nx = 1\n[device]\nmodell = 1\n" + one,
         {{K::UnusedKey, "[other]", "", 1}, {K::UnusedKey, "modell", "", 4}}},
        {"an empty file", "", {{K::NoInterface, "", "", 0}}},
        {"an interface list that is empty", "[device]\ninterface = []\n", {{K::NoInterface, "", "", 0}}},
        {"blanks at the ends of values",
         "[device]\ndevicename = 'fw '\n[[device.interface]]\nip = '\t10.0.0.1'\n"
         "zone = 'in side'\n",
         {{K::BlankAtEnds, "devicename", "fw ", 2}, {K::BlankAtEnds, "ip", "\t10.0.0.1", 4}}},
        {"the same name and address twice",
         one + "[[device.interface]]\nifname = 'p2'\nip = '192.0.2.1'\n" + one,
         {{K::SameName, "p1", "", 8}, {K::SameAddress, "192.0.2.1", "", 6}, {K::SameAddress, "192.0.2.1", "", 9}}},
        {"empty values are not the same value",
         "[[device.interface]]\nzone = 'a'\n[[device.interface]]\nzone = 'b'\n",
         {}},
    };
    for (const auto& c : cases) {
        const Reviewed r = review(c.text);
        // ASSERT rather than EXPECT: every case must parse and fill, and a fault would leave no
        // notes to compare.
        ASSERT_EQ(r.error, "") << c.what;
        std::vector<std::tuple<K, std::string, std::string, int>> got;
        for (const ConfigNote& n : r.notes) got.emplace_back(n.kind, n.subject, n.hint, n.line);
        EXPECT_EQ(got, c.notes) << c.what;
    }
}

TEST(ReviewConfig, TwoInterfacesAreNamedByNumberAndLine) {
    const Reviewed r = review(
        "[[device.interface]]\nip = 'a'\n[[device.interface]]\nip = 'b'\n"
        "[[device.interface]]\n\nip = 'a'\n");
    ASSERT_EQ(r.notes.size(), 1u);
    EXPECT_EQ(r.notes[0].earlier, 1u);
    EXPECT_EQ(r.notes[0].interface, 3u);
    EXPECT_EQ(r.notes[0].earlierLine, 2);
    EXPECT_EQ(r.notes[0].line, 7);
}

// Every later copy of a value is told against the first, not against the copy before it.
TEST(ReviewConfig, ACopyIsToldAgainstTheFirst) {
    const Reviewed r = review(
        "[[device.interface]]\nip = 'a'\n[[device.interface]]\nip = 'a'\n"
        "[[device.interface]]\nip = 'a'\n");
    std::vector<std::tuple<std::size_t, int, std::size_t, int>> got;  // earlier, its line, interface, line
    for (const ConfigNote& n : r.notes) got.emplace_back(n.earlier, n.earlierLine, n.interface, n.line);
    const std::vector<std::tuple<std::size_t, int, std::size_t, int>> want = {{1, 2, 2, 4}, {1, 2, 3, 6}};
    EXPECT_EQ(got, want);
}

// The path counts list entries from 1 in brackets and keeps the file's letter case. The line is
// that of the value at fault, such as 6 for the vlanid of the second interface.
TEST(FillFault, NamesTheFullPathAndTheLineOfTheValue) {
    const struct {
        std::string text;
        std::string path;
        int line;
        TomlKind kind;
        FillFault::Wanted wanted;
    } cases[] = {
        {"[device]\n[[device.interface]]\nip = '1'\n[[device.interface]]\nip = '2'\nvlanid = 20\n",
         "device.interface[2].vlanid", 6, TomlKind::Integer, FillFault::Wanted::String},
        {"[Device]\nDeviceName = true\n", "Device.DeviceName", 2, TomlKind::Bool, FillFault::Wanted::String},
        {"[device]\ninterface = [\n { ip = '1' },\n { ip = 1.5 },\n]\n", "device.interface[2].ip", 4, TomlKind::Float,
         FillFault::Wanted::String},
        {"[device]\ninterface = ['a']\n", "device.interface[1]", 2, TomlKind::String, FillFault::Wanted::Table},
        {"[device.interface]\nip = '1'\n", "device.interface", 1, TomlKind::Table, FillFault::Wanted::Array},
        {"\ndevice = 'x'\n", "device", 2, TomlKind::String, FillFault::Wanted::Table},
    };
    for (const auto& c : cases) {
        auto root = parseToml(c.text);
        ASSERT_TRUE(root) << c.text;
        // No sources are collected here; filling still reports its fault.
        auto config = fillDeviceConfig(*root, nullptr);
        ASSERT_FALSE(config) << c.text;
        EXPECT_EQ(config.error().path, c.path) << c.text;
        EXPECT_EQ(config.error().place.line, c.line) << c.text;
        EXPECT_EQ(config.error().kind, c.kind) << c.text;
        EXPECT_EQ(config.error().wanted, c.wanted) << c.text;
    }
}

// Each value knows where the file writes it, so that the console quotes it from the parse.
TEST(TomlEntry, KnowsTheValueAsWritten) {
    const struct {
        std::string_view text;
        std::vector<std::string_view> path;  // the keys down to the entry
        std::string_view written;
    } cases[] = {
        {"vlanid = 20\n", {"vlanid"}, "20"},
        {"vlanid=20 # the VLAN\n", {"vlanid"}, "20"},
        {"x = { ifname = 'p', vlanid = 14 }", {"x", "vlanid"}, "14"},
        {"x = { vlanid = 1, vlanid = 2 }", {"x", "vlanid"}, "2"},  // the later one counts
        {"'vlan id' = 1979-05-27\r\n", {"vlan id"}, "1979-05-27"},
        {"d = 1979-05-27T07:32:00 \n", {"d"}, "1979-05-27T07:32:00"},
        {"ip = [1, 2]\n", {"ip"}, "[1, 2]"},
        {"ip = 'text'\n", {"ip"}, "'text'"},
        {"b =\ttrue", {"b"}, "true"},
        {"[t]\nk = -1.5e3\n", {"t", "k"}, "-1.5e3"},
    };
    // The written span leaves out a trailing comment, blanks and a carriage return. It keeps a
    // string's quotes and takes an array whole.
    for (const auto& c : cases) {
        auto root = parseToml(c.text);
        ASSERT_TRUE(root) << c.text;
        // Each key descends one level; get_if leaves table null when an entry is not a table, and
        // the next key's assertion then stops the case.
        const TomlTable* table = &*root;
        const TomlEntry* entry = nullptr;
        for (std::string_view key : c.path) {
            ASSERT_NE(table, nullptr) << c.text;
            entry = findEntry(*table, key);
            ASSERT_NE(entry, nullptr) << c.text << " " << key;
            table = std::get_if<TomlTable>(&entry->value.v);
        }
        EXPECT_EQ(c.text.substr(entry->written.offset, entry->written.size), c.written) << c.text;
    }
}

// The stated message names the line of the last key taken in; the console names the faulty character.
TEST(SyntaxFaultPlace, WhereTheFaultReallyIs) {
    // Columns count characters, not bytes: in the last case the quote is column 5 and the two
    // two-byte letters are columns 6 and 7, so the control byte stands at column 8.
    const struct {
        std::string text;
        int line;
        std::size_t column;
    } cases[] = {
        {"[device]\nip = 192.0.2.1\n", 2, 6},               // the value, not behind it
        {"a = 'x'\nb = [\n  'y',\n  'z' 'w',\n]\n", 4, 7},  // inside a long array
        {"a = 'x'\n\n\nb = \"abc\n", 4, 9},                 // the line end in a string
        {"a = 'x'\nb = \"\"\"never\nclosed\n", 2, 5},       // a string without end: its opening quote
        {"a = 1\na = 2\n", 2, 1},                           // a key given twice
        {"[device]\nx = 1\n\n[device]\n", 4, 1},            // a header given twice
        {"a = \"\\q\"\n", 1, 6},                            // the backslash of a bad escape
        {"a = 'x'\nb = \"ok \\uD800\"\n", 2, 9},            // an escape of no character
        {"a = [1, 'x']\n", 1, 9},                           // the element of another type
        {"\xef\xbb\xbf"
         "a = 1\n",
         1, 1},                                    // a byte-order mark
        {"a = 1 b\n", 1, 7},                       // behind a complete item
        {"x = { a = 1,\n b = 2 }\n", 1, 13},       // a line end inside an inline table
        {"a = tru\n", 1, 5},                       // a word that is no value
        {"a = \"\xc3\xa9\xc3\xa9\x01\"\n", 1, 8},  // columns count characters
    };
    for (const auto& c : cases) {
        auto root = parseToml(c.text);
        ASSERT_FALSE(root) << c.text;
        // The parse error carries only a byte offset; placeOf turns it into the line and column
        // checked here.
        const TextPlace place = placeOf(c.text, root.error().offset);
        EXPECT_EQ(place.line, c.line) << c.text << syntaxFaultText(root.error());
        EXPECT_EQ(place.column, c.column) << c.text << syntaxFaultText(root.error());
    }
}

TEST(TomlTree, EntriesKnowTheirLines) {
    auto root = parseToml("# head\n[device]\n  devicename = 'a'\n\n[[device.interface]]\nip = '1'\n");
    ASSERT_TRUE(root);
    const TomlEntry& device = root->entries.at(0);
    EXPECT_EQ(device.place.line, 2);
    const auto& table = std::get<TomlTable>(device.value.v);
    EXPECT_EQ(table.entries.at(0).place.line, 3);
    // Offset 18 is the key itself: "# head\n" takes 7 bytes and "[device]\n" takes 9, and the two
    // spaces of indentation bring it from 16 to 18.
    EXPECT_EQ(table.entries.at(0).place.offset, 18u);
    // The second entry of the device table is the interface list, placed at its header's line.
    EXPECT_EQ(table.entries.at(1).place.line, 5);
    const auto& list = std::get<TomlTableArray>(table.entries.at(1).value.v);
    EXPECT_EQ(list.tables.at(0).entries.at(0).place.line, 6);
}

}  // namespace
