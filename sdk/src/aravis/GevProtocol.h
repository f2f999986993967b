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

namespace zynsdk::gev {

inline constexpr uint16_t kGvcpPort = 3956;
inline constexpr uint8_t kGvcpKey = 0x42;
inline constexpr size_t kGvcpHeaderSize = 8;

// Command header flags.
inline constexpr uint8_t kFlagAckRequired = 0x01;
inline constexpr uint8_t kFlagAllowBroadcastAck = 0x10;  // discovery
inline constexpr uint8_t kFlagExtendedId = 0x10;         // events (GigE Vision 2.0)

struct GvcpCommandCode {
    static constexpr uint16_t kDiscovery = 0x0002;
    static constexpr uint16_t kDiscoveryAck = 0x0003;
    static constexpr uint16_t kReadRegister = 0x0080;
    static constexpr uint16_t kReadRegisterAck = 0x0081;
    static constexpr uint16_t kEvent = 0x00C0;
    static constexpr uint16_t kEventAck = 0x00C1;
    static constexpr uint16_t kEventData = 0x00C2;
    static constexpr uint16_t kEventDataAck = 0x00C3;
};

// Bootstrap registers.
struct BootstrapRegister {
    static constexpr uint32_t kMessageChannelCount = 0x0900;
    static constexpr uint32_t kStreamChannelCount = 0x0904;
    static constexpr uint32_t kGvcpCapability = 0x0934;
    static constexpr uint32_t kHeartbeatTimeout = 0x0938;
    static constexpr uint32_t kControlChannelPrivilege = 0x0A00;
    static constexpr uint32_t kMessageChannelPort = 0x0B00;
    static constexpr uint32_t kMessageChannelDestination = 0x0B10;
    static constexpr uint32_t kMessageChannelTransmissionTimeout = 0x0B14;
    static constexpr uint32_t kMessageChannelRetryCount = 0x0B18;
    static constexpr uint32_t kStreamChannelPort0 = 0x0D00;
    static constexpr uint32_t kStreamChannelDestination0 = 0x0D18;
};

// Bits of the GVCP capability register (bit 31 is the register's last bit).
struct GvcpCapability {
    static constexpr uint32_t kConcatenation = 1u << 0;
    static constexpr uint32_t kWriteMemory = 1u << 1;
    static constexpr uint32_t kPacketResend = 1u << 2;
    static constexpr uint32_t kEvent = 1u << 3;
    static constexpr uint32_t kEventData = 1u << 4;
    static constexpr uint32_t kPendingAck = 1u << 5;
};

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

// --- big-endian helpers ---
inline uint16_t ReadBe16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
inline uint32_t ReadBe32(const uint8_t* p) {
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | p[3];
}
inline uint64_t ReadBe64(const uint8_t* p) {
    return (static_cast<uint64_t>(ReadBe32(p)) << 32) | ReadBe32(p + 4);
}
inline void WriteBe16(uint8_t* p, uint16_t value) {
    p[0] = static_cast<uint8_t>(value >> 8);
    p[1] = static_cast<uint8_t>(value);
}
inline void WriteBe32(uint8_t* p, uint32_t value) {
    WriteBe16(p, static_cast<uint16_t>(value >> 16));
    WriteBe16(p + 2, static_cast<uint16_t>(value));
}

}  // namespace zynsdk::gev
