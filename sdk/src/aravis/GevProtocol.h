// GigE Vision control protocol (GVCP) pieces that the network transport
// speaks itself: discovery, the link probe's register read, the message
// channel's event packets and their acknowledgements, the bootstrap registers it reads and writes,
// and MAC and IPv4 texts. Pure functions over byte buffers; no sockets, no Aravis.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "zyngev/GvcpWire.h"

namespace zynsdk::gev {

using namespace zyn::gev;  // NOLINT(google-build-using-namespace): the shared wire format

// --- texts ---
// A MAC text: six pairs of hex digits separated by ':' or '-' (one
// separator throughout), any case. The 48-bit value, or nothing.
std::optional<uint64_t> ParseMac(const std::string& text);
std::string FormatMac(uint64_t mac);  // "00:11:1c:00:00:01"
// A dotted IPv4 text of four decimal parts 0..255, no names. Host order.
std::optional<uint32_t> ParseIpv4(const std::string& text);
std::string FormatIpv4(uint32_t address);

// --- discovery ---
std::vector<uint8_t> BuildDiscoveryCommand(uint16_t requestId);

struct DiscoveryAck {
    uint16_t requestId = 0;
    uint16_t versionMajor = 0;
    uint16_t versionMinor = 0;
    uint64_t mac = 0;
    uint32_t ip = 0;  // host order
    uint32_t netmask = 0;
    std::string manufacturer;
    std::string model;
    std::string version;
    std::string serial;
    std::string userName;
};

// The device description of a discovery acknowledgement, or nothing when
// the packet is not a successful one (wrong key, code, status or size).
std::optional<DiscoveryAck> ParseDiscoveryAck(const uint8_t* data, size_t size);

// --- register reads ---
// A READREG command for one register, acknowledgement asked for.
std::vector<uint8_t> BuildReadRegisterCommand(uint16_t requestId, uint32_t address);
// Whether the packet is a READREG acknowledgement, whatever its status
// (an answer that refuses the read still shows the device alive).
bool IsReadRegisterAck(const uint8_t* data, size_t size);

// --- message channel ---
struct DeviceEvent {
    uint16_t eventId = 0;
    uint16_t streamChannel = 0;
    uint64_t blockId = 0;
    uint64_t timestamp = 0;
    std::vector<uint8_t> data;  // EVENTDATA only
};

struct EventPacket {
    uint16_t command = 0;  // kEvent or kEventData
    uint16_t requestId = 0;
    bool ackRequired = false;
    std::vector<DeviceEvent> events;
};

// The events of an EVENT or EVENTDATA command. Nothing for any other packet,
// a malformed one or a truncated one; a packet is taken whole or not at all.
std::optional<EventPacket> ParseEventPacket(const uint8_t* data, size_t size);
// The acknowledgement of an event command.
std::vector<uint8_t> BuildEventAck(const EventPacket& packet);

}  // namespace zynsdk::gev
