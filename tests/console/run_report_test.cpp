#include "console/run_report.h"

#include <gtest/gtest.h>

namespace {

TEST(RunReport, Table) {
    const struct {
        ConversionTotals totals;
        double seconds, waited;
        std::string_view text;
    } cases[] = {
        {{476'000'000, 1'234'567, 3, 10, 1'300'000, 35, 120},
         1.0, 0,
         "t.log: 1,234,567 records read; 3 comment lines and 10 lines of other log types passed over\n"
         "s.csv: 1,300,000 rows; 35 records skipped (listed in r.txt); 120 records with notes\n"
         "Done in 1.00 s (476 MB/s).\n"},
        {{100, 1, 1, 1, 1, 1, 1},
         0.5, 0,  // one of each: singular words
         "t.log: 1 record read; 1 comment line and 1 line of other log types passed over\n"
         "s.csv: 1 row; 1 record skipped (listed in r.txt); 1 record with notes\n"
         "Done in 0.50 s (200 bytes/s).\n"},
        {{0, 0, 0, 0, 0, 0, 0},
         90, 0,  // nothing skipped: no pointer to the report
         "t.log: 0 records read; 0 comment lines and 0 lines of other log types passed over\n"
         "s.csv: 0 rows; 0 records skipped; 0 records with notes\n"
         "Done in 1 min 30 s (0 bytes/s).\n"},
        {{6'000, 1, 0, 0, 1, 0, 0},
         0.93, 0.92,  // a run that waited for a free second: the wait is not conversion time
         "t.log: 1 record read; 0 comment lines and 0 lines of other log types passed over\n"
         "s.csv: 1 row; 0 records skipped; 0 records with notes\n"
         "Done in 0.01 s (600 kB/s); waited 0.9 s for a free second.\n"},
        {{3'000, 0, 0, 16, 0, 0, 0, 16},
         0.5, 0,  // a log saved by a spreadsheet: every field in quotes
         "t.log: 0 records read; 0 comment lines and 16 lines of other log types passed over\n"
         "16 of them have the type \"TRAFFIC\" in double quotes: the log was saved with quotes around its fields, "
         "as a spreadsheet saves it; convert the log as the firewall exported it, or read this copy as it is: "
         "log2scenario --any-layout -f \"t.log\" (with the run's other options)\n"
         "s.csv: 0 rows; 0 records skipped; 0 records with notes\n"
         "Done in 0.50 s (6.00 kB/s).\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(runReport(c.totals, c.seconds, c.waited, "t.log", "s.csv", "r.txt"), c.text);
}

// Only a run whose records all miss a configuration that has interfaces is told that it may be another
// device's.
TEST(RunReport, TellsOfAConfigurationNoRecordMatched) {
    ConversionTotals totals;
    totals.records = 15;
    EXPECT_EQ(unmatchedConfigNote(totals, 4, "c.tml", "t.log"),
              "No record of t.log matched an interface of c.tml by its name, zone or address: every row's dst-fw is "
              "\"Undefined\". Is c.tml the configuration of the firewall that wrote this log?\n");
    EXPECT_EQ(unmatchedConfigNote(totals, 0, "c.tml", "t.log"), "");  // no interface: told when it loads
    totals.recordsMatched = 1;
    EXPECT_EQ(unmatchedConfigNote(totals, 4, "c.tml", "t.log"), "");
    totals = {};
    EXPECT_EQ(unmatchedConfigNote(totals, 4, "c.tml", "t.log"), "");  // no record at all
}

// With --any-layout the report says what the layout read; the same totals without it say nothing of it.
TEST(RunReport, WhatAnyLayoutRead) {
    ConversionTotals totals{1'000, 7, 1, 2, 7, 0, 0};
    totals.recordsWithMoreFields = 3;
    totals.recordsWithFewerFields = 1;
    totals.recordsWithQuotedFields = 5;
    const std::string base = "t.log: 7 records read; 1 comment line and 2 lines of other log types passed over\n";
    const std::string rest = "s.csv: 7 rows; 0 records skipped; 0 records with notes\nDone in 1.00 s (1.00 kB/s).\n";
    EXPECT_EQ(runReport(totals, 1, 0, "t.log", "s.csv", "r.txt", LineLayout::AnyLayout),
              base + "--any-layout: 3 records with more fields than 65, 1 with fewer, 5 with fields in double quotes\n" +
                  rest);
    EXPECT_EQ(runReport(totals, 1, 0, "t.log", "s.csv", "r.txt"), base + rest);
    totals.recordsWithMoreFields = 1;
    EXPECT_NE(runReport(totals, 1, 0, "t.log", "s.csv", "r.txt", LineLayout::AnyLayout)
                  .find("--any-layout: 1 record with more fields than 65, 1 with fewer"),
              std::string::npos);
}

// With --any-layout the report counts the suspect lines and names the first few; without it, nothing.
TEST(RunReport, SuspectLines) {
    ConversionTotals totals{1'000, 7, 0, 0, 7, 0, 0};
    totals.logFields = 46;
    const std::string tail = " converted: traffic lines whose number of fields differs from the log's first traffic "
                             "line's (46), or whose ports are not digits, as a line with fields lost or split leaves "
                             "them; --check lists them all\n";
    const struct {
        std::uint64_t count;
        std::array<std::uint64_t, 5> first;
        std::string said;
    } cases[] = {
        {1, {9}, "1 suspect line (line 9)"},
        {5, {2, 3, 5, 8, 1'013}, "5 suspect lines (lines 2, 3, 5, 8, 1,013)"},
        {6, {2, 3, 5, 8, 13}, "6 suspect lines (lines 2, 3, 5, 8, 13, ...)"},
    };
    for (const auto& c : cases) {
        totals.suspectLines = c.count;
        totals.firstSuspectLines = c.first;
        const std::string report = runReport(totals, 1, 0, "t.log", "s.csv", "r.txt", LineLayout::AnyLayout);
        EXPECT_NE(report.find("\n" + c.said + tail), std::string::npos) << report;
        EXPECT_EQ(runReport(totals, 1, 0, "t.log", "s.csv", "r.txt").find("suspect"), std::string::npos);
    }
    totals.suspectLines = 0;
    EXPECT_EQ(runReport(totals, 1, 0, "t.log", "s.csv", "r.txt", LineLayout::AnyLayout).find("suspect"), std::string::npos);
}

}  // namespace
