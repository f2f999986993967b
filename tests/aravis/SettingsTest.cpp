// Where discovery looks: the ZYN_GEV_DISCOVERY places, the packets they
// give, and which device addresses they admit. Nothing here is sent.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "aravis/GevSettings.h"

namespace {

using namespace zynsdk::gev;
using Kind = DiscoveryScope::Kind;

// Follows a discovery setting from its text to its effect: ParseDiscoverySettings yields scopes,
// ResolveTargets turns them into packets to send, and InScope decides which device addresses are
// let in. The last two also take this interface table, so the results do not depend on the network
// of the machine running the tests. Addresses are plain numbers with the first octet in the top
// byte. Of the two flags in an entry, the first marks loopback and the second an interface that is
// up.
const std::vector<InterfaceAddress> kInterfaces = {
    {"lo", 0x7F000001, 0xFF000000, true, true},
    {"eth0", 0xC0A80A05, 0xFFFFFF00, false, true},   // 192.168.10.5/24
    {"eth1", 0x0A000001, 0xFF000000, false, false},  // 10.0.0.1/8, down
};

TEST(GevSettingsTest, UnsetOrEmptyMeansLoopbackOnly) {
    // Null is the unset variable. Text made of separators alone names no place, so it falls back
    // to loopback too and is not reported as an error.
    for (const char* places : {static_cast<const char*>(nullptr), "", " , ;"}) {
        const DiscoverySettings settings = ParseDiscoverySettings(places, nullptr);
        ASSERT_EQ(settings.scopes.size(), 1u);
        EXPECT_EQ(settings.scopes[0].kind, Kind::Loopback);
        EXPECT_EQ(settings.timeoutMs, kLoopbackDiscoveryTimeoutMs);
        EXPECT_TRUE(settings.errors.empty());
    }
}

TEST(GevSettingsTest, PlacesAreReadAndBadOnesReported) {
    const DiscoverySettings settings = ParseDiscoverySettings(
        "eth0, 127.0.0.5;10.1.0.0/16 all loopback 300.1.1.1 1.2.3.4/33 1.2.3 bad/name", nullptr);
    // Commas, semicolons and spaces all separate places. Of the nine given, five become scopes in
    // the order written and four land in errors; a bad place does not stop the others from being
    // used.
    ASSERT_EQ(settings.scopes.size(), 5u);
    EXPECT_EQ(settings.scopes[0].kind, Kind::Interface);
    EXPECT_EQ(settings.scopes[0].interfaceName, "eth0");
    EXPECT_EQ(settings.scopes[1].kind, Kind::Address);
    EXPECT_EQ(settings.scopes[1].address, 0x7F000005u);
    EXPECT_EQ(settings.scopes[2].kind, Kind::Network);
    EXPECT_EQ(settings.scopes[2].address, 0x0A010000u);
    // The prefix length becomes a mask with that many high bits set: /16 gives 0xFFFF0000.
    EXPECT_EQ(settings.scopes[2].netmask, 0xFFFF0000u);
    EXPECT_EQ(settings.scopes[3].kind, Kind::Everything);
    EXPECT_EQ(settings.scopes[4].kind, Kind::Loopback);
    EXPECT_EQ(settings.errors,
              (std::vector<std::string>{"300.1.1.1", "1.2.3.4/33", "1.2.3", "bad/name"}));
    // A place off loopback waits longer for answers.
    EXPECT_EQ(settings.timeoutMs, kNetworkDiscoveryTimeoutMs);
}

TEST(GevSettingsTest, TimeoutIsTakenWithinItsBounds) {
    struct Case {
        const char* text;
        uint32_t expected;
        bool error;
    };
    // A number out of bounds or followed by other text is reported and replaced by the default,
    // not clamped: 10001 gives the loopback default, not 10000. Empty text counts as unset and is
    // no error.
    const Case cases[] = {
        {"50", 50, false},
        {"10000", 10000, false},
        {"9", kLoopbackDiscoveryTimeoutMs, true},
        {"10001", kLoopbackDiscoveryTimeoutMs, true},
        {"12ms", kLoopbackDiscoveryTimeoutMs, true},
        {"", kLoopbackDiscoveryTimeoutMs, false},
    };
    for (const Case& c : cases) {
        // The place is a loopback address, so the fallback is the loopback timeout and not the
        // longer network one.
        const DiscoverySettings settings = ParseDiscoverySettings("127.0.0.9", c.text);
        EXPECT_EQ(settings.timeoutMs, c.expected) << c.text;
        EXPECT_EQ(!settings.errors.empty(), c.error) << c.text;
    }
}

bool HasTarget(const std::vector<DiscoveryTarget>& targets, DiscoveryTarget target) {
    return std::find(targets.begin(), targets.end(), target) != targets.end();
}

TEST(GevSettingsTest, LoopbackIsAskedByBroadcastAndAddressByAddress) {
    const std::vector<DiscoveryTarget> targets =
        ResolveTargets(ParseDiscoverySettings(nullptr, nullptr), kInterfaces);
    EXPECT_TRUE(HasTarget(targets, {0x7F000001, kLimitedBroadcast, true}));
    EXPECT_TRUE(HasTarget(targets, {0, 0x7F000001, false}));
    EXPECT_TRUE(HasTarget(targets, {0, 0x7F0000FE, false}));
    EXPECT_EQ(targets.size(), 1u + 254u);
    // Nothing leaves loopback.
    for (const DiscoveryTarget& target : targets) {
        // The limited broadcast address does not tell which network a packet goes out on, so a
        // broadcast is judged by its local address and a unicast by its destination.
        EXPECT_TRUE(target.broadcast ? IsLoopbackAddress(target.localAddress)
                                     : IsLoopbackAddress(target.destination));
    }
}

TEST(GevSettingsTest, NamedPlacesGiveTheirTargets) {
    struct Case {
        const char* places;
        std::vector<DiscoveryTarget> expected;
    };
    const Case cases[] = {
        {"eth0", {{0xC0A80A05, kLimitedBroadcast, true}}},
        {"eth1", {}},   // down
        {"wlan9", {}},  // absent
        {"10.9.8.7", {{0, 0x0A090807, false}}},
        {"10.9.8.4/30", {{0, 0x0A090805, false}, {0, 0x0A090806, false}}},
        {"10.9.8.7/32", {{0, 0x0A090807, false}}},
        {"10.9.0.0/16", {{0, 0x0A09FFFF, true}}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ResolveTargets(ParseDiscoverySettings(c.places, nullptr), kInterfaces),
                  c.expected)
            << c.places;
    }
    // A /24 is asked address by address, without its network and broadcast
    // addresses.
    const std::vector<DiscoveryTarget> network =
        ResolveTargets(ParseDiscoverySettings("192.168.20.0/24", nullptr), kInterfaces);
    EXPECT_EQ(network.size(), 254u);
    EXPECT_FALSE(HasTarget(network, {0, 0xC0A81400, false}));
    EXPECT_FALSE(HasTarget(network, {0, 0xC0A814FF, false}));
}

TEST(GevSettingsTest, OnlyDevicesInTheNamedPlacesAreAdmitted) {
    struct Case {
        const char* places;
        uint32_t device;
        bool admitted;
    };
    const Case cases[] = {
        {nullptr, 0x7F000002, true},  // loopback
        {nullptr, 0x7F123456, true},        {nullptr, 0xC0A80A09, false},
        {"eth0", 0xC0A80A09, true},  // the interface's subnet
        {"eth0", 0xC0A80B09, false},        {"lo", 0x7F000009, true},
        {"192.168.10.9", 0xC0A80A09, true}, {"192.168.10.9", 0xC0A80A08, false},
        {"10.1.0.0/16", 0x0A01FF01, true},  {"10.1.0.0/16", 0x0A02FF01, false},
        {"all", 0xC0A80A09, true},          {"all", 0x0B000001, false},
    };
    for (const Case& c : cases) {
        // A null places pointer is printed as "(unset)", because streaming a null character
        // pointer is undefined.
        EXPECT_EQ(InScope(c.device, ParseDiscoverySettings(c.places, nullptr), kInterfaces),
                  c.admitted)
            << (c.places ? c.places : "(unset)") << " " << std::hex << c.device;
    }
}

}  // namespace
