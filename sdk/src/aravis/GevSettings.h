// Where the network transport looks for GigE Vision devices.
//
// The environment variable ZYN_GEV_DISCOVERY names the places, separated by
// commas, semicolons or spaces:
//   loopback         every loopback interface (broadcast on it), and each
//                    address of 127.0.0.0/24 asked directly; the default
//   <name>           the interface of that name ("eth0", "lo"): broadcast on
//                    each of its IPv4 addresses
//   a.b.c.d          one device address, asked directly (unicast)
//   a.b.c.d/n        a network: each address asked directly when n >= 24,
//                    otherwise the network's broadcast address
//   all  (or *)      every interface that is up
// Unset or empty means loopback only: nothing is ever sent to another network
// unless named here. A device answers only count when its address lies in
// a named place, and connections by IP text are only made to such addresses.
//
// ZYN_GEV_DISCOVERY_TIMEOUT_MS (10..10000) is how long a discovery waits for
// answers: by default 200 ms when every place is on loopback, else 1000 ms.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zynsdk::gev {

struct DiscoveryScope {
    enum class Kind { Loopback, Interface, Address, Network, Everything };
    Kind kind = Kind::Loopback;
    std::string interfaceName;  // Interface
    uint32_t address = 0;       // Address, Network (host order)
    uint32_t netmask = 0;       // Network
    int prefix = 32;            // Network
};

struct DiscoverySettings {
    std::vector<DiscoveryScope> scopes;
    uint32_t timeoutMs = 200;
    std::vector<std::string> errors;  // entries that were not understood (ignored)
};

inline constexpr uint32_t kLoopbackDiscoveryTimeoutMs = 200;
inline constexpr uint32_t kNetworkDiscoveryTimeoutMs = 1000;
inline constexpr uint32_t kMinDiscoveryTimeoutMs = 10;
inline constexpr uint32_t kMaxDiscoveryTimeoutMs = 10000;

// Null texts count as unset.
DiscoverySettings ParseDiscoverySettings(const char* places, const char* timeoutMs);
// From the environment; errors are written to standard error once per value.
DiscoverySettings DiscoverySettingsFromEnvironment();

// One IPv4 address of a local interface.
struct InterfaceAddress {
    std::string name;
    uint32_t address = 0;
    uint32_t netmask = 0;
    bool loopback = false;
    bool up = false;
};
std::vector<InterfaceAddress> ListInterfaceAddresses();

// One discovery packet to send: from localAddress (0: any) to destination.
struct DiscoveryTarget {
    uint32_t localAddress = 0;
    uint32_t destination = 0;
    bool broadcast = false;
    bool operator==(const DiscoveryTarget&) const = default;
};

inline constexpr uint32_t kLimitedBroadcast = 0xFFFFFFFFu;
inline constexpr uint32_t kLoopbackSweepFirst = 0x7F000001u;  // 127.0.0.1
inline constexpr uint32_t kLoopbackSweepLast = 0x7F0000FEu;   // 127.0.0.254

std::vector<DiscoveryTarget> ResolveTargets(const DiscoverySettings& settings,
                                            const std::vector<InterfaceAddress>& interfaces);
// Whether a device at this address lies in a place the settings name.
bool InScope(uint32_t deviceAddress, const DiscoverySettings& settings,
             const std::vector<InterfaceAddress>& interfaces);
bool IsLoopbackAddress(uint32_t address);

}  // namespace zynsdk::gev
