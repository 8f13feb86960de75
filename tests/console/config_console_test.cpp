// What the console says about the configuration, made from the run's one load of it: the report of a
// file that loaded, the explanation of a fault by its kind, and the cause a text's encoding gives.

#include <gtest/gtest.h>

#include <string>

#include "base/text_encoding.h"
#include "console/config_console.h"
#include "test_files.h"

namespace {

using namespace std::string_literals;

// Loads `content` as the file c.tml; the fault, which the test expects.
ConfigFault faultOf(const TempDir& dir, const std::string& content) {
    // Loading runs inside the helper, so the EXPECT_FALSE reports the content of any case that
    // loaded.
    auto loaded = loadDeviceConfig(dir.write("c.tml", content));
    EXPECT_FALSE(loaded) << content;
    // A loaded file gives an empty ConfigFault, so error() is read only when loading failed.
    return loaded ? ConfigFault{} : loaded.error();
}

// Widens ASCII text to UTF-16 by pairing each byte with a NUL, the NUL first for big-endian: "ab"
// becomes "\0a\0b" big-endian or "a\0b\0" little-endian. No byte-order mark is added; callers
// prepend one when a case needs it.
std::string utf16(std::string_view ascii, bool bigEndian) {
    std::string out;
    for (char c : ascii) {
        if (bigEndian) out.push_back('\0');
        out.push_back(c);
        if (!bigEndian) out.push_back('\0');
    }
    return out;
}

TEST(ConfigConsole, TheEncodingExplained) {
    const std::string doc = "[device]\ndevicename = 'fw'\n";
    const std::string bomCause =
        "the file begins with a byte-order mark: save it as UTF-8 without one\n"
        "(Notepad before 2019 and PowerShell 5.1's Set-Content -Encoding UTF8 write one)\n";
    const std::string utf16Cause =
        "the file is UTF-16 text: save it as UTF-8\n"
        "(Notepad's \"Unicode\" and PowerShell 5.1's > write UTF-16)\n";
    const struct {
        const char* what;
        std::string content;
        TextEncoding encoding;
        std::string message;      // on standard output, as before the explanation knew the encoding
        std::string explanation;  // all of it, at 80 columns
    } cases[] = {
        {"UTF-8 with a byte-order mark", "\xef\xbb\xbf" + doc, TextEncoding::Utf8ByteOrderMark,
         "Near line 0 (last key parsed ''): bare keys cannot contain '\\ufeff'",
         "the fault is at line 1, column 1 of c.tml:\n  \\xef\\xbb\\xbf[device]\n  ^\n" + bomCause},
        {"a byte-order mark alone", "\xef\xbb\xbf", TextEncoding::Utf8ByteOrderMark,
         "Near line 0 (last key parsed ''): bare keys cannot contain '\\ufeff'",
         "the fault is at line 1, column 1 of c.tml:\n  \\xef\\xbb\\xbf\n  ^\n" + bomCause},
        {"UTF-16LE with its mark, as Notepad's \"Unicode\" writes it", "\xff\xfe"s + utf16(doc, false),
         TextEncoding::Utf16, "Near line 0 (last key parsed ''): bare keys cannot contain '\xef\xbf\xbd'",
         "the fault is at line 1, column 1 of c.tml:\n  \\xff\\xfe[\\x00d\\x00e\\x00v\\x00i\\x00c\\x00e\\x00]\\x00\n  "
         "^\n" +
             utf16Cause},
        {"UTF-16LE without a mark", utf16(doc, false), TextEncoding::Utf16,
         "Near line 1 (last key parsed ''): expected '.' or ']' to end table name, but got '\\x00' instead",
         "the fault is at line 1, column 2 of c.tml:\n  [\\x00d\\x00e\\x00v\\x00i\\x00c\\x00e\\x00]\\x00\n   ^\n" +
             utf16Cause},
        {"UTF-16BE with its mark", "\xfe\xff"s + utf16(doc, true), TextEncoding::Utf16,
         "Near line 0 (last key parsed ''): bare keys cannot contain '\xef\xbf\xbd'",
         "the fault is at line 1, column 1 of c.tml:\n  "
         "\\xfe\\xff\\x00[\\x00d\\x00e\\x00v\\x00i\\x00c\\x00e\\x00]\\x00\n  ^\n" +
             utf16Cause},
        {"UTF-16BE without a mark", utf16(doc, true), TextEncoding::Utf16,
         "Near line 0 (last key parsed ''): bare keys cannot contain '\\x00'",
         "the fault is at line 1, column 1 of c.tml:\n  \\x00[\\x00d\\x00e\\x00v\\x00i\\x00c\\x00e\\x00]\\x00\n  ^\n" +
             utf16Cause},
        {"UTF-8 without a mark: the place alone", "[device]\ndevicename = fw\n", TextEncoding::Utf8,
         "Near line 2 (last key parsed 'device.devicename'): expected value but found \"fw\" instead",
         "the fault is at line 2, column 14 of c.tml:\n  devicename = fw\n               ^\n"},
        {"NUL bytes to the end, as a crash leaves a file", doc + "\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0"s,
         TextEncoding::EndsInNul, "Near line 2 (last key parsed 'device'): bare keys cannot contain '\\x00'",
         "the fault is at line 3, column 1 of c.tml:\n  \\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\n  ^\n"
         "the file ends in NUL bytes: was it cut short by a crash?\n"},
        {"one NUL byte is no UTF-16", "[device]\ndevicename = 'f\0w'\nx = ?\n"s, TextEncoding::Utf8,
         "Near line 3 (last key parsed 'device.x'): expected value but found '?' instead",
         "the fault is at line 3, column 5 of c.tml:\n  x = ?\n      ^\n"},
    };
    // Each case is checked four ways: encodingOf on the whole content as at the file's end, the
    // fault's kind, the parser's own message, and the full explanation. The encoding's cause
    // follows the marked place, and plain UTF-8 gets the place alone.
    for (const auto& c : cases) {
        // Each case gets a fresh directory, since every case writes the same name c.tml.
        TempDir dir;
        EXPECT_EQ(encodingOf(c.content, true), c.encoding) << c.what;
        const ConfigFault fault = faultOf(dir, c.content);
        EXPECT_EQ(fault.kind, ConfigFaultKind::Syntax) << c.what;
        EXPECT_EQ(configFaultText(fault), c.message) << c.what;
        EXPECT_EQ(explainConfigFault("c.tml", fault, 80), c.explanation) << c.what;
    }
}

// The one judgment of the log's lines and the configuration's text.
TEST(ConfigConsole, TheEncodingOfTextsWithoutFault) {
    const struct {
        std::string text;
        bool atFileEnd;
        TextEncoding encoding;
    } cases[] = {
        {"", true, TextEncoding::Utf8},
        {"a = 'caf\xc3\xa9'\n", true, TextEncoding::Utf8},
        {"\xff\xfe", true, TextEncoding::Utf16},
        {"\xfe\xff\0a", false, TextEncoding::Utf16},
        {"a\0\0\0\0\0\0\0"s, false, TextEncoding::Utf16},  // NUL bytes all through it
        {"abcdefg\0"s, true, TextEncoding::Utf8},         // one in eight is not
        {"a\0b\0c\0\0\0"s, true, TextEncoding::Utf16},     // NUL bytes before the run at the end
        {"a\0"s, true, TextEncoding::Utf16},               // one NUL byte is no run
        // Text, then NUL bytes to the file's end: where a crash stopped the writing.
        {"a\0\0\0\0\0\0\0"s, true, TextEncoding::EndsInNul},
        {"\0\0\0\0"s, true, TextEncoding::EndsInNul},
        {"\xef\xbb\xbf" "a = 1\n\0\0"s, true, TextEncoding::EndsInNul},
    };
    // atFileEnd decides between UTF-16 and EndsInNul. "a" followed by seven NUL bytes is UTF-16
    // when more may follow, but EndsInNul at the file's end. The empty text at the end is UTF-8.
    for (const auto& c : cases)
        EXPECT_EQ(encodingOf(c.text, c.atFileEnd), c.encoding) << testing::PrintToString(c.text) << c.atFileEnd;
}

TEST(ConfigConsole, TheExplanationByKindOfFault) {
    // One directory serves all cases. faultOf writes and loads c.tml within the same call, so each
    // load sees that case's content.
    TempDir dir;
    const struct {
        const char* what;
        std::string content;
        std::string explanation;
    } cases[] = {
        {"a string without end", "a = 'x'\nb = \"\"\"never\nclosed\n",
         "the string that begins at line 2, column 5 of c.tml has no closing quote:\n  b = \"\"\"never\n      ^\n"},
        {"a number whose fault is its end is no string without end", "a = 1979-05-27T",
         "the fault is at line 1, column 5 of c.tml:\n  a = 1979-05-27T\n      ^\n"},
        {"a value of the wrong kind", "[[device.interface]]\nvlanid = 10\n",
         "device.interface[1].vlanid at line 2 of c.tml is an integer; write it as a string: vlanid = '10'\n"
         "  vlanid = 10\n  ^\n"},
        {"one interface table where a list belongs", "[device.interface]\nip = '1'\n",
         "device.interface at line 1 of c.tml is a table; write its header as [[device.interface]], one for "
         "each interface\n  [device.interface]\n  ^\n"},
        {"an element of the list that is no table", "[device]\ninterface = ['a']\n",
         "device.interface[1] at line 2 of c.tml is a string; it must be a table\n  interface = ['a']\n  ^\n"},
    };
    // The explanation depends on the fault's kind. An unclosed string points to where it opened. A
    // value of the wrong type gives its dotted path, list elements counted from 1, and the form to
    // write. An ordinary syntax fault gives only the place.
    for (const auto& c : cases)
        EXPECT_EQ(explainConfigFault("c.tml", faultOf(dir, c.content), 80), c.explanation) << c.what;

    // A file that cannot be read, and memory that ran out, have their message alone.
    auto missing = loadDeviceConfig((dir.path / "none.tml").string());
    ASSERT_FALSE(missing);
    EXPECT_EQ(explainConfigFault("none.tml", missing.error(), 80), "");
    // This fault is built directly with only its kind and path set, because no load here runs out
    // of memory.
    ConfigFault outOfMemory{ConfigFaultKind::OutOfMemory, "c.tml", {}, {}, {}, {}};
    EXPECT_EQ(configFaultText(outOfMemory), "Out of memory while reading c.tml.");
    EXPECT_EQ(explainConfigFault("c.tml", outOfMemory, 80), "");
}

TEST(ConfigConsole, TheReportOfALoadedFile) {
    TempDir dir;
    auto loaded = loadDeviceConfig(dir.write(
        "c.tml",
        "[device]\n[[device.interface]]\nip = '10.0.0.1'\nvlnaid = '10'\n[[device.interface]]\nip = '10.0.0.1'\n"));
    ASSERT_TRUE(loaded) << configFaultText(loaded.error());
    // The report gives the interface count first. A key that no setting uses comes next with the
    // nearest known name, and then shared addresses, naming both interfaces by their order from 1
    // and the lines of both values.
    EXPECT_EQ(reportConfig("c.tml", *loaded, 80),
              "c.tml: 2 interfaces\n"
              "vlnaid at line 4 of c.tml is not used; did you mean vlanid?\n"
              "interfaces 1 and 2 have the same address '10.0.0.1' (lines 3 and 6 of c.tml)\n");
}

// The note names the two interfaces that share the address and the lines of both values, not only the kind.
TEST(ConfigConsole, TheSameAddressNamesBothInterfaces) {
    TempDir dir;
    auto loaded =
        loadDeviceConfig(dir.write("c.tml",
                                   "[[device.interface]]\nip = '10.0.0.9'\n[[device.interface]]\nip = '10.0.0.2'\n"
                                   "[[device.interface]]\nifname = 'p3'\nip = '10.0.0.9'\n"));
    ASSERT_TRUE(loaded) << configFaultText(loaded.error());
    EXPECT_EQ(reportConfig("c.tml", *loaded, 80),
              "c.tml: 3 interfaces\n"
              "interfaces 1 and 3 have the same address '10.0.0.9' (lines 2 and 7 of c.tml)\n");
}

}  // namespace

