/*
 * Generates firewall export lines with 65 comma-separated fields for a converter benchmark. While
 * it writes each traffic record, it tallies what the converter should output. Every choice comes
 * from the generator's seeded Rng, so the order of draws fixes the whole output: moving or adding
 * a draw changes every later line. pickFlow decides a record, account updates gen.expect,
 * flowFields and a tail writer fill gen.line, and finishLine checks the field count. markerLine
 * writes a fully fixed record together with the exact scenario row it should produce.
 */
#include "log_lines.h"

#include <array>
#include <cstdlib>
#include <string_view>
#include <utility>

namespace {

using std::string_view;

constexpr string_view serial = "013201045872";
constexpr string_view deviceName = "fw-bench-01";
// account appends these texts to the skip report exactly as they stand.
constexpr string_view destinationNotice = "Skip a log - The FW IP address and the Det IP address are duplicated.";
constexpr string_view sourceNotice = "Skip a log - The FW IP address and the Src IP address are duplicated.";

// Uniform pick by index with the size known at compile time, so an entry listed twice is picked
// twice as often.
template <typename T, std::size_t N>
T pick(Rng& rng, const std::array<T, N>& values) {
    return values[rng.index(N)];
}

constexpr std::array<string_view, 14> ruleNames = {"allow-web",        "allow-dns",         "allow-ntp",
                                                   "deny-all",         "intrazone-default", "interzone-default",
                                                   "allow-ssh-mgmt",   "outbound-nat",      "dmz-inbound-https",
                                                   "guest-internet",   "block-known-bad",   "vpn-users-to-servers",
                                                   "allow-smtp-relay", "voice-sip"};
// Rule names that the scenario file has to quote: a double quote, a leading blank, a tab, and
// none at all (the rule-and-time text then starts with the blank).
constexpr std::array<string_view, 4> quotedRuleNames = {"allow \"legacy\" apps", " shadowed-allow", "\tcleanup-rule",
                                                        ""};
constexpr std::array<string_view, 12> apps = {"web-browsing",
                                              "ssl",
                                              "dns",
                                              "ntp",
                                              "ping",
                                              "ms-rdp",
                                              "ssh",
                                              "smtp",
                                              "incomplete",
                                              "google-base",
                                              "insufficient-data",
                                              "office365-consumer-access"};
constexpr std::array<string_view, 6> categories = {"any",
                                                   "computer-and-internet-info",
                                                   "business-and-economy",
                                                   "private-ip-addresses",
                                                   "search-engines",
                                                   "content-delivery-networks"};
constexpr std::array<string_view, 6> countries = {"United States", "Germany", "Japan",
                                                  "Netherlands",   "Ireland", "Singapore"};
constexpr std::array<string_view, 5> users = {"corp\\j.doe", "corp\\a.smith", "corp\\svc-backup", "corp\\m.lee",
                                              "corp\\k.tanaka"};
constexpr std::array<string_view, 9> publicFirstOctets = {"13", "23", "34", "52", "93", "104", "142", "151", "185"};
// 443 fills three of the nine TCP slots, so one TCP destination port in three is 443; 53 likewise
// fills two of the six UDP slots.
constexpr std::array<std::uint32_t, 9> tcpPorts = {443, 443, 443, 80, 22, 25, 3389, 8080, 993};
constexpr std::array<std::uint32_t, 6> udpPorts = {53, 53, 123, 161, 514, 4500};
// Reached only through the last 50 of 10000 draws in pickProtocol and pickAction; the lists
// include an upper-case name and an empty string.
constexpr std::array<string_view, 5> unmappedProtocols = {"ipv6-icmp", "sctp", "TCP", "gre", ""};
constexpr std::array<string_view, 4> unmappedActions = {"sinkhole", "Allow", "undefined", ""};
constexpr std::array<string_view, 5> unknownInterfaces = {"tunnel.1", "tunnel.12", "loopback.1", "ae1.300", "vlan.20"};
constexpr std::array<string_view, 2> unknownZones = {"untrust-ext", "partner"};
constexpr std::array<string_view, 5> threatTypes = {"url", "vulnerability", "spyware", "virus", "file"};
constexpr std::array<string_view, 4> systemTypes = {"general", "auth", "routing", "ha"};

// logged fills the action field, subtype becomes the TRAFFIC subtype, and endReason goes into the
// traffic tail.
struct Action {
    string_view logged, subtype, endReason;
};

Action pickAction(Rng& rng) {
    // Thresholds over 0 to 9999 set the mix: 7350 allow, 1000 deny, 800 drop and so on. For
    // example, r = 8000 is past 7350 and below 8350, so it gives deny.
    const std::uint64_t r = rng.below(10000);
    if (r < 7350) return {"allow", rng.chance(3000) ? "start" : "end", rng.chance(5000) ? "aged-out" : "tcp-fin"};
    if (r < 8350) return {"deny", "deny", "policy-deny"};
    if (r < 9150) return {"drop", "drop", "policy-deny"};
    if (r < 9450) return {"reset-both", "end", "threat"};
    if (r < 9650) return {"reset-client", "end", "tcp-rst-from-client"};
    if (r < 9850) return {"reset-server", "end", "tcp-rst-from-server"};
    if (r < 9950) return {"drop-ICMP", "drop", "policy-deny"};
    return {pick(rng, unmappedActions), "end", "n/a"};
}

string_view pickProtocol(Rng& rng) {
    const std::uint64_t r = rng.below(10000);
    // Out of 10000 draws: 7000 tcp, 2500 udp, 450 icmp and 50 from unmappedProtocols.
    if (r < 7000) return "tcp";
    if (r < 9500) return "udp";
    if (r < 9950) return "icmp";
    return pick(rng, unmappedProtocols);
}

void appendNumber(std::string& out, std::uint64_t value) {
    // 24 bytes hold the 20 digits of the largest 64-bit value, so to_chars always has room.
    char digits[24];
    auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out.append(digits, static_cast<std::size_t>(end - digits));
}

void hostAddress(Rng& rng, const Interface& itf, std::string& out) {
    // Replaces out rather than appending to it.
    out = itf.hostPrefix;
    appendNumber(out, rng.between(2, 254));
}

void publicAddress(Rng& rng, std::string& out) {
    out = pick(rng, publicFirstOctets);
    // The last part comes from between(1, 254) instead of below(256), so it is never 0.
    for (int part = 0; part < 3; ++part) {
        out.push_back('.');
        appendNumber(out, part < 2 ? rng.below(256) : rng.between(1, 254));
    }
}

void poolAddress(Rng& rng, string_view prefix, std::uint64_t lo, std::uint64_t hi, std::string& out) {
    out = prefix;
    appendNumber(out, rng.between(lo, hi));
}

// Everything that decides one traffic (or threat) line.
struct Flow {
    // These point into gen.network.interfaces, so a Flow is only valid while that network lives.
    // account compares them by address.
    const Interface* in = nullptr;
    const Interface* out = nullptr;
    std::string srcip, destip, natsrcip, natdestip, rulename;
    string_view destzone, ininterface, outinterface, protocol, app;
    Action action;
    std::uint32_t srcport = 0, destport = 0, natsrcport = 0, natdestport = 0;
    bool srcInside = false, destInside = false;
    // The Known flags say whether the written interface or zone names are real ones; zoneRule
    // selects the zone form of the interface fields.
    bool zoneRule = false, outKnown = true, inKnown = true, zoneKnown = true;
    const Interface* destNotice = nullptr;  // interface whose address is destip
    const Interface* srcNotice = nullptr;   // interface whose address is srcip
};

void pickInterfaces(LogGenerator& gen, Flow& flow) {
    const auto& itfs = gen.network.interfaces;
    const std::size_t n = itfs.size();
    const std::size_t i = gen.rng.index(n);
    // Adds an offset of 1 to n-1 past i, modulo n, so out differs from in whenever there are at
    // least two interfaces. For example, n = 4, i = 3 and a draw of 0 give o = 0. With one
    // interface, both ends are the same.
    const std::size_t o = n > 1 ? (i + 1 + gen.rng.index(n - 1)) % n : 0;
    flow.in = &itfs[i];
    flow.out = &itfs[o];
}

void pickPorts(Rng& rng, Flow& flow, bool destNat) {
    // ICMP carries no ports.
    if (flow.protocol == "icmp") {
        flow.srcport = flow.destport = 0;
    } else {
        flow.srcport = rng.chance(50) ? 0 : static_cast<std::uint32_t>(rng.between(1024, 65535));
        if (flow.protocol == "tcp")
            flow.destport = pick(rng, tcpPorts);
        else if (flow.protocol == "udp")
            flow.destport = pick(rng, udpPorts);
        else
            flow.destport = rng.chance(5000) ? 0 : static_cast<std::uint32_t>(rng.between(1, 9999));
    }
    flow.natdestport = 0;
    // Under destination NAT, r 0 to 5 keeps the port, 6 to 8 maps 443 to 8443 and any other port
    // to 8080, and 9 leaves it 0. Without NAT it stays 0.
    if (destNat) {
        const std::uint64_t r = rng.below(10);
        if (r < 6)
            flow.natdestport = flow.destport;
        else if (r < 9)
            flow.natdestport = flow.destport == 443 ? 8443 : 8080;
    }
}

void pickSourceNat(Rng& rng, Flow& flow) {
    if (rng.chance(5000)) {
        poolAddress(rng, "203.0.113.", 1, 30, flow.natsrcip);
        flow.natsrcport = static_cast<std::uint32_t>(rng.between(1024, 65535));
    } else {
        flow.natsrcip = "0.0.0.0";
        flow.natsrcport = 0;
    }
}

// An ordinary record: any rule, any verdict, now and then one that the converter skips.
void pickFlow(LogGenerator& gen, Flow& flow) {
    Rng& rng = gen.rng;
    pickInterfaces(gen, flow);
    flow.protocol = pickProtocol(rng);
    flow.action = pickAction(rng);
    flow.srcInside = rng.chance(7000);
    flow.destInside = rng.chance(5000);
    if (flow.srcInside)
        hostAddress(rng, *flow.in, flow.srcip);
    else
        publicAddress(rng, flow.srcip);

    const bool skip = rng.chance(20);
    // A skipped record never takes destination NAT, so its destination can be overwritten below
    // with an interface address.
    const bool destNat = !skip && rng.chance(800);
    if (destNat) {
        poolAddress(rng, "198.51.100.", 10, 60, flow.destip);
        hostAddress(rng, *flow.out, flow.natdestip);
        // The written destination is now a pool address, so it counts as outside; the inside host
        // goes into natdestip.
        flow.destInside = false;
    } else {
        if (flow.destInside)
            hostAddress(rng, *flow.out, flow.destip);
        else
            publicAddress(rng, flow.destip);
        // Without NAT this field is either empty or 0.0.0.0.
        flow.natdestip = rng.chance(50) ? "" : "0.0.0.0";
    }
    pickSourceNat(rng, flow);
    pickPorts(rng, flow, destNat);

    flow.destNotice = flow.srcNotice = nullptr;
    if (skip) {
        const std::uint64_t kind = rng.below(10);
        // kind 0 to 4 uses the outbound interface's own address as the destination, 5 to 8 uses
        // the inbound interface's address as the source, and 9 does both. Each end set this way
        // gives a skip notice.
        if (kind < 5 || kind == 9) {
            flow.destip = flow.out->ip;
            flow.destNotice = flow.out;
            flow.destInside = true;
        }
        if (kind >= 5) {
            flow.srcip = flow.in->ip;
            flow.srcNotice = flow.in;
            flow.srcInside = true;
        }
    }

    // fanOut forces the zone rule into a known zone, so each record without notices counts every
    // member of the destination zone.
    flow.zoneRule = gen.fanOut || rng.chance(2000);
    flow.inKnown = !rng.chance(300);
    flow.outKnown = !rng.chance(300);
    flow.zoneKnown = gen.fanOut || !rng.chance(500);
    flow.destzone = flow.out->zone;
    if (flow.zoneRule) {
        flow.ininterface = flow.in->ifname;
        // In the zone form, the outbound interface is written empty or as "-", and only the zone
        // says where the traffic goes.
        flow.outinterface = rng.chance(7000) ? "" : "-";
        if (!flow.zoneKnown) flow.destzone = pick(rng, unknownZones);
    } else {
        // Otherwise either interface name may be swapped for one from unknownInterfaces.
        flow.ininterface = flow.inKnown ? string_view(flow.in->ifname) : pick(rng, unknownInterfaces);
        flow.outinterface = flow.outKnown ? string_view(flow.out->ifname) : pick(rng, unknownInterfaces);
    }

    // Rule names that need quoting in the scenario file are mixed in among the ordinary ones.
    flow.rulename = rng.chance(150) ? pick(rng, quotedRuleNames) : pick(rng, ruleNames);
    flow.app = flow.protocol == "icmp" ? "ping" : pick(rng, apps);
}

// Counts the rows this record adds and the notices it gives, as the scenario stage must.
void account(LogGenerator& gen, const Flow& flow) {
    // Runs before the line is written, and only for TRAFFIC records. records gives each record its
    // number, which markerLine reads back.
    Expectation& e = gen.expect;
    const std::uint64_t no = ++e.records;

    // Notices come in configuration order; an interface that is both gives the destination one.
    const Interface* first = flow.destNotice;
    const Interface* second = flow.srcNotice;
    // An interface that is both ends appears once, as first; the message test below then gives it
    // the destination text.
    if (first == second) second = nullptr;
    // Moves a lone notice into first and puts two in address order, which follows their order in
    // network.interfaces. For example, a source notice alone ends up as first, with second null.
    if (first == nullptr || (second != nullptr && second < first)) std::swap(first, second);
    const std::array<const Interface*, 2> notices = {first, second};

    std::uint64_t added = 0;
    // A known zone rule reaches every interface of the destination zone except those that gave a
    // notice. For example, a zone of 3 with the destination notice inside it adds 2. An unknown
    // zone adds nothing.
    if (flow.zoneRule) {
        if (flow.zoneKnown) {
            added = gen.network.zoneMembers[flow.out->zoneIndex];
            for (const Interface* notice : notices)
                if (notice != nullptr && notice->zoneIndex == flow.out->zoneIndex) --added;
        }
    } else {
        // An interface rule adds one row only when the outbound name is real, gave no notice, and
        // is not the same known interface as the inbound one.
        const bool outIsNotice = flow.out == first || flow.out == second;
        if (flow.outKnown && !outIsNotice && !(flow.inKnown && flow.in == flow.out)) added = 1;
    }
    // When a record adds nothing, the previous count stays. Since carriedDfw starts at 1, it holds
    // the last nonzero count.
    if (added > 0) e.carriedDfw = added;

    for (const Interface* notice : notices) {
        if (notice == nullptr) continue;
        // Writes one report line per notice, as "no <record>: <text>", in the order set above.
        e.skipReport += "no ";
        appendNumber(e.skipReport, no);
        e.skipReport += ": ";
        e.skipReport += notice == flow.destNotice ? destinationNotice : sourceNotice;
        e.skipReport += '\n';
        ++e.notices;
    }
    // A record with any notice adds no rows. Otherwise it adds the carried count, even if its own
    // count was zero.
    if (first == nullptr) e.rows += e.carriedDfw;
}

void advanceClock(LogGenerator& gen) {
    // The clock moves by at most one second per line, so consecutive lines nearly always share the
    // date each ClockText has cached.
    if (gen.rng.chance(200)) ++gen.now;
}

void timeField(LogGenerator& gen, ClockText& clock, std::int64_t at) {
    // ClockText writes straight into the text, so the comma and the field counter are added here
    // by hand; finishLine checks that counter.
    std::string& text = gen.line.text;
    clock.append(text, at);
    text.push_back(',');
    ++gen.line.fields;
}

void lineStart(LogGenerator& gen, string_view type, string_view subtype) {
    LineBuilder& l = gen.line;
    l.clear();
    l.field("1");
    // The receive time is sometimes one second after the generate time. Each time column has its
    // own ClockText, so their cached dates do not replace one another.
    timeField(gen, gen.receiveClock, gen.now + (gen.rng.chance(1000) ? 1 : 0));
    l.field(serial);
    l.field(type);
    l.field(subtype);
    l.field("2561");
    timeField(gen, gen.genClock, gen.now);
}

// Fields 0 to 30: shared by traffic and threat entries.
void flowFields(LogGenerator& gen, const Flow& flow, string_view type, string_view subtype) {
    LineBuilder& l = gen.line;
    Rng& rng = gen.rng;
    lineStart(gen, type, subtype);
    l.field(flow.srcip);
    l.field(flow.destip);
    l.field(flow.natsrcip);
    l.field(flow.natdestip);
    l.field(flow.rulename);
    // Only inside sources get a user name, and then only on some draws.
    l.field(flow.srcInside && rng.chance(3000) ? pick(rng, users) : "");
    l.field("");
    l.field(flow.app);
    l.field("vsys1");
    l.field(flow.in->zone);
    l.field(flow.destzone);
    l.field(flow.ininterface);
    l.field(flow.outinterface);
    l.field(rng.chance(8000) ? "default" : "forward-to-siem");
    timeField(gen, gen.genClock, gen.now);
    // Session IDs and sequence numbers rise by one per use, from starting values that depend on
    // the seed.
    l.number(++gen.sessionId);
    l.number(rng.chance(9500) ? 1 : rng.between(2, 40));
    l.number(flow.srcport);
    l.number(flow.destport);
    l.number(flow.natsrcport);
    l.number(flow.natdestport);
    // The flags value depends only on whether source NAT took place.
    l.field(flow.natsrcip == "0.0.0.0" ? "0x400019" : "0x400053");
    l.field(flow.protocol);
    l.field(flow.action.logged);
}

// Fields 31 to 64 of a traffic entry.
void trafficTail(LogGenerator& gen, const Flow& flow) {
    LineBuilder& l = gen.line;
    Rng& rng = gen.rng;
    const std::uint64_t sent = rng.between(60, 40000);
    const std::uint64_t received = rng.chance(2000) ? 0 : rng.between(60, 900000);
    // Packet counts follow from the byte counts. Sent 1400 gives 1400/700 + 1 = 3 packets,
    // received 2400 gives 2, and the total written is 5. At least one packet is always sent.
    const std::uint64_t packetsSent = sent / 700 + 1;
    const std::uint64_t packetsReceived = received / 1200;
    const std::uint64_t elapsed = rng.chance(7000) ? rng.below(30) : rng.below(3600);
    l.number(sent + received);
    l.number(sent);
    l.number(received);
    l.number(packetsSent + packetsReceived);
    // The start time lies elapsed seconds before now, so it may fall on the previous day and make
    // startClock rebuild its date.
    timeField(gen, gen.startClock, gen.now - static_cast<std::int64_t>(elapsed));
    l.number(elapsed);
    l.field(pick(rng, categories));
    l.field("0");
    l.number(++gen.sequenceNo);
    l.field("0x8000000000000000");
    l.field(flow.srcInside ? "10.0.0.0-10.255.255.255" : pick(rng, countries));
    l.field(flow.destInside ? "10.0.0.0-10.255.255.255" : pick(rng, countries));
    l.field("0");
    l.number(packetsSent);
    l.number(packetsReceived);
    l.field(flow.action.endReason);
    l.field("0");
    l.field("0");
    l.field("0");
    l.field("0");
    l.field("");
    l.field(deviceName);
    l.field("from-policy");
    l.field("");
    l.field("");
    l.field("0");
    l.field("");
    l.field("0");
    l.field("");
    l.field("N/A");
    l.field("0");
    l.field("0");
    l.field("0");
    l.field("0");
}

// Fields 31 to 64 of a threat entry.
void threatTail(LogGenerator& gen, const Flow& flow) {
    LineBuilder& l = gen.line;
    Rng& rng = gen.rng;
    // These values carry their own double quotes inside the field.
    l.field(rng.chance(5000) ? "\"www.example.com/downloads/setup.exe\"" : "\"cdn.example.net/\"");
    l.field(rng.chance(5000) ? "Eicar Test File(39040)" : "Suspicious DNS Query(109001001)");
    l.field(pick(rng, categories));
    l.field(rng.chance(8000) ? "informational" : "medium");
    l.field("client-to-server");
    l.number(++gen.sequenceNo);
    l.field("0xa000000000000000");
    l.field(flow.srcInside ? "10.0.0.0-10.255.255.255" : pick(rng, countries));
    l.field(flow.destInside ? "10.0.0.0-10.255.255.255" : pick(rng, countries));
    l.field("0");
    l.field("application/octet-stream");
    l.field("0");
    l.field("");
    // Shifting right by two keeps the value below 2^62.
    l.number(rng.next() >> 2);
    l.field("");
    l.field("0");
    l.field("0");
    l.field("0");
    l.field("0");
    l.field("");
    l.field(deviceName);
    l.field("");
    // Pads with empty fields up to 65, as the system and config lines also do.
    l.empties(65 - l.fields);
}

void finishLine(LogGenerator& gen) {
    // Each traffic, threat, system and config line must hold exactly 65 fields; a wrong count
    // stops the run instead of writing the line.
    if (gen.line.fields != 65) std::abort();
    gen.line.finish(gen.crlf);
}

void trafficLine(LogGenerator& gen, Flow& flow) {
    pickFlow(gen, flow);
    // Only traffic lines go through account, so threat lines draw a flow but count as no record.
    account(gen, flow);
    flowFields(gen, flow, "TRAFFIC", flow.action.subtype);
    trafficTail(gen, flow);
    finishLine(gen);
}

void threatLine(LogGenerator& gen, Flow& flow) {
    pickFlow(gen, flow);
    flowFields(gen, flow, "THREAT", pick(gen.rng, threatTypes));
    threatTail(gen, flow);
    finishLine(gen);
}

void systemLine(LogGenerator& gen) {
    LineBuilder& l = gen.line;
    lineStart(gen, "SYSTEM", pick(gen.rng, systemTypes));
    l.field("");
    l.field(gen.rng.chance(5000) ? "general" : "auth-success");
    l.field("");
    l.field("0");
    l.field("0");
    l.field("general");
    l.field("informational");
    l.field(gen.rng.chance(5000) ? "\"User admin logged in via Web from 10.0.1.5 using https\""
                                 : "\"Connection to Update server completed successfully\"");
    l.number(++gen.sequenceNo);
    l.field("0x0");
    l.field("0");
    l.field("0");
    l.field("0");
    l.field("0");
    l.field("");
    l.field(deviceName);
    l.empties(65 - l.fields);
    finishLine(gen);
}

void configLine(LogGenerator& gen) {
    LineBuilder& l = gen.line;
    lineStart(gen, "CONFIG", "0");
    l.field("10.0.1.5");
    l.field("vsys1");
    l.field(gen.rng.chance(7000) ? "edit" : "set");
    l.field("admin");
    l.field("Web");
    l.field("Succeeded");
    l.field(" vsys  vsys1  rulebase  security  rules  allow-web");
    l.number(++gen.sequenceNo);
    l.field("0x0");
    l.empties(65 - l.fields);
    finishLine(gen);
}

void commentLine(LogGenerator& gen) {
    // Comment lines bypass finishLine, so their short field count is never checked.
    LineBuilder& l = gen.line;
    l.clear();
    l.field("##");
    l.field("export continues");
    timeField(gen, gen.genClock, gen.now);
    l.finish(gen.crlf);
}

}  // namespace

