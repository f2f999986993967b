// The register address space of a served IP engine (README.md in this
// folder describes it for clients):
//
//   0x00000000 .. 0x00000FFF  GigE Vision bootstrap registers (the rows of Registers.cpp)
//   0x00010000 .. 0x00017FFF  feature registers: feature slot i at 0x10000 + 8 * i
//   0x00018000 .. 0x0001FFFF  string features: string slot k at 0x18000 + 64 * k
//   0x00020000 .. 0x00021FFF  serial ports 0 and 1, 0x1000 apart
//   0x00100000 .. 0x001FFFFF  the GenICam XML (read only; its length is in the first URL)
//
// Every other address answers GEV_STATUS_INVALID_ADDRESS.
#pragma once

#include <cstdint>

#include "GevProtocol.h"

namespace zyn::gevd {

// Register values and bits.
inline constexpr uint32_t kGevVersion = 0x00010002;            // GigE Vision 1.2
inline constexpr uint32_t kDeviceModeValue = 0x80000001;       // big-endian registers, UTF-8 texts
inline constexpr uint32_t kIpCapabilityValue = 0x00000007;     // persistent IP, DHCP, LLA
inline constexpr uint32_t kIpConfigurationValue = 0x00000005;  // persistent IP, LLA
inline constexpr uint32_t kGvcpCapabilityValue =
    kCapabilityUserName | kCapabilitySerialNumber | kCapabilityHeartbeatDisable |
    kCapabilityEventData | kCapabilityPacketResend | kCapabilityWriteMem | kCapabilityConcatenation;
inline constexpr uint32_t kGvcpConfigHeartbeatDisable = 1u << 0;
inline constexpr uint32_t kTimestampControlReset = 1u << 0;
inline constexpr uint32_t kTimestampControlLatch = 1u << 1;
inline constexpr uint32_t kScpsFireTestPacket = 1u << 31;
inline constexpr uint32_t kScpsDoNotFragment = 1u << 30;
inline constexpr uint32_t kScpsPacketSizeMask = 0xFFFF;
inline constexpr uint32_t kPortMask = 0xFFFF;           // SCP and MCP: host port in the low 16 bits
inline constexpr uint64_t kTickFrequency = 1000000000;  // timestamps count nanoseconds
inline constexpr uint32_t kDefaultHeartbeatMs = 3000;
inline constexpr uint32_t kMinHeartbeatMs = 500;
inline constexpr uint32_t kMaxHeartbeatMs = 3600000;
inline constexpr uint32_t kDefaultMessageTimeoutMs = 300;
inline constexpr uint32_t kDefaultMessageRetries = 2;
inline constexpr uint32_t kMaxMessageTimeoutMs = 10000;
inline constexpr uint32_t kMaxMessageRetries = 16;

// Feature registers.
inline constexpr uint32_t kFeatureBase = 0x00010000;
inline constexpr uint32_t kFeatureSlotSize = 8;
inline constexpr uint32_t kFeatureSlots = 4096;
inline constexpr uint32_t kStringBase = 0x00018000;
inline constexpr uint32_t kStringSlotSize = 64;
inline constexpr uint32_t kStringSlots = 512;

// The GenICam XML.
inline constexpr uint32_t kXmlBase = 0x00100000;
inline constexpr uint32_t kXmlMaxSize = 0x00100000;

}  // namespace zyn::gevd
