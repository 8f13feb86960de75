/*
 * Checks normalizeRecord against a table of fields before and after. The action becomes pass, drop
 * or undefined, and the protocol stays as it is or becomes undefined. The description gets a base
 * text plus one exception note for each unmapped value, and a NAT destination trades places with
 * the destination. Each row is built through toLine, normalised with a fresh buffer, and every
 * touched field is compared, along with the source address, which must stay. A second test checks
 * that mapped values view the shared fixed texts.
 */
#include <gtest/gtest.h>

#include "trafficlog/fixed_texts.h"
#include "trafficlog/normalize.h"

namespace {

// The fields that the normalisation touches, before and after.
struct Fields {
    // The description member is only compared on the way out: toLine never copies it, so every
    // input line starts with the description ScenarioLine gives by default.
    std::string_view destip, natsrcip, natdestip, srcport, destport, natdestport, protocol, action,
        description;
};

ScenarioLine toLine(const Fields& f) {
    ScenarioLine line;
    // No row uses this address elsewhere, so checking it after normalisation shows the source
    // address is left alone whatever else is exchanged.
    line.srcip = "10.0.0.1";
    line.destip = f.destip;
    line.natsrcip = f.natsrcip;
    line.natdestip = f.natdestip;
    line.srcport = f.srcport;
    line.destport = f.destport;
    line.natdestport = f.natdestport;
    line.protocol = f.protocol;
    line.action = f.action;
    return line;
}

TEST(NormalizeRecord, Table) {
    const struct {
        const char* what;
        Fields in, out;
    } cases[] = {
        {"allow and tcp: no note",
         {"D", "S", "", "1", "2", "4", "tcp", "allow", ""},
         {"D", "S", "", "1", "2", "4", "tcp", "pass", " ,"}},
        {"every drop verdict",
         {"D", "", "", "", "", "", "udp", "reset-both", ""},
         {"D", "", "", "", "", "", "udp", "drop", " ,"}},
        {"capital Allow is unmapped",
         {"D", "", "", "", "", "", "icmp", "Allow", ""},
         {"D", "", "", "", "", "", "icmp", "undefined", " , | exception(action:Allow)"}},
        {"empty action",
         {"D", "", "", "", "", "", "tcp", "", ""},
         {"D", "", "", "", "", "", "tcp", "undefined", " , | exception(action:)"}},
        {"undefined as logged still gets its note",
         {"D", "", "", "", "", "", "tcp", "undefined", ""},
         {"D", "", "", "", "", "", "tcp", "undefined", " , | exception(action:undefined)"}},
        {"both notes, action first",
         {"D", "", "", "", "", "", "TCP", "deny ", ""},
         {"D", "", "", "", "", "", "undefined", "undefined", " , | exception(action:deny ) | exception(protocol:TCP)"}},
        {"empty protocol",
         {"D", "", "", "", "", "", "", "drop", ""},
         {"D", "", "", "", "", "", "undefined", "drop", " , | exception(protocol:)"}},
        {"protocol with a leading blank",
         {"D", "", "", "", "", "", " tcp", "drop-ICMP", ""},
         {"D", "", "", "", "", "", "undefined", "drop", " , | exception(protocol: tcp)"}},
        {"zero NAT destination is cleared, no exchange, zero ports cleared",
         {"A", "0.0.0.0", "0.0.0.0", "0", "0", "0", "tcp", "allow", ""},
         {"A", "", "", "", "", "", "tcp", "pass", " ,"}},
        {"NAT destination exchanges address and port",
         {"A", "", "B", "1", "P", "Q", "tcp", "allow", ""},
         {"B", "", "A", "1", "Q", "P", "tcp", "pass", " ,"}},
        {"exchanged zero port is cleared after the exchange",
         {"A", "", "B", "1", "80", "0", "tcp", "allow", ""},
         {"B", "", "A", "1", "", "80", "tcp", "pass", " ,"}},
        {"both exchanged ports zero",
         {"A", "", "B", "", "0", "0", "tcp", "allow", ""},
         {"B", "", "A", "", "", "", "tcp", "pass", " ,"}},
        {"empty ports are exchanged too",
         {"A", "", "B", "", "", "9", "tcp", "allow", ""},
         {"B", "", "A", "", "9", "", "tcp", "pass", " ,"}},
        {"near miss of 0.0.0.0 triggers the exchange",
         {"A", "", "0.0.0.1", "", "1", "2", "tcp", "allow", ""},
         {"0.0.0.1", "", "A", "", "2", "1", "tcp", "pass", " ,"}},
        {"0.0.0.0 with a trailing blank triggers the exchange",
         {"A", "", "0.0.0.0 ", "", "", "", "tcp", "allow", ""},
         {"0.0.0.0 ", "", "A", "", "", "", "tcp", "pass", " ,"}},
        {"a zero destination moves into natdestip and stays",
         {"0.0.0.0", "", "B", "", "", "", "tcp", "allow", ""},
         {"B", "", "0.0.0.0", "", "", "", "tcp", "pass", " ,"}},
        {"ports that merely look like zero stay",
         {"A", "0.0.0.0 ", "", "00", " 0", "", "tcp", "allow", ""},
         {"A", "0.0.0.0 ", "", "00", " 0", "", "tcp", "pass", " ,"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScenarioLine line = toLine(c.in);
        // A fresh buffer for each row, so no row's result can hold text left by another.
        std::string buffer;
        normalizeRecord(line, buffer);
        EXPECT_EQ(line.srcip, "10.0.0.1");
        EXPECT_EQ(line.destip, c.out.destip);
        EXPECT_EQ(line.natsrcip, c.out.natsrcip);
        EXPECT_EQ(line.natdestip, c.out.natdestip);
        EXPECT_EQ(line.srcport, c.out.srcport);
        EXPECT_EQ(line.destport, c.out.destport);
        EXPECT_EQ(line.natdestport, c.out.natdestport);
        EXPECT_EQ(line.protocol, c.out.protocol);
        EXPECT_EQ(line.action, c.out.action);
        EXPECT_EQ(line.description, c.out.description);
    }
}

TEST(NormalizeRecord, FixedValuesAreNotCopied) {
    // An allow/tcp line maps to pass, tcp and the bare description; isFixed tells the shared fixed
    // objects apart from equal copies, which an equality check could not.
    ScenarioLine line = toLine({"D", "", "", "", "", "", "tcp", "allow", ""});
    std::string buffer;
    normalizeRecord(line, buffer);
    EXPECT_TRUE(fixed::isFixed(line.action));
    EXPECT_TRUE(fixed::isFixed(line.protocol));
    EXPECT_TRUE(fixed::isFixed(line.description));
}

}  // namespace