LogGenerator makeGenerator(const Network& network, std::uint64_t seed, bool crlf, bool fanOut) {
    // network is held by reference and must outlive the generator.
    LogGenerator gen{.network = network,
                     .rng = Rng{seed},
                     .crlf = crlf,
                     .fanOut = fanOut,
                     .line = {},
                     .genClock = {},
                     .receiveClock = {},
                     .startClock = {},
                     .now = 0,
                     .sessionId = 0,
                     .sequenceNo = 0,
                     .expect = {}};
    // Starts at a fixed time, ten hours into a fixed day, so the timestamps depend only on the
    // draws.
    gen.now = secondsAt(2026, 12, 1) + 10 * 3600;
    // The starting counters are drawn from the seeded Rng, so they change with the seed.
    gen.sessionId = 18000 + gen.rng.below(100000);
    gen.sequenceNo = 7034000000 + gen.rng.below(1000000);  // past 2^32, as on a busy device
    return gen;
}

void headerComment(LogGenerator& gen) {
    LineBuilder& l = gen.line;
    l.clear();
    // Names only the leading columns, up to Bytes; this line skips finishLine and its 65-field
    // check.
    for (string_view name : {"##",
                             "Receive Time",
                             "Serial Number",
                             "Type",
                             "Subtype",
                             "Config Version",
                             "Generate Time",
                             "Source address",
                             "Destination address",
                             "NAT Source IP",
                             "NAT Destination IP",
                             "Rule",
                             "Source User",
                             "Destination User",
                             "Application",
                             "Virtual System",
                             "Source Zone",
                             "Destination Zone",
                             "Inbound Interface",
                             "Outbound Interface",
                             "Log Action",
                             "Time Logged",
                             "Session ID",
                             "Repeat Count",
                             "Source Port",
                             "Destination Port",
                             "NAT Source Port",
                             "NAT Destination Port",
                             "Flags",
                             "IP Protocol",
                             "Action",
                             "Bytes"})
        l.field(name);
    l.finish(gen.crlf);
}

