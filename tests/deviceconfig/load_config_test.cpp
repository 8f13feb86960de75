// Filling the configuration records from a file: the matching of keys and the faults of filling.

#include <gtest/gtest.h>

#include <string>

#include "deviceconfig/device_config.h"
#include "deviceconfig/toml_parser.h"
#include "platform/platform.h"
#include "test_files.h"

namespace {

// The whole record in one line: the name, then each interface as [ifname|ip|zone|vlanid].
std::string describe(const DeviceConfig& config) {
    // Building the whole record as one string lets a single equality check every field at once; an
    // empty field shows as nothing between its separators, so an interface with only ip = '1'
    // reads "[|1||]".
    std::string out = "name=" + config.device.name + ";";
    // Interfaces print in the order held in config.device.interfaces, so each expected string also
    // fixes the order in which table-array elements were filled.
    for (const Interface& n : config.device.interfaces) {
        out += " [" + n.name + "|" + n.address + "|" + n.zone + "|" + n.vlan + "]";
    }
    return out;
}

// Writes the content to a temporary file and loads it, then returns either the description or the
// fault's text, so filling cases and fault cases are compared as plain strings.
std::string loadText(std::string_view content) {
    // The file exists only for the life of dir, so the load must finish inside this function.
    TempDir dir;
    auto config = loadDeviceConfig(dir.write("config.tml", content));
    // The result converts to true on success; on failure only error() is read, and configFaultText
    // turns it into the message the tests expect.
    return config ? describe(config->config) : configFaultText(config.error());
}

// Three documents below must fill to this same record: header tables with every string form, an
// inline array with CRLF line ends, and a reordered file with a foreign table in between.
const char kTwoInterfaces[] = "name=fw-a; [port1|192.0.2.1|trust|10] [port2|198.51.100.1|untrust|20]";

// Each case pairs a document with its description or fault text; an empty or comment-only file
// still loads and gives an empty name and no interfaces.
TEST(LoadDeviceConfig, FillsTheRecords) {
    const struct {
        std::string_view doc;
        std::string_view result;
    } cases[] = {
        {"[device]\ndevicename = 'fw-a'\n\n"
         "[[device.interface]]\nifname = 'port1'\nip = '192.0.2.1'\nzone = 'trust'\nvlanid = '10'\n\n"
         "[[device.interface]]\nifname = \"port2\"\nip = \"198.51.100.1\"\nzone = '''untrust'''\nvlanid = "
         "\"\"\"20\"\"\"\n",
         kTwoInterfaces},
        {"[device]\r\ndevicename = 'fw-a'\r\ninterface = [\r\n"
         "  { ifname = 'port1', ip = '192.0.2.1', zone = 'trust', vlanid = '10' },\r\n"
         "  { ifname = 'port2', ip = '198.51.100.1', zone = 'untrust', vlanid = '20' },\r\n]\r\n",
         kTwoInterfaces},
        // The device header after its interfaces, other tables between them.
        {"[[device.interface]]\nifname = 'port1'\nip = '192.0.2.1'\nzone = 'trust'\nvlanid = '10'\n"
         "[other]\nx = 1\n"
         "[[device.interface]]\nifname = 'port2'\nip = '198.51.100.1'\nzone = 'untrust'\nvlanid = '20'\n"
         "[device]\ndevicename = 'fw-a'\n",
         kTwoInterfaces},
        {"", "name=;"},
        {"\n# only a comment\n\n", "name=;"},
        {"[device]\ninterface = []\n", "name=;"},
        {"[[device.interface]]\nip = '192.0.2.1'\n", "name=; [|192.0.2.1||]"},
        // Keys match without regard to letter case.
        {"[DEVICE]\nDeviceName = 'fw'\n[[DEVICE.Interface]]\nIFNAME = 'p'\nIP = '1'\nZone = 'z'\nVlanId = '5'\n",
         "name=fw; [p|1|z|5]"},
        {"[Device]\ndevicename = 'fw'\n[device]\n[[device.interface]]\nip = '1'\n", "name=fw; [|1||]"},
        // Keys and tables of no field pass over, whatever their values; devicename belongs inside device.
        {"devicename = 'top'\nmodel = 7\n[device]\ndevice = 'inner'\nmodel = 'x'\nvlan = 3\n"
         "[[device.interface]]\nip = '1'\nspeed = 1.5\nextra = { a = [1, 2] }\n[other]\nip = 2\n",
         "name=; [|1||]"},
        // Texts are taken as the string rules give them, not trimmed or decoded further.
        {"[[device.interface]]\nzone = \" tr\xFC\x73t \"\nifname = ' tr\xFC\x73t '\n",
         "name=; [ tr\xFC\x73t || tr\xEF\xBF\xBD\x73t |]"},
    };
    // The document is streamed on failure so a broken case can be told apart from the others in
    // the table.
    for (const auto& c : cases) EXPECT_EQ(loadText(c.doc), c.result) << c.doc;
}

// A non-string for a field reports "into a string", a non-array for interface reports "into an
// array", and a non-table where a record is wanted names that record: DeviceConfig for device,
// NetworkConfig for each interface element.
TEST(LoadDeviceConfig, FillingFaults) {
    const struct {
        std::string_view doc;
        std::string_view error;
    } cases[] = {
        {"[[device.interface]]\nvlanid = 10\n", "toml: cannot load TOML value of type int64 into a string"},
        {"[device]\ndevicename = 1.5\n", "toml: cannot load TOML value of type float64 into a string"},
        {"[device]\ndevicename = true\n", "toml: cannot load TOML value of type bool into a string"},
        {"[device]\ndevicename = 1979-05-27\n", "toml: cannot load TOML value of type datetime into a string"},
        {"[device]\ndevicename = ['fw']\n", "toml: cannot load TOML value of type array into a string"},
        {"[device]\ndevicename = {}\n", "toml: cannot load TOML value of type table into a string"},
        {"[[device.devicename]]\n", "toml: cannot load TOML value of type array of tables into a string"},
        {"[device.interface]\nip = '1'\n", "toml: cannot load TOML value of type table into an array"},
        {"[device]\ninterface = 'port1'\n", "toml: cannot load TOML value of type string into an array"},
        {"device = 'fw'\n", "toml: type mismatch for DeviceConfig: expected table but found string"},
        {"device = [{ devicename = 'fw' }]\n", "toml: type mismatch for DeviceConfig: expected table but found array"},
        {"[[device]]\n", "toml: type mismatch for DeviceConfig: expected table but found array of tables"},
        {"[device]\ninterface = ['port1']\n", "toml: type mismatch for NetworkConfig: expected table but found string"},
        {"[device]\ninterface = [[]]\n", "toml: type mismatch for NetworkConfig: expected table but found array"},
        // The whole file is parsed before anything is filled: a later syntax fault comes first.
        {"[device]\ndevicename = 1\n\n[other]\nx = @\n",
         "Near line 5 (last key parsed 'other.x'): expected value but found '@' instead"},
    };
    // Every document here is valid TOML, so each message comes from filling, apart from the last
    // case, which shows that syntax is checked over the whole file first.
    for (const auto& c : cases) EXPECT_EQ(loadText(c.doc), c.error) << c.doc;
}

// A fault is a record of facts; its message is made from them, and the file's text comes with it for the
// console's explanation.
TEST(LoadDeviceConfig, AFaultCarriesItsKindAndPlace) {
    // The directory outlives both loads in this test, so each file stays readable until its load
    // returns.
    TempDir dir;
    const std::string syntaxDoc = "[device]\ndevicename = 'fw'\n\nzone = \"open\n";
    auto syntax = loadDeviceConfig(dir.write("syntax.tml", syntaxDoc));
    ASSERT_FALSE(syntax);
    const ConfigFault& s = syntax.error();
    EXPECT_EQ(s.kind, ConfigFaultKind::Syntax);
    EXPECT_EQ(s.syntax.line, 4);
    // The key path is dotted from the current table, so zone under [device] reads device.zone.
    EXPECT_EQ(s.syntax.keyPath, "device.zone");
    EXPECT_EQ(s.syntax.description, "strings cannot contain newlines");
    // syntaxDoc ends with that newline, so its last byte, size() - 1, is where the string broke.
    EXPECT_EQ(s.syntax.offset, syntaxDoc.size() - 1);  // the line end inside the string
    // The mark stays false because the string ended at a newline rather than at the end of the
    // text.
    EXPECT_FALSE(s.syntax.unclosedString);
    EXPECT_EQ(s.text, syntaxDoc);
    EXPECT_EQ(configFaultText(s), "Near line 4 (last key parsed 'device.zone'): strings cannot contain newlines");

    // A string without end: its opening quote, and the mark that says so.
    auto open = parseToml("a = 1\nb = \"\"\"never closed\n");
    ASSERT_FALSE(open);
    EXPECT_TRUE(open.error().unclosedString);
    EXPECT_EQ(open.error().offset, 10u);
    // syntaxFaultText formats a bare syntax fault in the same shape that configFaultText gives a
    // syntax ConfigFault.
    EXPECT_EQ(syntaxFaultText(open.error()), "Near line 2 (last key parsed 'b'): unexpected EOF");

    const std::string fillDoc = "[device]\ninterface = [\n  7,\n]\n";
    auto fill = loadDeviceConfig(dir.write("fill.tml", fillDoc));
    ASSERT_FALSE(fill);
    const ConfigFault& f = fill.error();
    EXPECT_EQ(f.kind, ConfigFaultKind::Fill);
    // The only element of the array is reported as [1], so element positions in this path count
    // from one.
    EXPECT_EQ(f.fill.path, "device.interface[1]");
    // The fault lies on an array element rather than on a keyed value, so no key is given.
    EXPECT_EQ(f.fill.key, "");
    EXPECT_EQ(f.fill.place.line, 2);
    EXPECT_EQ(f.fill.place.offset, 9u);
    EXPECT_EQ(f.fill.kind, TomlKind::Integer);
    EXPECT_EQ(f.fill.wanted, FillFault::Wanted::Table);
    EXPECT_EQ(f.fill.record, "NetworkConfig");
    EXPECT_EQ(f.text, fillDoc);
    // TomlKind::Integer appears as int64 in the text, matching the integer messages in
    // FillingFaults.
    EXPECT_EQ(configFaultText(f), "toml: type mismatch for NetworkConfig: expected table but found int64");
}

// Each filled field records the line it came from, and keys that fill no field are listed rather
// than failing the load.
TEST(LoadDeviceConfig, ALoadedFileCarriesItsSources) {
    TempDir dir;
    auto loaded = loadDeviceConfig(
        dir.write("config.tml", "[device]\ndevicename = 'fw'\nmodel = 'x'\n[[device.interface]]\nip = '1'\n"));
    ASSERT_TRUE(loaded) << configFaultText(loaded.error());
    EXPECT_EQ(describe(loaded->config), "name=fw; [|1||]");
    EXPECT_EQ(loaded->sources.deviceName.line, 2);
    ASSERT_EQ(loaded->sources.interfaces.size(), 1u);
    EXPECT_EQ(loaded->sources.interfaces[0].address.line, 5);
    // ifname is absent from the file, so its source line stays 0.
    EXPECT_EQ(loaded->sources.interfaces[0].name.line, 0);
    ASSERT_EQ(loaded->sources.unused.size(), 1u);
    // Unused keys carry their full dotted path from the root.
    EXPECT_EQ(loaded->sources.unused[0].path, "device.model");
}

TEST(LoadDeviceConfig, FileErrors) {
    TempDir dir;
    // The path is built inside the fresh directory and never written, so opening it must fail.
    const std::string missing = (dir.path / "config.tml").string();
    // The expected reason comes from the platform layer, so the test does not depend on the
    // wording of one system.
    const std::string notFound = platform::describeError(platform::fileNotFoundCode());
    // The message has the form "open <path>: <reason>".
    EXPECT_EQ(configFaultText(loadDeviceConfig(missing).error()), "open " + missing + ": " + notFound);
    // An empty path keeps the same form, giving "open : " before the reason.
    EXPECT_EQ(configFaultText(loadDeviceConfig("").error()), "open : " + notFound);
    // A file that cannot be opened is of kind Unreadable, apart from Syntax and Fill.
    EXPECT_EQ(loadDeviceConfig(missing).error().kind, ConfigFaultKind::Unreadable);
}

}  // namespace
