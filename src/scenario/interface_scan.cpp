/*
 * Decides, for one traffic record, which firewall interfaces give skip notices and which set the
 * carried source and destinations. scanInterfaces walks every interface in order. scanIndexed
 * reaches the same outcome through the address, name and zone lookups that buildInterfaceIndex
 * builds once. Both write into a CarriedState that the caller keeps from record to record, so a
 * record that matches nothing leaves the earlier source and destinations in place. An outinterface
 * longer than one byte selects matching by interface names; otherwise the destination zone
 * decides.
 */
#include "scenario/interface_scan.h"

#include <algorithm>

bool scanInterfaces(const ScenarioLine& record, std::int64_t recordNumber, const std::vector<Interface>& interfaces,
                    CarriedState& state, std::vector<SkipNotice>& skipNotices) {
    std::vector<std::string_view> newDestinationFirewalls;
    bool skipLog = false;
    const bool interfaceRule = record.outinterface.size() > 1;
    for (const Interface& iface : interfaces) {
        // An interface holding the record's destination or source address only gives a notice. The
        // destination test comes first, so an interface matching both gives one destination
        // notice.
        if (record.destip == iface.address) {
            skipNotices.push_back({recordNumber, kDestinationSkip});
            skipLog = true;
        } else if (record.srcip == iface.address) {
            skipNotices.push_back({recordNumber, kSourceSkip});
            skipLog = true;
        } else if (interfaceRule) {
            if (record.ininterface == iface.name) {
                state.sourceFirewall = iface.address;
                state.sourceVlan = iface.vlan;
            } else if (record.outinterface == iface.name) {
                newDestinationFirewalls.push_back(iface.address);
                state.destinationVlan = iface.vlan;
            }
        } else {
            if (record.destzone == iface.zone) {
                newDestinationFirewalls.push_back(iface.address);
                state.destinationVlan = iface.vlan;
            }
            // Each interface without a notice overwrites the source, so the last one in order
            // remains.
            state.sourceFirewall = iface.address;
            state.sourceVlan = iface.vlan;
        }
        // The gathered list replaces the carried destinations only once it holds an entry, so
        // carried destinations survive a record that finds none.
        if (!newDestinationFirewalls.empty()) state.destinationFirewalls = newDestinationFirewalls;
    }
    return skipLog;
}

namespace {

// binary_search needs the span in ascending order; the merge in scanIndexed relies on the same
// order.
bool contains(std::span<const std::uint32_t> sorted, std::uint32_t k) {
    return std::binary_search(sorted.begin(), sorted.end(), k);
}

}  // namespace

InterfaceIndex buildInterfaceIndex(const std::vector<Interface>& interfaces) {
    auto column = [&](std::string Interface::*member) {
        std::vector<std::string_view> texts;
        texts.reserve(interfaces.size());
        for (const Interface& nc : interfaces) texts.emplace_back(nc.*member);
        return TextIndex(texts);
    };
    // The index keeps a pointer to the vector, which must outlive it.
    return {&interfaces, column(&Interface::address), column(&Interface::name), column(&Interface::zone)};
}

RecordScan scanIndexed(const ScenarioLine& record, std::int64_t recordNumber, const InterfaceIndex& index,
                       CarriedState& state, std::vector<SkipNotice>& skipNotices) {
    const std::vector<Interface>& interfaces = *index.interfaces;
    // Interfaces whose address is the record's destination or source give notices and nothing else.
    const auto dest = lookupText(index.byAddress, record.destip);
    // When the source equals the destination, the source lookup is left empty, so each interface
    // gives one destination notice, as in scanInterfaces.
    const auto src =
        record.srcip == record.destip ? std::span<const std::uint32_t>{} : lookupText(index.byAddress, record.srcip);
    // Merges the two ascending lists so that notices come in interface order: destinations at 1
    // and 4 and a source at 2 give destination, source, destination.
    for (std::size_t d = 0, s = 0; d < dest.size() || s < src.size();) {
        if (s == src.size() || (d < dest.size() && dest[d] < src[s])) {
            skipNotices.push_back({recordNumber, kDestinationSkip});
            ++d;
        } else {
            skipNotices.push_back({recordNumber, kSourceSkip});
            ++s;
        }
    }
    auto noticed = [&](std::uint32_t k) { return contains(dest, k) || contains(src, k); };

    RecordScan scan;
    scan.skipped = !dest.empty() || !src.empty();
    auto setSource = [&](std::size_t k) {
        state.sourceFirewall = interfaces[k].address;
        state.sourceVlan = interfaces[k].vlan;
        scan.setSource = true;
    };
    // The addresses found for this record replace the carried ones; without any, those stay.
    auto addDestinations = [&](std::span<const std::uint32_t> found) {
        for (std::uint32_t k : found) {
            if (noticed(k)) continue;
            // Clearing on the first address found replaces the carried list; later addresses of
            // this record are appended.
            if (!scan.setDestination) state.destinationFirewalls.clear();
            state.destinationFirewalls.push_back(interfaces[k].address);
            state.destinationVlan = interfaces[k].vlan;
            scan.setDestination = true;
        }
    };
    if (record.outinterface.size() > 1) {
        const auto in = lookupText(index.byName, record.ininterface);
        const auto out = lookupText(index.byName, record.outinterface);
        scan.matched = !in.empty() || !out.empty();
        // Walking from the end, the first interface without a notice is the last one in order, the
        // one the linear scan would leave.
        for (auto k = in.rbegin(); k != in.rend(); ++k) {
            if (noticed(*k)) continue;
            setSource(*k);
            break;
        }
        // An interface named by both fields only sets the source.
        if (record.outinterface != record.ininterface) addDestinations(out);
    } else {
        const auto zone = lookupText(index.byZone, record.destzone);
        scan.matched = !zone.empty();
        addDestinations(zone);
        // Every interface without a notice sets the source; the last one in order remains.
        for (std::size_t k = interfaces.size(); k-- > 0;) {
            if (noticed(static_cast<std::uint32_t>(k))) continue;
            setSource(k);
            break;
        }
    }
    return scan;
}
