// GigE Vision discovery over UDP, limited to the places the settings name.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "aravis/GevProtocol.h"
#include "aravis/GevSettings.h"

namespace zynsdk::gev {

struct DiscoveredDevice {
    DiscoveryAck description;
    uint32_t address = 0;       // the device's IPv4 address (host order)
    uint32_t localAddress = 0;  // our address on the way to it
};

// Sends one discovery command to every target of the settings and collects
// the answers of devices in scope until the settings' time-out ends, or
// until the device with `wanted` MAC (or at `wantedAddress`) answered.
// Answers are told apart by MAC and address; the first of each counts.
std::vector<DiscoveredDevice> Discover(const DiscoverySettings& settings,
                                       std::optional<uint64_t> wantedMac = std::nullopt,
                                       std::optional<uint32_t> wantedAddress = std::nullopt);

// The local address the system would send from to reach `device` (0 when
// there is no route). Sends nothing.
uint32_t LocalAddressFacing(uint32_t device);

}  // namespace zynsdk::gev
