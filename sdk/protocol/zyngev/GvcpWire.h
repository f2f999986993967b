// The GigE Vision wire format both halves of this project speak: GVCP
// commands, acknowledgements and status codes, bootstrap register addresses
// and bits, the serial register block of the IP engine, the GVSP packet
// layout, and big-endian field access. Everything on the wire is big-endian.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace zyn::gev {

constexpr uint16_t kGvcpPort = 3956;
constexpr uint8_t kGvcpKey = 0x42;
constexpr uint8_t kFlagAcknowledge = 0x01;        // the sender wants an acknowledgement
constexpr uint8_t kFlagAllowBroadcastAck = 0x10;  // discovery
constexpr uint8_t kFlagExtendedId = 0x10;         // events (GigE Vision 2.0)

constexpr size_t kGvcpHeaderSize = 8;
constexpr size_t kGvcpMaxPayload = 540;    // largest command or acknowledgement payload
constexpr size_t kMemoryMaxCount = 536;    // READMEM / WRITEMEM data bytes per command
constexpr size_t kReadRegMaxCount = 135;   // addresses per READREG
constexpr size_t kWriteRegMaxCount = 67;   // address/value pairs per WRITEREG
constexpr size_t kDiscoveryAckSize = 248;  // the first 248 bytes of the bootstrap registers

enum class Command : uint16_t {
    Discovery = 0x0002,
    DiscoveryAck = 0x0003,
    ForceIp = 0x0004,
    ForceIpAck = 0x0005,
    PacketResend = 0x0040,
    ReadReg = 0x0080,
    ReadRegAck = 0x0081,
    WriteReg = 0x0082,
    WriteRegAck = 0x0083,
    ReadMem = 0x0084,
    ReadMemAck = 0x0085,
    WriteMem = 0x0086,
    WriteMemAck = 0x0087,
    PendingAck = 0x0089,
    Event = 0x00C0,
    EventAck = 0x00C1,
    EventData = 0x00C2,
    EventDataAck = 0x00C3,
    Action = 0x0100,
    ActionAck = 0x0101,
};

constexpr uint16_t Code(Command command) { return static_cast<uint16_t>(command); }

// Status of an acknowledgement (and of a stream packet).
enum class Status : uint16_t {
    Success = 0x0000,
    PacketResend = 0x0100,  // stream packet sent again on request
    NotImplemented = 0x8001,
    InvalidParameter = 0x8002,
    InvalidAddress = 0x8003,
    WriteProtect = 0x8004,
    BadAlignment = 0x8005,
    AccessDenied = 0x8006,
    Busy = 0x8007,
    PacketUnavailable = 0x800C,
    DataOverrun = 0x800D,
    InvalidHeader = 0x800E,
    WrongConfig = 0x800F,
    Error = 0x8FFF,
};

// GVSP (standard 16-bit block IDs, 24-bit packet IDs).
constexpr size_t kGvspHeaderSize = 8;
constexpr uint32_t kIpUdpOverhead = 28;                         // IPv4 + UDP headers
constexpr uint32_t kStreamPacketOverhead = kIpUdpOverhead + 8;  // ... + GVSP header
constexpr uint8_t kGvspFormatLeader = 1;
constexpr uint8_t kGvspFormatTrailer = 2;
constexpr uint8_t kGvspFormatPayload = 3;
constexpr uint16_t kGvspPayloadTypeImage = 0x0001;
constexpr size_t kGvspImageLeaderSize = 36;  // after the GVSP header
constexpr size_t kGvspImageTrailerSize = 8;  // after the GVSP header
constexpr uint32_t kGvspMaxPacketId = 0xFFFFFF;

// The event of a PLC interrupt on the message channel.
constexpr uint16_t kEventIdPlcInterrupt = 0x9000;
constexpr uint16_t kNoStreamChannel = 0xFFFF;

// --- big-endian fields ---
inline uint16_t Load16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
inline uint32_t Load32(const uint8_t* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}
inline uint64_t Load64(const uint8_t* p) { return (uint64_t{Load32(p)} << 32) | Load32(p + 4); }
inline void Store16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}
inline void Store32(uint8_t* p, uint32_t v) {
    Store16(p, static_cast<uint16_t>(v >> 16));
    Store16(p + 2, static_cast<uint16_t>(v));
}
inline void Store64(uint8_t* p, uint64_t v) {
    Store32(p, static_cast<uint32_t>(v >> 32));
    Store32(p + 4, static_cast<uint32_t>(v));
}
inline void Append16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
}
inline void Append32(std::vector<uint8_t>& out, uint32_t v) {
    Append16(out, static_cast<uint16_t>(v >> 16));
    Append16(out, static_cast<uint16_t>(v));
}
inline void Append64(std::vector<uint8_t>& out, uint64_t v) {
    Append32(out, static_cast<uint32_t>(v >> 32));
    Append32(out, static_cast<uint32_t>(v));
}

// A parsed GVCP command header.
struct CommandHeader {
    uint8_t flags = 0;
    uint16_t command = 0;
    uint16_t length = 0;  // payload bytes
    uint16_t requestId = 0;
};

// False when the datagram is too short or does not carry the GVCP key.
inline bool ParseCommandHeader(const uint8_t* data, size_t size, CommandHeader& header) {
    if (size < kGvcpHeaderSize || data[0] != kGvcpKey) return false;
    header.flags = data[1];
    header.command = Load16(data + 2);
    header.length = Load16(data + 4);
    header.requestId = Load16(data + 6);
    return true;
}

