#include <gtest/gtest.h>

#include "driver/options.h"

namespace {

const std::string kUsage =
    "Usage of prog:\n"
    "  -c string\n"
    "    \tSpecification a config file. (default \"config.tml\")\n"
    "  -f string\n"
    "    \tSpecification a log file.\n";

struct Case {
    std::vector<std::string> args;  // after the program name
    ParseStatus status;
    std::string logFile;
    std::string cfg;
    std::string message;  // the syntax error's first line, or empty
};

TEST(ParseOptions, Table) {
    const Case cases[] = {
        {{}, ParseStatus::Run, "", "config.tml", ""},
        {{"-f", ""}, ParseStatus::Run, "", "config.tml", ""},
        {{"-f="}, ParseStatus::Run, "", "config.tml", ""},
        {{"-f"}, ParseStatus::SyntaxError, "", "", "flag needs an argument: -f"},
        {{"-f", "x", "-c"}, ParseStatus::SyntaxError, "", "", "flag needs an argument: -c"},
        {{"log.txt", "-f", "x"}, ParseStatus::Run, "", "config.tml", ""},
        {{"-f", "x", "more", "words"}, ParseStatus::Run, "x", "config.tml", ""},
        {{"-f", "x", "--", "-c", "y"}, ParseStatus::Run, "x", "config.tml", ""},
        {{"-f", "-c"}, ParseStatus::Run, "-c", "config.tml", ""},
        {{"--f=x", "--c=y"}, ParseStatus::Run, "x", "y", ""},
        {{"-f=a=b"}, ParseStatus::Run, "a=b", "config.tml", ""},
        {{"-f", "a", "-f", "b"}, ParseStatus::Run, "b", "config.tml", ""},
        {{"-F", "x"}, ParseStatus::SyntaxError, "", "", "flag provided but not defined: -F"},
        {{"--x=1"}, ParseStatus::SyntaxError, "", "", "flag provided but not defined: -x"},
        {{"---f", "x"}, ParseStatus::SyntaxError, "", "", "bad flag syntax: ---f"},
        {{"-=x"}, ParseStatus::SyntaxError, "", "", "bad flag syntax: -=x"},
        {{"--=x"}, ParseStatus::SyntaxError, "", "", "bad flag syntax: --=x"},
        {{"-h"}, ParseStatus::Help, "", "", ""},
        {{"-help"}, ParseStatus::Help, "", "", ""},
        {{"--help"}, ParseStatus::Help, "", "", ""},
        {{"-h=1"}, ParseStatus::Help, "", "", ""},
        {{"-f", "x", "-h"}, ParseStatus::Help, "", "", ""},
        {{"-x", "-h"}, ParseStatus::SyntaxError, "", "", "flag provided but not defined: -x"},
        {{"-h", "-x"}, ParseStatus::Help, "", "", ""},
        {{"-", "-f", "x"}, ParseStatus::Run, "", "config.tml", ""},
        {{"", "-f", "x"}, ParseStatus::Run, "", "config.tml", ""},
        {{"-f", "x", "-c="}, ParseStatus::Run, "x", "", ""},
        {{"-fx"}, ParseStatus::SyntaxError, "", "", "flag provided but not defined: -fx"},
        {{"-f", "x", "-c", "-h"}, ParseStatus::Run, "x", "-h", ""},
        {{"-f", "x", "-c", "y", "-q"}, ParseStatus::SyntaxError, "", "", "flag provided but not defined: -q"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args{"prog"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        SCOPED_TRACE(testing::PrintToString(c.args));
        ParseOutcome outcome = parseOptions(args);
        ASSERT_EQ(outcome.status, c.status);
        switch (c.status) {
            case ParseStatus::Run:
                EXPECT_EQ(outcome.options.logPath, c.logFile);
                EXPECT_EQ(outcome.options.configPath, c.cfg);
                EXPECT_EQ(outcome.stderrText, "");
                break;
            case ParseStatus::Help:
                EXPECT_EQ(outcome.stderrText, kUsage);
                break;
            case ParseStatus::SyntaxError:
                EXPECT_EQ(outcome.stderrText, c.message + "\n" + kUsage);
                break;
        }
    }
}

// The words after the options are kept, so that a person can be told which were ignored.
TEST(ParseOptions, KeepsTheIgnoredWords) {
    const struct {
        std::vector<std::string> args;
        std::vector<std::string> ignored;
    } cases[] = {
        {{"-f", "x"}, {}},
        {{"traffic.log"}, {"traffic.log"}},
        {{"-c", "y", "log.txt", "-f", "x"}, {"log.txt", "-f", "x"}},
        {{"-f", "x", "--", "-c", "y"}, {"-c", "y"}},  // "--" itself is consumed
        {{"-", "a"}, {"-", "a"}},
        {{"", "-f"}, {"", "-f"}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args{"prog"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        EXPECT_EQ(parseOptions(args).options.ignoredWords, c.ignored) << testing::PrintToString(c.args);
    }
}

TEST(UsageText, NamesTheProgramAsTyped) {
    EXPECT_TRUE(usageText("C:\\tools\\log2scenario.exe").starts_with("Usage of C:\\tools\\log2scenario.exe:\n"));
}

}  // namespace
