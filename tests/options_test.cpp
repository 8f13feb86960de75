/*
 * Checks the command-line parser against tables of argument lists, each run with "prog" put in
 * front as the program name. The cases show the rules the parser keeps: a name takes one dash or
 * two, a value follows as `=text` or as the next word, a later repeat wins, and the first word
 * that is not a flag, or a `--`, ends the flags and sends the rest to `ignoredWords`. Each case
 * checks the status first, then which of stdout and stderr carries text. Further tests cover the
 * suggested name for a misspelt flag and the texts for other options, version, build and usage.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "driver/options.h"
#include "trafficlog/gzip_decoders.h"

// For test failures: the options the table fills, and the words ignored.
void PrintTo(const Options& options, std::ostream* os) {
    // Goes by the option table, so every option it lists prints without naming members here: an
    // entry with a `value` member pointer prints as `-name='text'`, one with a `flag` member
    // pointer as `-name=true` or `-name=false`.
    for (const OptionSpec& option : optionTable()) {
        if (option.value) *os << "-" << option.name << "='" << options.*option.value << "' ";
        if (option.flag) *os << "-" << option.name << "=" << (options.*option.flag ? "true " : "false ");
    }
    *os << "ignored:";
    // Then the words that were not parsed as options, each quoted, and a mark when `--` ended the
    // parsing.
    for (const std::string& word : options.ignoredWords) *os << " '" << word << "'";
    if (options.endedAtDoubleDash) *os << " (after --)";
}

namespace {

// The exact text expected on stderr for help and after the first line of each syntax error; "prog"
// appears in it because every case's argument list starts with that name.
const std::string kUsage =
    "Usage of prog:\n"
    "  -c string\n"
    "    \tSpecification a config file. (default \"config.tml\")\n"
    "  -f string\n"
    "    \tSpecification a log file.\n";

// `logFile` and `cfg` are checked only for `Run`, and `message` only for `SyntaxError`.
struct Case {
    std::vector<std::string> args;  // after the program name
    ParseStatus status;
    std::string logFile;
    std::string cfg;
    std::string message;  // the syntax error's first line, or empty
};

TEST(ParseOptions, Table) {
    // Some cases pin down the order of decisions: in `-f -c` the value is "-c", because a flag
    // that needs a value takes the next word whatever it looks like; `log.txt -f x` leaves `-f`
    // unread, because parsing stops at the first non-flag word; `-x -h` is an error while `-h -x`
    // is help, so the first word that settles the outcome wins.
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
        {{"-f", "x", "-c", "y", "-z"}, ParseStatus::SyntaxError, "", "", "flag provided but not defined: -z"},
        {{"--any-layout=1"}, ParseStatus::SyntaxError, "", "", "flag takes no value: -any-layout"},
        {{"--output"}, ParseStatus::SyntaxError, "", "", "flag provided but not defined: -output"},
        {{"-o"}, ParseStatus::SyntaxError, "", "", "flag needs an argument: -o"},
        {{"--threads"}, ParseStatus::SyntaxError, "", "", "flag needs an argument: -threads"},
        {{"-f", "x", "-q", "-h"}, ParseStatus::Help, "", "", ""},
        {{"--version"}, ParseStatus::Version, "", "", ""},
        {{"-version"}, ParseStatus::Version, "", "", ""},
        {{"-version=2", "-x"}, ParseStatus::Version, "", "", ""},
        {{"-f", "x", "--version", "-h"}, ParseStatus::Version, "", "", ""},
        {{"-h", "--version"}, ParseStatus::Help, "", "", ""},
        {{"-x", "--version"}, ParseStatus::SyntaxError, "", "", "flag provided but not defined: -x"},
        {{"---version"}, ParseStatus::SyntaxError, "", "", "bad flag syntax: ---version"},
        {{"-v"}, ParseStatus::SyntaxError, "", "", "flag provided but not defined: -v"},
        {{"-Version"}, ParseStatus::SyntaxError, "", "", "flag provided but not defined: -Version"},
    };
    for (const Case& c : cases) {
        // `parseOptions` takes the whole argument list, program name included.
        std::vector<std::string> args{"prog"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        // Labels any failure below with the case's arguments, as the loop itself gives no hint
        // which case failed.
        SCOPED_TRACE(testing::PrintToString(c.args));
        ParseOutcome outcome = parseOptions(args);
        // An assertion: on a wrong status the whole test stops, so the later cases are not run and
        // the stream checks never compare texts meant for another status.
        ASSERT_EQ(outcome.status, c.status);
        switch (c.status) {
            case ParseStatus::Run:
                EXPECT_EQ(outcome.options.logPath, c.logFile);
                EXPECT_EQ(outcome.options.configPath, c.cfg);
                EXPECT_EQ(outcome.stderrText, "");
                break;
            // Help goes to stderr alone, while the version text goes to stdout alone.
            case ParseStatus::Help:
                EXPECT_EQ(outcome.stderrText, kUsage);
                EXPECT_EQ(outcome.stdoutText, "");
                break;
            case ParseStatus::Version:
                EXPECT_EQ(outcome.stdoutText, versionText());
                EXPECT_EQ(outcome.stderrText, "");
                break;
            case ParseStatus::SyntaxError:
                // For example `-f` alone gives "flag needs an argument: -f", a newline, then the
                // whole usage text.
                EXPECT_EQ(outcome.stderrText, c.message + "\n" + kUsage);
                break;
        }
    }
}

// The options beyond -f and -c: each by both its names, with one dash or two; a switch takes no value.
TEST(ParseOptions, TheFurtherOptions) {
    // Each expected `Options` names only the members the case sets; every other member keeps its
    // default.
    const struct {
        std::vector<std::string> args;
        Options expected;
    } cases[] = {
        {{"-o", "out"}, {.outputDir = "out"}},
        {{"--output-dir=out dir"}, {.outputDir = "out dir"}},
        {{"-j", "3"}, {.threads = "3"}},
        {{"--threads=x"}, {.threads = "x"}},  // judged by the run, as the environment's setting is
        {{"--any-layout", "-check", "--skip-bad-lines"}, {.anyLayout = true, .checkOnly = true, .skipBadLines = true}},
        {{"--json", "-q"}, {.json = true, .quiet = true}},
        {{"-quiet", "--", "--json"}, {.quiet = true, .ignoredWords = {"--json"}, .endedAtDoubleDash = true}},
        {{"-j", "--json"}, {.threads = "--json"}},  // a value may begin with a dash
    };
    for (const auto& c : cases) {
        std::vector<std::string> args{"prog"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        SCOPED_TRACE(testing::PrintToString(c.args));
        const ParseOutcome outcome = parseOptions(args);
        ASSERT_EQ(outcome.status, ParseStatus::Run);
        // Every member at once: one an option fills that the case does not expect fails too.
        Options expected = c.expected;
        // The table above shows the config path is "config.tml" whenever `-c` is absent, so that
        // default is added here rather than written into each case.
        expected.configPath = "config.tml";
        EXPECT_EQ(outcome.options, expected);
        EXPECT_EQ(outcome.stderrText, "");
    }
}

// Words that come after the flags end are kept in order, nothing dropped, empty words included.
TEST(ParseOptions, TheIgnoredWordsInOrder) {
    const struct {
        std::vector<std::string> args, ignored;
    } cases[] = {
        {{"-f", "x"}, {}},
        {{"-f", "x", "log.txt", "-c", "y"}, {"log.txt", "-c", "y"}},
        {{"-f", "x", "--", "-c", "y"}, {"-c", "y"}},  // the "--" is consumed
        {{"-f", "x", "--"}, {}},
        {{"-", "-f", "x"}, {"-", "-f", "x"}},
        {{"", ""}, {"", ""}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args{"prog"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        SCOPED_TRACE(testing::PrintToString(c.args));
        EXPECT_EQ(parseOptions(args).options.ignoredWords, c.ignored);
        // Each case has at most one `--`, so the mark is expected exactly when the arguments
        // contain one.
        EXPECT_EQ(parseOptions(args).options.endedAtDoubleDash, std::ranges::count(c.args, "--") > 0);
    }
}

// A syntax error for an unknown name also reports the defined name closest to it, spelt with the
// dashes that name is typed with, or nothing when none is close.
TEST(ParseOptions, AnUndefinedNameGetsTheNearestDefinedOne) {
    const struct {
        std::string arg, nearest;
    } cases[] = {
        {"--any-layuot", "--any-layout"},    // two letters swapped
        {"--skip-bad-line", "--skip-bad-lines"},
        {"--chek", "--check"},
        {"-F", "-f"},                        // another case
        {"--output", "--output-dir"},        // the start of a longer name
        {"--thread=2", "--threads"},         // its value aside
        {"-x", ""},                          // one letter changed keeps nothing of it
        {"--frobnicate", ""},                // far from every name
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arg);
        // Each name is passed with its value, if any, still attached: `--thread=2` must still find
        // `--threads`.
        const ParseOutcome outcome = parseOptions({"prog", c.arg});
        EXPECT_EQ(outcome.status, ParseStatus::SyntaxError);
        EXPECT_EQ(outcome.nearestName, c.nearest);
    }
    // Only an undefined name has one.
    EXPECT_EQ(parseOptions({"prog", "--json=1"}).nearestName, "");
}

// The one-line note that names the options the usage text leaves out must list exactly those with
// an empty usage string, except the one that asks for help.
TEST(OtherOptionsLine, NamesEveryOptionTheUsageTextLeavesOut) {
    const std::string line = otherOptionsLine();
    for (const OptionSpec& option : optionTable()) {
        // A one-letter name is looked for with one dash and a longer name with two; the leading
        // space keeps `-f` from matching inside a longer word.
        const std::string typed = (option.name.size() == 1 ? "-" : "--") + std::string(option.name);
        // An option that takes a value is expected with a space after its name, before the name of
        // its value.
        const bool listed = line.find(" " + typed + (option.valueName.empty() ? "" : " ")) != std::string::npos;
        EXPECT_EQ(listed, option.usage.empty() && option.asks != ParseStatus::Help) << typed;
    }
    EXPECT_TRUE(line.ends_with("the manual page (man log2scenario) and README describe them all.\n")) << line;
}

TEST(VersionText, NamesTheProgramAndItsVersion) {
    const std::string text = versionText();
    EXPECT_TRUE(text.starts_with("log2scenario ")) << text;
    // The version text is exactly one line: its only newline is its last character.
    EXPECT_TRUE(text.ends_with("\n") && text.find('\n') == text.size() - 1) << text;
    EXPECT_GT(text.size(), std::string_view("log2scenario \n").size()) << text;
}

// --verbose right after --version adds the library that unpacks gzip logs; anywhere else it changes nothing.
TEST(VersionText, VerboseNamesTheGzipLibrary) {
    // Only a bare `--verbose` as the very next word after `--version` adds the build text; after
    // another word, or with a value, it is ignored and the status stays `Version`.
    const struct {
        std::vector<std::string> args;
        bool verbose;
    } cases[] = {
        {{"--version", "--verbose"}, true},
        {{"-version", "-verbose", "-x"}, true},
        {{"--version", "-f", "--verbose"}, false},
        {{"--version", "--verbose=1"}, false},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args{"prog"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        SCOPED_TRACE(testing::PrintToString(c.args));
        const ParseOutcome outcome = parseOptions(args);
        EXPECT_EQ(outcome.status, ParseStatus::Version);
        EXPECT_EQ(outcome.stdoutText, c.verbose ? versionText() + buildText() : versionText());
    }
    EXPECT_EQ(buildText(), "gzip: " + std::string(kGzipDecoder.library()) + "\n");
    // Which library prefix is expected depends on the build macro that chooses between ISA-L and
    // zlib.
    EXPECT_TRUE(buildText().starts_with(LOG2SCENARIO_HAVE_ISAL ? "gzip: ISA-L 2." : "gzip: zlib 1.")) << buildText();
}

TEST(UsageText, NamesTheProgramAsTyped) {
    // The program name is used as given, backslashes and extension included, not cut down to its
    // last path component.
    EXPECT_TRUE(usageText("C:\\tools\\log2scenario.exe").starts_with("Usage of C:\\tools\\log2scenario.exe:\n"));
}

}  // namespace
