#include "platform/long_path.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Builds multibyte runs whose byte, character and UTF-16 unit counts differ. For example,
// repeated("é", 130) is 260 bytes but 130 units, and repeated("🚦", 129) is 516 bytes and 258
// units.
std::string repeated(std::string_view piece, std::size_t times) {
    std::string text;
    for (std::size_t i = 0; i < times; ++i) text.append(piece);
    return text;
}

// Three names of 90 letters: 272 characters, beyond the limit with any root.
const std::string a90 = std::string(90, 'a'), b90 = std::string(90, 'b'), c90 = std::string(90, 'c');
// The backslash form is what every prefixed result holds. deepSlashed is the same path with
// slashes, so those cases also show the slashes turned into backslashes once the prefix is added.
const std::string deep = a90 + "\\" + b90 + "\\" + c90;
const std::string deepSlashed = a90 + "/" + b90 + "/" + c90;

// The limit is 260 units: "C:\" plus 256 letters is 259 units and is left alone, while 257 letters
// make 260 units and take the prefix. Likewise "C:\" plus 129 traffic-light characters is 3 + 258
// = 261 units.
TEST(LongPathForm, TakesThePrefixOnlyBeyondTheLimit) {
    const struct {
        const char* what;
        // folder is the current folder that relative, rooted and drive-relative paths are resolved
        // against. It can itself be long, prefixed or a share, and it alone can push a short path
        // past the limit.
        std::string path, folder, expected;
    } cases[] = {
        {"short absolute", "C:\\logs\\traffic.log", "C:\\work", "C:\\logs\\traffic.log"},
        {"short relative, slashes left to the system", "logs/./traffic.log", "C:\\work", "logs/./traffic.log"},
        {"empty", "", "C:\\work", ""},
        {"259 units", "C:\\" + std::string(256, 'x'), "C:\\work", "C:\\" + std::string(256, 'x')},
        {"260 units", "C:\\" + std::string(257, 'x'), "C:\\work", "\\\\?\\C:\\" + std::string(257, 'x')},
        // The limit counts UTF-16 units, not bytes and not characters.
        {"263 bytes, 133 units", "C:\\" + repeated("é", 130), "C:\\work", "C:\\" + repeated("é", 130)},
        {"261 units in 132 characters", "C:\\" + repeated("🚦", 129), "C:\\work", "\\\\?\\C:\\" + repeated("🚦", 129)},

        {"long absolute", "C:\\" + deep + "\\traffic.log", "D:\\work", "\\\\?\\C:\\" + deep + "\\traffic.log"},
        {"long absolute with slashes", "c:/" + deepSlashed + "/traffic.log", "D:\\work",
         "\\\\?\\c:\\" + deep + "\\traffic.log"},
        {"dot names and doubled separators resolved",
         "C:\\x\\..\\" + a90 + "\\.\\\\" + b90 + "\\" + c90 + "\\traffic.log", "D:\\work",
         "\\\\?\\C:\\" + deep + "\\traffic.log"},
        {"never above the root", "C:\\..\\..\\" + deep + "\\traffic.log", "D:\\work",
         "\\\\?\\C:\\" + deep + "\\traffic.log"},
        {"trailing dots and blanks of the last name dropped", "C:\\" + deep + "\\traffic.log. .", "D:\\work",
         "\\\\?\\C:\\" + deep + "\\traffic.log"},
        {"kept when a separator follows", "C:\\" + deep + "\\logs. \\", "D:\\work",
         "\\\\?\\C:\\" + deep + "\\logs. \\"},

        // Either length counts: the path as given, and the path made absolute and cleaned.
        {"long as given, short once cleaned", "C:\\" + repeated("x\\..\\", 60) + "traffic.log", "D:\\work",
         "\\\\?\\C:\\traffic.log"},
        {"short as given and in a short folder, long once made absolute", "logs\\traffic.log",
         "C:\\" + a90 + "\\" + b90 + "\\" + std::string(70, 'c'),
         "\\\\?\\C:\\" + a90 + "\\" + b90 + "\\" + std::string(70, 'c') + "\\logs\\traffic.log"},
        {"relative in a long current folder", "traffic.log", "C:\\" + deep, "\\\\?\\C:\\" + deep + "\\traffic.log"},
        {"long relative in a short current folder", deepSlashed + "/traffic.log", "C:\\work",
         "\\\\?\\C:\\work\\" + deep + "\\traffic.log"},
        {"relative climbing out of the current folder", "..\\traffic.log", "C:\\" + deep + "\\d",
         "\\\\?\\C:\\" + deep + "\\traffic.log"},
        {"current folder given with the prefix", "traffic.log", "\\\\?\\C:\\" + deep,
         "\\\\?\\C:\\" + deep + "\\traffic.log"},
        {"drive-relative on the current drive", "c:" + deep, "C:\\work", "\\\\?\\C:\\work\\" + deep},
        {"drive-relative on another drive", "D:" + deep, "C:\\work", "D:" + deep},
        {"rooted on the current drive", "/" + deepSlashed, "D:\\work", "\\\\?\\D:\\" + deep},

        {"share", "\\\\server\\share\\" + deep, "C:\\work", "\\\\?\\UNC\\server\\share\\" + deep},
        {"share with slashes, never above the share", "//server/share/../" + deepSlashed, "C:\\work",
         "\\\\?\\UNC\\server\\share\\" + deep},
        {"relative in a share", "traffic.log", "\\\\server\\share\\" + deep,
         "\\\\?\\UNC\\server\\share\\" + deep + "\\traffic.log"},
        {"rooted in a share", "\\" + deep, "\\\\?\\UNC\\server\\share\\work", "\\\\?\\UNC\\server\\share\\" + deep},
        {"server without a share", "\\\\" + std::string(300, 's'), "C:\\work", "\\\\" + std::string(300, 's')},

        {"prefixed already", "\\\\?\\C:\\" + deep + "\\..", "D:\\work", "\\\\?\\C:\\" + deep + "\\.."},
        {"prefixed share already", "\\\\?\\UNC\\server\\share\\" + deep, "D:\\work",
         "\\\\?\\UNC\\server\\share\\" + deep},
        {"object manager name", "\\??\\C:\\" + deep, "D:\\work", "\\??\\C:\\" + deep},
        {"device", "\\\\.\\pipe\\" + deep, "D:\\work", "\\\\.\\pipe\\" + deep},
    };
    // Each case is checked on its own, and a failure is reported with its description, so one
    // wrong form does not hide the others.
    for (const auto& c : cases) EXPECT_EQ(platform::longPathForm(c.path, c.folder), c.expected) << c.what;
}

}  // namespace
