#include "scenario/interface_scan.h"

#include <algorithm>

bool scanInterfaces(const ScenarioLine& value, std::int64_t i, const std::vector<NetworkConfig>& interfaces,
                    CarriedState& state, std::vector<UnexpectedResult>& unexpectedLogs) {
    std::vector<std::string_view> newDfw;
    bool skipLog = false;
    const bool interfaceRule = value.outinterface.size() > 1;
    for (const NetworkConfig& tomlValue : interfaces) {
        if (value.destip == tomlValue.Ip) {
            unexpectedLogs.push_back({i, kDestinationSkip});
            skipLog = true;
        } else if (value.srcip == tomlValue.Ip) {
            unexpectedLogs.push_back({i, kSourceSkip});
            skipLog = true;
        } else if (interfaceRule) {
            if (value.ininterface == tomlValue.Ifname) {
                state.sfw = tomlValue.Ip;
                state.svlan = tomlValue.Vlanid;
            } else if (value.outinterface == tomlValue.Ifname) {
                newDfw.push_back(tomlValue.Ip);
                state.dvlan = tomlValue.Vlanid;
            }
        } else {
            if (value.destzone == tomlValue.Zone) {
                newDfw.push_back(tomlValue.Ip);
                state.dvlan = tomlValue.Vlanid;
            }
            state.sfw = tomlValue.Ip;
            state.svlan = tomlValue.Vlanid;
        }
        if (!newDfw.empty()) state.dfw = newDfw;
    }
    return skipLog;
}

namespace {

bool contains(std::span<const std::uint32_t> sorted, std::uint32_t k) {
    return std::binary_search(sorted.begin(), sorted.end(), k);
}

}  // namespace

InterfaceIndex buildInterfaceIndex(const std::vector<NetworkConfig>& interfaces) {
    auto column = [&](std::string NetworkConfig::*member) {
        std::vector<std::string_view> texts;
        texts.reserve(interfaces.size());
        for (const NetworkConfig& nc : interfaces) texts.emplace_back(nc.*member);
        return buildTextIndex(texts);
    };
    return {&interfaces, column(&NetworkConfig::Ip), column(&NetworkConfig::Ifname), column(&NetworkConfig::Zone), {}};
}

bool scanIndexed(const ScenarioLine& value, std::int64_t i, InterfaceIndex& index, CarriedState& state,
                 std::vector<UnexpectedResult>& unexpectedLogs) {
    const std::vector<NetworkConfig>& interfaces = *index.interfaces;
    // Interfaces whose address is the record's destination or source give notices and nothing else.
    const auto dest = lookupText(index.byIp, value.destip);
    const auto src =
        value.srcip == value.destip ? std::span<const std::uint32_t>{} : lookupText(index.byIp, value.srcip);
    for (std::size_t d = 0, s = 0; d < dest.size() || s < src.size();) {
        if (s == src.size() || (d < dest.size() && dest[d] < src[s])) {
            unexpectedLogs.push_back({i, kDestinationSkip});
            ++d;
        } else {
            unexpectedLogs.push_back({i, kSourceSkip});
            ++s;
        }
    }
    auto noticed = [&](std::uint32_t k) { return contains(dest, k) || contains(src, k); };

    std::vector<std::string_view>& newDfw = index.newDfw;
    newDfw.clear();
    if (value.outinterface.size() > 1) {
        const auto in = lookupText(index.byIfname, value.ininterface);
        for (auto k = in.rbegin(); k != in.rend(); ++k) {
            if (noticed(*k)) continue;
            state.sfw = interfaces[*k].Ip;
            state.svlan = interfaces[*k].Vlanid;
            break;
        }
        // An interface named by both fields only sets the source.
        if (value.outinterface != value.ininterface) {
            for (std::uint32_t k : lookupText(index.byIfname, value.outinterface)) {
                if (noticed(k)) continue;
                newDfw.push_back(interfaces[k].Ip);
                state.dvlan = interfaces[k].Vlanid;
            }
        }
    } else {
        for (std::uint32_t k : lookupText(index.byZone, value.destzone)) {
            if (noticed(k)) continue;
            newDfw.push_back(interfaces[k].Ip);
            state.dvlan = interfaces[k].Vlanid;
        }
        // Every interface without a notice sets the source; the last one in order remains.
        for (std::size_t k = interfaces.size(); k-- > 0;) {
            if (noticed(static_cast<std::uint32_t>(k))) continue;
            state.sfw = interfaces[k].Ip;
            state.svlan = interfaces[k].Vlanid;
            break;
        }
    }
    if (!newDfw.empty()) state.dfw.assign(newDfw.begin(), newDfw.end());
    return !dest.empty() || !src.empty();
}
