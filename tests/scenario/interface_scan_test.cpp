#include <gtest/gtest.h>

#include <random>

#include "scenario/interface_scan.h"

namespace {

struct Scan {
    CarriedState state;
    std::vector<SkipNotice> notices;
    std::vector<bool> skipped;
};

ScenarioLine record(std::string_view src, std::string_view dest, std::string_view in, std::string_view out,
                    std::string_view zone) {
    ScenarioLine r;
    r.srcip = src;
    r.destip = dest;
    r.ininterface = in;
    r.outinterface = out;
    r.destzone = zone;
    return r;
}

Scan scanAll(const std::vector<ScenarioLine>& records, const std::vector<Interface>& interfaces) {
    Scan scan;
    for (std::size_t n = 0; n < records.size(); ++n)
        scan.skipped.push_back(
            scanInterfaces(records[n], static_cast<std::int64_t>(n + 1), interfaces, scan.state, scan.notices));
    return scan;
}

const std::vector<Interface> kThree = {
    {"eth1", "10.0.0.1", "trust", "11"},
    {"eth2", "10.0.0.2", "untrust", "12"},
    {"eth3", "10.0.0.3", "untrust", "13"},
};

TEST(ScanInterfaces, ZoneRuleTakesTheLastInterfaceAsSource) {
    Scan one = scanAll({record("1.1.1.1", "2.2.2.2", "", "", "trust")}, kThree);
    EXPECT_EQ(one.state.destinationFirewalls, (std::vector<std::string_view>{"10.0.0.1"}));
    EXPECT_EQ(one.state.destinationVlan, "11");
    EXPECT_EQ(one.state.sourceFirewall, "10.0.0.3");
    EXPECT_EQ(one.state.sourceVlan, "13");

    Scan two = scanAll({record("1.1.1.1", "2.2.2.2", "", "x", "untrust")}, kThree);
    EXPECT_EQ(two.state.destinationFirewalls, (std::vector<std::string_view>{"10.0.0.2", "10.0.0.3"}));
    EXPECT_EQ(two.state.destinationVlan, "13");
}

TEST(ScanInterfaces, InterfaceRuleAndCarriedState) {
    Scan scan = scanAll(
        {record("1.1.1.1", "2.2.2.2", "eth1", "eth3", "zz"), record("1.1.1.1", "2.2.2.2", "none", "nothing", "trust")},
        kThree);
    EXPECT_EQ(scan.state.sourceFirewall, "10.0.0.1");
    EXPECT_EQ(scan.state.sourceVlan, "11");
    EXPECT_EQ(scan.state.destinationFirewalls, (std::vector<std::string_view>{"10.0.0.3"}));
    EXPECT_EQ(scan.state.destinationVlan, "13");
    EXPECT_EQ(scan.skipped, (std::vector<bool>{false, false}));
}

TEST(ScanInterfaces, NoticesInInterfaceOrderDestinationFirst) {
    Scan scan =
        scanAll({record("10.0.0.3", "10.0.0.2", "", "", "trust"), record("10.0.0.1", "10.0.0.1", "", "", "")}, kThree);
    ASSERT_EQ(scan.notices.size(), 3u);
    EXPECT_EQ(scan.notices[0].recordNumber, 1);
    EXPECT_EQ(scan.notices[0].message, kDestinationSkip);
    EXPECT_EQ(scan.notices[1].message, kSourceSkip);
    EXPECT_EQ(scan.notices[2].recordNumber, 2);
    EXPECT_EQ(scan.notices[2].message, kDestinationSkip);  // both addresses match: only the destination notice
    // The skipped first record still set the carried values from the interface that gave no notice.
    EXPECT_EQ(scan.state.destinationFirewalls, (std::vector<std::string_view>{"10.0.0.1"}));
    EXPECT_EQ(scan.state.sourceFirewall, "10.0.0.3");  // record 2: eth2 and eth3 are the last without a notice
}

// The indexed scan must give exactly what the plain scan gives, record for record.
// Whether a record found an interface of the configuration by its name or zone: the zone rule's source,
// which any interface gives, is no match.
TEST(ScanIndexed, TellsWhetherTheRecordMatchedAnInterface) {
    const InterfaceIndex index = buildInterfaceIndex(kThree);
    const struct {
        ScenarioLine record;
        bool matched;
    } cases[] = {
        {record("1.1.1.1", "2.2.2.2", "", "", "trust"), true},          // zone rule, the zone matches
        {record("1.1.1.1", "2.2.2.2", "", "x", "elsewhere"), false},    // zone rule, no zone matches
        {record("1.1.1.1", "2.2.2.2", "eth1", "none", "trust"), true},  // interface rule, the source's name
        {record("1.1.1.1", "2.2.2.2", "none", "eth2", "zz"), true},     // interface rule, the destination's
        {record("1.1.1.1", "2.2.2.2", "eth1", "eth1", "zz"), true},     // both names one interface's
        {record("1.1.1.1", "2.2.2.2", "none", "nothing", "trust"), false},
    };
    for (const auto& c : cases) {
        CarriedState state;
        std::vector<SkipNotice> notices;
        EXPECT_EQ(scanIndexed(c.record, 1, index, state, notices).matched, c.matched)
            << c.record.ininterface << " " << c.record.outinterface << " " << c.record.destzone;
    }
}

TEST(ScanIndexed, MatchesThePlainScanOnRandomInput) {
    std::mt19937 random(12345);
    auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
    const std::vector<std::string> fewIps = {"", "1", "2", "3", "4", "5"}, fewNames = {"", "a", "b", "c", "ab", "bc"},
                                   fewZones = {"", "z", "y", "x"};
    // Every tenth round: hundreds of interfaces and distinct texts, so that the lookup tables fill up.
    std::vector<std::string> manyIps = fewIps, manyNames = fewNames, manyZones = fewZones;
    for (int k = 0; k < 150; ++k) {
        manyIps.push_back("10.0." + std::to_string(k));
        manyNames.push_back("eth" + std::to_string(k));
        manyZones.push_back("zone" + std::to_string(k % 40));
    }
    for (int round = 0; round < 400; ++round) {
        const bool many = round % 10 == 0;
        const auto& ips = many ? manyIps : fewIps;
        const auto& names = many ? manyNames : fewNames;
        const auto& zones = many ? manyZones : fewZones;
        std::vector<Interface> interfaces(many ? pick(600) : pick(9));
        for (auto& nc : interfaces)
            nc = {names[pick(names.size())], ips[pick(ips.size())], zones[pick(zones.size())], std::to_string(pick(5))};
        std::vector<std::string> text;  // keeps the record texts alive
        text.reserve(1000);             // no reallocation: the records keep views into it
        std::vector<ScenarioLine> records;
        for (int r = 0; r < (many ? 400 : 60); ++r) {
            std::string outName = pick(3) ? names[pick(names.size())] : std::string(pick(2), 'q');
            text.push_back(outName);
            records.push_back(record(ips[pick(ips.size())], ips[pick(ips.size())], names[pick(names.size())],
                                     text.back(), zones[pick(zones.size())]));
        }
        Scan plain, fast;
        InterfaceIndex index = buildInterfaceIndex(interfaces);
        for (std::size_t n = 0; n < records.size(); ++n) {
            const auto i = static_cast<std::int64_t>(n + 1);
            bool a = scanInterfaces(records[n], i, interfaces, plain.state, plain.notices);
            const RecordScan b = scanIndexed(records[n], i, index, fast.state, fast.notices);
            ASSERT_EQ(a, b.skipped) << "round " << round << " record " << n;
            // What the scan says it set does not depend on the values before, and the rest stays: the
            // threads that make rows rely on it.
            CarriedState probe{"?", "?", "?", {"?"}};
            std::vector<SkipNotice> ignored;
            const RecordScan p = scanIndexed(records[n], i, index, probe, ignored);
            ASSERT_EQ(p.setSource, b.setSource);
            ASSERT_EQ(p.setDestination, b.setDestination);
            ASSERT_EQ(probe.sourceFirewall, b.setSource ? fast.state.sourceFirewall : "?");
            ASSERT_EQ(probe.sourceVlan, b.setSource ? fast.state.sourceVlan : "?");
            ASSERT_EQ(probe.destinationVlan, b.setDestination ? fast.state.destinationVlan : "?");
            ASSERT_EQ(probe.destinationFirewalls,
                      b.setDestination ? fast.state.destinationFirewalls : std::vector<std::string_view>{"?"});
            ASSERT_EQ(plain.state.sourceFirewall, fast.state.sourceFirewall);
            ASSERT_EQ(plain.state.sourceVlan, fast.state.sourceVlan);
            ASSERT_EQ(plain.state.destinationVlan, fast.state.destinationVlan);
            ASSERT_EQ(plain.state.destinationFirewalls, fast.state.destinationFirewalls);
            ASSERT_EQ(plain.notices.size(), fast.notices.size());
            for (std::size_t k = 0; k < plain.notices.size(); ++k) {
                ASSERT_EQ(plain.notices[k].recordNumber, fast.notices[k].recordNumber);
                ASSERT_EQ(plain.notices[k].message, fast.notices[k].message);
            }
        }
    }
}

}  // namespace
