#include "NetworkDevices.h"

#include <cctype>
#include <cstdlib>
#include <optional>

#if ZYN_HOST_GIGE_TRANSPORT
#include "aravis/GevDiscovery.h"
#include "aravis/GevProtocol.h"
#include "aravis/GevSettings.h"
#endif

namespace zynhost {

// Compares only the hexadecimal digits, in lower case, so "00:1A:2B" and "00-1a-2b" are the same.
bool SameMac(const std::string& a, const std::string& b) {
    auto digits = [](const std::string& text) {
        std::string out;
        for (char c : text) {
            if (std::isxdigit(static_cast<unsigned char>(c))) {
                out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            }
        }
        return out;
    };
    return digits(a) == digits(b);
}

#if ZYN_HOST_GIGE_TRANSPORT

bool HaveNetworkTransport() { return true; }

std::vector<NetworkDevice> DiscoverDevices(const std::string& wantedMac,
                                           const std::string& wantedIp, std::string& places) {
    using namespace zynsdk::gev;
    const DiscoverySettings settings = DiscoverySettingsFromEnvironment();
    const char* named = std::getenv("ZYN_GEV_DISCOVERY");
    // An unset and an empty variable are both reported as loopback. The text is for display; the
    // search itself runs on the settings read above.
    places = named != nullptr && *named != '\0' ? named : "loopback";
    std::optional<uint64_t> mac;
    std::optional<uint32_t> ip;
    // An empty text leaves its filter unset, so it does not narrow the search.
    if (!wantedMac.empty()) mac = ParseMac(wantedMac);
    if (!wantedIp.empty()) ip = ParseIpv4(wantedIp);
    std::vector<NetworkDevice> devices;
    for (const DiscoveredDevice& found : Discover(settings, mac, ip)) {
        NetworkDevice device;
        device.ip = FormatIpv4(found.address);
        device.mac = FormatMac(found.description.mac);
        device.manufacturer = found.description.manufacturer;
        device.model = found.description.model;
        device.serial = found.description.serial;
        device.userName = found.description.userName;
        devices.push_back(std::move(device));
    }
    return devices;
}

#else

bool HaveNetworkTransport() { return false; }

std::vector<NetworkDevice> DiscoverDevices(const std::string&, const std::string&,
                                           std::string& places) {
    // Leaves no text of an earlier search behind, matching the empty device list.
    places.clear();
    return {};
}

#endif

}  // namespace zynhost