// A file whose interfaces all share a name gets ten lines of that kind and their count, not one line each.
TEST(ConfigConsole, RepeatedNotesAreShownTenTimesThenCounted) {
    TempDir dir;
    std::string text;
    for (int n = 0; n < 1000; ++n) text += "[[device.interface]]\nifname = 'same'\nip = '10.0." + std::to_string(n) + "'\n";
    text += "[[device.interface]]\nifname = 'other'\nip = '10.0.0'\n";  // the 1001st shares an address
    auto loaded = loadDeviceConfig(dir.write("c.tml", text));
    ASSERT_TRUE(loaded) << configFaultText(loaded.error());
    std::string wanted = "c.tml: 1001 interfaces\n";
    // Interfaces 2 to 11 make the ten notes shown. The other 989 of the 999 repeated names are
    // only counted, and the address note, being of another kind, is still shown after them.
    for (int n = 2; n <= 11; ++n)
        wanted += "interfaces 1 and " + std::to_string(n) + " have the same name 'same' (lines 2 and " +
                  std::to_string(3 * n - 1) + " of c.tml)\n";
    wanted += "and 989 more interfaces with the same name as an earlier one\n";
    wanted += "interfaces 1 and 1001 have the same address '10.0.0' (lines 3 and 3003 of c.tml)\n";
    EXPECT_EQ(reportConfig("c.tml", *loaded, 80), wanted);
}
