/*
 * Turns the text naming discovery places into scopes, then matches scopes against a list of local
 * interfaces to decide which packets to send and which device addresses count. Entries are parsed
 * one by one, so a refused one goes to the errors while the others still apply. ResolveTargets and
 * InScope walk the same scopes but take the interface list from the caller, so they fit together
 * only when given the same settings and list. Addresses and masks are kept in host byte order, so
 * they can be masked, compared and counted through as plain integers.
 */
#include "aravis/GevSettings.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>

#include "aravis/GevProtocol.h"

namespace zynsdk::gev {

namespace {

// Networks asked address by address are at most this large (prefix 24).
constexpr int kSmallestUnicastPrefix = 24;

uint32_t PrefixMask(int prefix) {
    // Both ends are handled apart because shifting a 32-bit value by 32 is undefined. Prefix 24
    // gives 1 << 8 = 256, less one 0xFF, inverted 0xFFFFFF00.
    return prefix <= 0 ? 0u : (prefix >= 32 ? 0xFFFFFFFFu : ~((1u << (32 - prefix)) - 1u));
}

std::vector<std::string> SplitPlaces(const std::string& text) {
    std::vector<std::string> entries;
    std::string current;
    for (char c : text) {
        if (c == ',' || c == ';' || c == ' ' || c == '\t' || c == '\n') {
            // Runs of separators give no empty entries: "lo, eth0" yields just "lo" and "eth0".
            if (!current.empty()) entries.push_back(current);
            current.clear();
        } else {
            current.push_back(c);
        }
    }
    if (!current.empty()) entries.push_back(current);
    return entries;
}

bool ValidInterfaceName(const std::string& name) {
    // IFNAMSIZ counts the terminating null, so a name of exactly that length is already too long.
    if (name.empty() || name.size() >= IFNAMSIZ) return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return c > ' ' && c != '/' && static_cast<unsigned char>(c) < 0x7F;
    });
}

bool ScopeIsLoopbackOnly(const DiscoveryScope& scope) {
    switch (scope.kind) {
        case DiscoveryScope::Kind::Loopback:
            return true;
        case DiscoveryScope::Kind::Address:
            return IsLoopbackAddress(scope.address);
        case DiscoveryScope::Kind::Network:
            // From prefix 8 on, all addresses of the network share the first octet, so the base
            // address answers for the whole network.
            return scope.prefix >= 8 && IsLoopbackAddress(scope.address);
        case DiscoveryScope::Kind::Interface:
            return scope.interfaceName == "lo";
        case DiscoveryScope::Kind::Everything:
            return false;
    }
    return false;
}

// The order of the tests decides the meaning: keywords first, then networks, then single
// addresses, and what is left is tried as an interface name. An interface called "all" therefore
// can't be picked by name.
std::optional<DiscoveryScope> ParseEntry(const std::string& entry) {
    DiscoveryScope scope;
    if (entry == "loopback") return scope;
    if (entry == "all" || entry == "*") {
        scope.kind = DiscoveryScope::Kind::Everything;
        return scope;
    }
    const size_t slash = entry.find('/');
    if (slash != std::string::npos) {
        const std::optional<uint32_t> address = ParseIpv4(entry.substr(0, slash));
        const std::string prefixText = entry.substr(slash + 1);
        // Digits only rules out signs, and two digits at most keep atoi far from overflow: "/8"
        // and "/08" pass, "/024" and "/" are refused.
        if (!address || prefixText.empty() || prefixText.size() > 2 ||
            !std::all_of(prefixText.begin(), prefixText.end(),
                         [](char c) { return c >= '0' && c <= '9'; })) {
            return std::nullopt;
        }
        const int prefix = std::atoi(prefixText.c_str());
        if (prefix < 0 || prefix > 32) return std::nullopt;
        scope.kind = DiscoveryScope::Kind::Network;
        scope.prefix = prefix;
        scope.netmask = PrefixMask(prefix);
        scope.address = *address & scope.netmask;
        return scope;
    }
    if (const std::optional<uint32_t> address = ParseIpv4(entry)) {
        scope.kind = DiscoveryScope::Kind::Address;
        scope.address = *address;
        return scope;
    }
    // Looks like a dotted address but is not one: refused rather than taken
    // for an interface name.
    if (std::all_of(entry.begin(), entry.end(),
                    [](char c) { return (c >= '0' && c <= '9') || c == '.'; })) {
        return std::nullopt;
    }
    // Only the form is checked here. A well-formed name that no interface bears is no error; it
    // just yields no targets.
    if (!ValidInterfaceName(entry)) return std::nullopt;
    scope.kind = DiscoveryScope::Kind::Interface;
    scope.interfaceName = entry;
    return scope;
}