inline std::vector<uint8_t> CommandPacket(Command command, uint16_t requestId,
                                          const std::vector<uint8_t>& payload,
                                          uint8_t flags = kFlagAcknowledge) {
    std::vector<uint8_t> out{kGvcpKey, flags};
    Append16(out, static_cast<uint16_t>(command));
    Append16(out, static_cast<uint16_t>(payload.size()));
    Append16(out, requestId);
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

inline std::vector<uint8_t> AckPacket(Status status, uint16_t answer, uint16_t ackId,
                                      const std::vector<uint8_t>& payload) {
    std::vector<uint8_t> out;
    out.reserve(kGvcpHeaderSize + payload.size());
    Append16(out, static_cast<uint16_t>(status));
    Append16(out, answer);
    Append16(out, static_cast<uint16_t>(payload.size()));
    Append16(out, ackId);
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

inline void StoreGvspHeader(uint8_t* p, Status status, uint16_t blockId, uint8_t format,
                            uint32_t packetId) {
    Store16(p, static_cast<uint16_t>(status));
    Store16(p + 2, blockId);
    Store32(p + 4, (uint32_t{format} << 24) | (packetId & kGvspMaxPacketId));
}

// Addresses of bootstrap registers.
namespace reg {
inline constexpr uint32_t kVersion = 0x0000;
inline constexpr uint32_t kMacHigh = 0x0008;
inline constexpr uint32_t kCurrentIp = 0x0024;
inline constexpr uint32_t kManufacturerName = 0x0048;
inline constexpr uint32_t kModelName = 0x0068;
inline constexpr uint32_t kDeviceVersion = 0x0088;
inline constexpr uint32_t kManufacturerInfo = 0x00A8;
inline constexpr uint32_t kSerialNumber = 0x00D8;
inline constexpr uint32_t kUserName = 0x00E8;
inline constexpr uint32_t kFirstUrl = 0x0200;
inline constexpr uint32_t kSecondUrl = 0x0400;
inline constexpr uint32_t kInterfaceCount = 0x0600;
inline constexpr uint32_t kMessageChannelCount = 0x0900;
inline constexpr uint32_t kStreamChannelCount = 0x0904;
inline constexpr uint32_t kGvcpCapability = 0x0934;
inline constexpr uint32_t kHeartbeatTimeout = 0x0938;
inline constexpr uint32_t kTickFrequencyHigh = 0x093C;
inline constexpr uint32_t kTimestampControl = 0x0944;
inline constexpr uint32_t kTimestampHigh = 0x0948;
inline constexpr uint32_t kGvcpConfiguration = 0x0954;
inline constexpr uint32_t kCcp = 0x0A00;
inline constexpr uint32_t kMcp = 0x0B00;
inline constexpr uint32_t kMcda = 0x0B10;
inline constexpr uint32_t kMctt = 0x0B14;
inline constexpr uint32_t kMcrc = 0x0B18;
inline constexpr uint32_t kMcsp = 0x0B1C;
inline constexpr uint32_t kScp = 0x0D00;
inline constexpr uint32_t kScps = 0x0D04;
inline constexpr uint32_t kScpd = 0x0D08;
inline constexpr uint32_t kScda = 0x0D18;
inline constexpr uint32_t kScsp = 0x0D1C;
}  // namespace reg

// GVCP capability bits (bit 31 is the register's first bit).
inline constexpr uint32_t kCapabilityUserName = 1u << 31;
inline constexpr uint32_t kCapabilitySerialNumber = 1u << 30;
inline constexpr uint32_t kCapabilityHeartbeatDisable = 1u << 29;
inline constexpr uint32_t kCapabilityEventData = 1u << 4;
inline constexpr uint32_t kCapabilityPacketResend = 1u << 2;
inline constexpr uint32_t kCapabilityWriteMem = 1u << 1;
inline constexpr uint32_t kCapabilityConcatenation = 1u << 0;

// Control channel privilege bits.
inline constexpr uint32_t kCcpExclusive = 1u << 0;
inline constexpr uint32_t kCcpControl = 1u << 1;

// Serial ports: port p at kSerialBase + kSerialStride * p.
inline constexpr uint32_t kSerialBase = 0x00020000;
inline constexpr uint32_t kSerialStride = 0x1000;
inline constexpr uint32_t kSerialPorts = 2;
inline constexpr uint32_t kSerialControl = 0x000;  // RW: bit 0 = port open
inline constexpr uint32_t kSerialControlOpen = 1u << 0;
inline constexpr uint32_t kSerialRxCount = 0x004;        // RO: received bytes waiting
inline constexpr uint32_t kSerialTxCapacity = 0x008;     // RO: largest transmission in bytes
inline constexpr uint32_t kSerialRxFlush = 0x00C;        // WO: any value discards received bytes
inline constexpr uint32_t kSerialTxTotal = 0x010;        // RO: bytes sent since opened (wraps)
inline constexpr uint32_t kSerialRxTotal = 0x014;        // RO: bytes read out since opened (wraps)
inline constexpr uint32_t kSerialTx = 0x100;             // WRITEMEM: [u32 N][N bytes][padding]
inline constexpr uint32_t kSerialRx = 0x400;             // READMEM: [u32 N][N bytes][padding]
inline constexpr uint32_t kSerialTxCapacityBytes = 532;  // 536 bytes of WRITEMEM data - 4

// One GVCP memory access that Aravis sends whole.
inline constexpr uint32_t kLargestAravisAccess = 512;

}  // namespace zyn::gev
