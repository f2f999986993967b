// GigE Vision devices found by the SDK's network transport's own discovery,
// in the places ZYN_GEV_DISCOVERY names (loopback by default).
#pragma once

#include <string>
#include <vector>

namespace zynhost {

struct NetworkDevice {
    std::string ip;
    std::string mac;  // "00:11:1c:7f:00:01"
    std::string manufacturer;
    std::string model;
    std::string serial;
    std::string userName;
};

// Whether this build has the GigE transport (the SDK was built on Aravis).
bool HaveNetworkTransport();

// Every device that answers a discovery; with a MAC or IP text given, the
// search ends as soon as that device answered. `places` receives the
// places asked ("loopback", "127.0.0.77", ...).
std::vector<NetworkDevice> DiscoverDevices(const std::string& wantedMac,
                                           const std::string& wantedIp, std::string& places);

// Same MAC, whatever the case and separator.
bool SameMac(const std::string& a, const std::string& b);

}  // namespace zynhost