void AddTarget(std::vector<DiscoveryTarget>& targets, DiscoveryTarget target) {
    // Places may overlap, as "loopback" and "lo" do; without this check a device would be asked
    // twice in one discovery.
    if (std::find(targets.begin(), targets.end(), target) == targets.end()) {
        targets.push_back(target);
    }
}

void AddInterfaceTargets(std::vector<DiscoveryTarget>& targets, const InterfaceAddress& address) {
    // In a target, local address 0 means any, so an interface without an address would give a
    // broadcast not tied to it.
    if (!address.up || address.address == 0) return;
    // A limited broadcast sent from a bound address leaves through the
    // interface that owns the address, and only through it.
    AddTarget(targets, DiscoveryTarget{address.address, kLimitedBroadcast, true});
    if (address.loopback) {
        // Devices bound to one loopback address do not hear a broadcast;
        // the first loopback network is asked directly.
        for (uint32_t host = kLoopbackSweepFirst; host <= kLoopbackSweepLast; ++host) {
            // The local address stays 0, so a second loopback address repeats the same targets and
            // AddTarget drops them.
            AddTarget(targets, DiscoveryTarget{0, host, false});
        }
    }
}

bool InInterfaceSubnet(uint32_t device, const InterfaceAddress& address) {
    if (address.loopback) return IsLoopbackAddress(device);
    // With a zero mask both sides would be 0 and any device would match. ListInterfaceAddresses
    // leaves the mask 0 when the system gives none.
    return address.netmask != 0 &&
           (device & address.netmask) == (address.address & address.netmask);
}

}  // namespace

bool IsLoopbackAddress(uint32_t address) { return (address >> 24) == 127; }

DiscoverySettings ParseDiscoverySettings(const char* places, const char* timeoutMs) {
    DiscoverySettings settings;
    for (const std::string& entry : SplitPlaces(places != nullptr ? places : "")) {
        if (std::optional<DiscoveryScope> scope = ParseEntry(entry)) {
            settings.scopes.push_back(*scope);
        } else {
            settings.errors.push_back(entry);
        }
    }
    // This also applies when every entry was refused, so a misspelt place falls back to loopback.
    // It also keeps the all_of below from being true merely because the list is empty.
    if (settings.scopes.empty()) settings.scopes.push_back(DiscoveryScope{});

    // One place off loopback is enough for the longer wait: "lo,eth0" gets 1000 ms.
    const bool loopbackOnly =
        std::all_of(settings.scopes.begin(), settings.scopes.end(), ScopeIsLoopbackOnly);
    settings.timeoutMs = loopbackOnly ? kLoopbackDiscoveryTimeoutMs : kNetworkDiscoveryTimeoutMs;
    if (timeoutMs != nullptr && *timeoutMs != '\0') {
        char* end = nullptr;
        const long value = std::strtol(timeoutMs, &end, 10);
        // The whole text must be a number: "500ms" stops at the "m" and is refused. On overflow
        // strtol returns the limit of long, which the range test refuses too. A refused value
        // leaves the default in place.
        if (end != nullptr && *end == '\0' && value >= kMinDiscoveryTimeoutMs &&
            value <= kMaxDiscoveryTimeoutMs) {
            settings.timeoutMs = static_cast<uint32_t>(value);
        } else {
            settings.errors.push_back(std::string("timeout ") + timeoutMs);
        }
    }
    return settings;
}

DiscoverySettings DiscoverySettingsFromEnvironment() {
    const char* places = std::getenv("ZYN_GEV_DISCOVERY");
    const char* timeout = std::getenv("ZYN_GEV_DISCOVERY_TIMEOUT_MS");
    DiscoverySettings settings = ParseDiscoverySettings(places, timeout);
    if (!settings.errors.empty()) {
        static std::mutex mutex;
        static std::string reported;
        // Both variables make up the key, so a change in either is reported again, while repeated
        // calls with the same texts stay quiet.
        const std::string key = std::string(places ? places : "") + "|" + (timeout ? timeout : "");
        std::lock_guard<std::mutex> lock(mutex);
        if (key != reported) {
            reported = key;
            for (const std::string& error : settings.errors) {
                std::fprintf(stderr, "zynsdk: ZYN_GEV_DISCOVERY: ignored \"%s\"\n", error.c_str());
            }
        }
    }
    return settings;
}

