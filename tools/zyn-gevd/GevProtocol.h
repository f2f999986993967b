// GigE Vision wire format: GVCP commands and acknowledgements, status
// codes, GVSP packet layout, and big-endian field access. Everything on the
// wire is big-endian.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace zyn::gevd {

constexpr uint16_t kGvcpPort = 3956;
constexpr uint8_t kGvcpKey = 0x42;
constexpr uint8_t kFlagAcknowledge = 0x01;  // the sender wants an acknowledgement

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

}  // namespace zyn::gevd