void anyLine(LogGenerator& gen) {
    Flow flow;
    advanceClock(gen);
    // Out of 10000 draws: 9000 traffic, 600 threat, 200 system, 150 config and 50 comment lines.
    const std::uint64_t r = gen.rng.below(10000);
    if (r < 9000)
        trafficLine(gen, flow);
    else if (r < 9600)
        threatLine(gen, flow);
    else if (r < 9800)
        systemLine(gen);
    else if (r < 9950)
        configLine(gen);
    else
        commentLine(gen);
}

void markerLine(LogGenerator& gen) {
    Flow flow;
    Rng& rng = gen.rng;
    advanceClock(gen);
    pickInterfaces(gen, flow);
    // The notice pointers keep their null defaults, so a marker never gives a skip notice and
    // always adds rows.
    const bool single = gen.network.interfaces.size() == 1;
    flow.protocol = "tcp";
    flow.action = {"allow", "end", "tcp-fin"};
    flow.srcInside = true;
    hostAddress(rng, *flow.in, flow.srcip);
    poolAddress(rng, "198.51.100.", 10, 60, flow.destip);
    hostAddress(rng, *flow.out, flow.natdestip);
    poolAddress(rng, "203.0.113.", 1, 30, flow.natsrcip);
    flow.natsrcport = static_cast<std::uint32_t>(rng.between(1024, 65535));
    flow.srcport = static_cast<std::uint32_t>(rng.between(1024, 65535));
    flow.destport = 443;
    flow.natdestport = 8443;
    // With one interface its name is both ends, which sets no destination; the zone rule does.
    flow.zoneRule = single;
    flow.destzone = flow.out->zone;
    flow.ininterface = flow.in->ifname;
    flow.outinterface = single ? string_view() : string_view(flow.out->ifname);
    // account increments records, so records + 1 here is this record's number. For example, 41
    // earlier records give the name marker "R42".
    flow.rulename = "marker \"R" + std::to_string(gen.expect.records + 1) + "\"";
    flow.app = "ssl";
    // Must run after rulename is set and before the row below reads records back.
    account(gen, flow);
    flowFields(gen, flow, "TRAFFIC", flow.action.subtype);
    trafficTail(gen, flow);
    finishLine(gen);

    // After the exchange of the destination with its NAT side the row reads as follows.
    std::string& row = gen.expect.markerRows;
    row += ",tcp,";
    row += flow.in->ip + "," + flow.in->vlanid + "," + flow.srcip + ",";
    appendNumber(row, flow.srcport);
    row += "," + flow.natsrcip + "," + flow.out->ip + "," + flow.out->vlanid + ",";
    // The rule name's inner quotes are doubled, CSV style, so "R42" appears as ""R42"" inside the
    // quoted field.
    row += flow.destip + ",443," + flow.natdestip + ",8443,,,,,,pass,\"marker \"\"R";
    appendNumber(row, gen.expect.records);
    row += "\"\" | ";
    // A fresh ClockText, so writing the row leaves the cached dates of the line clocks untouched.
    ClockText clock;
    clock.append(row, gen.now);
    row += "\",\" ,\"\n";
    ++gen.expect.markers;
}