std::vector<InterfaceAddress> ListInterfaceAddresses() {
    std::vector<InterfaceAddress> list;
    ifaddrs* all = nullptr;
    // A failure looks like a machine without interfaces: named addresses and networks still give
    // targets, the other kinds none.
    if (getifaddrs(&all) != 0) return list;
    for (ifaddrs* entry = all; entry != nullptr; entry = entry->ifa_next) {
        // Entries may lack an address or carry another family, such as IPv6. An interface with
        // several IPv4 addresses gives one list item for each.
        if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET) continue;
        InterfaceAddress address;
        address.name = entry->ifa_name != nullptr ? entry->ifa_name : "";
        address.address =
            ntohl(reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr.s_addr);
        if (entry->ifa_netmask != nullptr) {
            address.netmask =
                ntohl(reinterpret_cast<const sockaddr_in*>(entry->ifa_netmask)->sin_addr.s_addr);
        }
        address.loopback = (entry->ifa_flags & IFF_LOOPBACK) != 0;
        address.up = (entry->ifa_flags & IFF_UP) != 0;
        list.push_back(address);
    }
    freeifaddrs(all);
    return list;
}

std::vector<DiscoveryTarget> ResolveTargets(const DiscoverySettings& settings,
                                            const std::vector<InterfaceAddress>& interfaces) {
    std::vector<DiscoveryTarget> targets;
    for (const DiscoveryScope& scope : settings.scopes) {
        switch (scope.kind) {
            case DiscoveryScope::Kind::Loopback:
                for (const InterfaceAddress& address : interfaces) {
                    if (address.loopback) AddInterfaceTargets(targets, address);
                }
                break;
            case DiscoveryScope::Kind::Interface:
                for (const InterfaceAddress& address : interfaces) {
                    if (address.name == scope.interfaceName) AddInterfaceTargets(targets, address);
                }
                break;
            case DiscoveryScope::Kind::Everything:
                for (const InterfaceAddress& address : interfaces) {
                    AddInterfaceTargets(targets, address);
                }
                break;
            case DiscoveryScope::Kind::Address:
                // No interface is consulted; with local address 0 the system's routing picks the
                // way out.
                AddTarget(targets, DiscoveryTarget{0, scope.address, false});
                break;
            case DiscoveryScope::Kind::Network: {
                const uint32_t first = scope.address;
                const uint32_t last = scope.address | ~scope.netmask;
                if (scope.prefix >= kSmallestUnicastPrefix) {
                    // Network and broadcast addresses are no hosts, except in
                    // the two-address and one-address networks.
                    const bool hostsOnly = scope.prefix <= 30;
                    // The counter is 64 bits wide because last can be 0xFFFFFFFF; a 32-bit one
                    // would wrap to 0 and never end the loop.
                    for (uint64_t host = first; host <= last; ++host) {
                        if (hostsOnly && (host == first || host == last)) continue;
                        AddTarget(targets, DiscoveryTarget{0, static_cast<uint32_t>(host), false});
                    }
                } else {
                    AddTarget(targets, DiscoveryTarget{0, last, true});
                }
                break;
            }
        }
    }
    return targets;
}

bool InScope(uint32_t device, const DiscoverySettings& settings,
             const std::vector<InterfaceAddress>& interfaces) {
    for (const DiscoveryScope& scope : settings.scopes) {
        switch (scope.kind) {
            case DiscoveryScope::Kind::Loopback:
                if (IsLoopbackAddress(device)) return true;
                break;
            case DiscoveryScope::Kind::Interface:
            case DiscoveryScope::Kind::Everything:
                // Unlike in AddInterfaceTargets, the up flag plays no part here; the subnet alone
                // decides.
                for (const InterfaceAddress& address : interfaces) {
                    const bool named = scope.kind == DiscoveryScope::Kind::Everything ||
                                       address.name == scope.interfaceName;
                    if (named && InInterfaceSubnet(device, address)) return true;
                }
                break;
            case DiscoveryScope::Kind::Address:
                if (device == scope.address) return true;
                break;
            case DiscoveryScope::Kind::Network:
                // The scope's address was masked when parsed, so only the device needs masking.
                // Prefix 0 has mask and address 0 and admits every device.
                if ((device & scope.netmask) == scope.address) return true;
                break;
        }
    }
    return false;
}

}  // namespace zynsdk::gev
