// The register address space of a served IP engine (README.md in this
// folder describes it for clients):
//
//   0x00000000 .. 0x00000FFF  GigE Vision bootstrap registers (kBootstrap)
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

enum class RegisterAccess { ReadOnly, ReadWrite, WriteOnly };

// The bootstrap registers the device implements.
enum class Bootstrap {
    Version,
    DeviceMode,
    MacHigh,
    MacLow,
    IpCapability,
    IpConfiguration,
    Reserved,  // reads as zero
    CurrentIp,
    SubnetMask,
    Gateway,
    ManufacturerName,
    ModelName,
    DeviceVersion,
    ManufacturerInfo,
    SerialNumber,
    UserName,
    FirstUrl,
    SecondUrl,
    InterfaceCount,
    PersistentIp,
    PersistentMask,
    PersistentGateway,
    MessageChannelCount,
    StreamChannelCount,
    GvcpCapability,
    HeartbeatTimeout,
    TickFrequencyHigh,
    TickFrequencyLow,
    TimestampControl,
    TimestampHigh,
    TimestampLow,
    GvcpConfiguration,
    ControlChannelPrivilege,
    MessageChannelPort,
    MessageChannelDestination,
    MessageChannelTimeout,
    MessageChannelRetries,
    MessageChannelSourcePort,
    StreamChannelPort,
    StreamChannelPacketSize,
    StreamChannelPacketDelay,
    StreamChannelDestination,
    StreamChannelSourcePort,
};

struct BootstrapRow {
    uint32_t address;
    uint32_t bytes;  // 4, or the size of a text register
    RegisterAccess access;
    Bootstrap reg;
};

inline constexpr BootstrapRow kBootstrap[] = {
    {0x0000, 4, RegisterAccess::ReadOnly, Bootstrap::Version},
    {0x0004, 4, RegisterAccess::ReadOnly, Bootstrap::DeviceMode},
    {0x0008, 4, RegisterAccess::ReadOnly, Bootstrap::MacHigh},
    {0x000C, 4, RegisterAccess::ReadOnly, Bootstrap::MacLow},
    {0x0010, 4, RegisterAccess::ReadOnly, Bootstrap::IpCapability},
    {0x0014, 4, RegisterAccess::ReadWrite, Bootstrap::IpConfiguration},
    {0x0018, 12, RegisterAccess::ReadOnly, Bootstrap::Reserved},
    {0x0024, 4, RegisterAccess::ReadOnly, Bootstrap::CurrentIp},
    {0x0028, 12, RegisterAccess::ReadOnly, Bootstrap::Reserved},
    {0x0034, 4, RegisterAccess::ReadOnly, Bootstrap::SubnetMask},
    {0x0038, 12, RegisterAccess::ReadOnly, Bootstrap::Reserved},
    {0x0044, 4, RegisterAccess::ReadOnly, Bootstrap::Gateway},
    {0x0048, 32, RegisterAccess::ReadOnly, Bootstrap::ManufacturerName},
    {0x0068, 32, RegisterAccess::ReadOnly, Bootstrap::ModelName},
    {0x0088, 32, RegisterAccess::ReadOnly, Bootstrap::DeviceVersion},
    {0x00A8, 48, RegisterAccess::ReadOnly, Bootstrap::ManufacturerInfo},
    {0x00D8, 16, RegisterAccess::ReadOnly, Bootstrap::SerialNumber},
    {0x00E8, 16, RegisterAccess::ReadWrite, Bootstrap::UserName},
    {0x0200, 512, RegisterAccess::ReadOnly, Bootstrap::FirstUrl},
    {0x0400, 512, RegisterAccess::ReadOnly, Bootstrap::SecondUrl},
    {0x0600, 4, RegisterAccess::ReadOnly, Bootstrap::InterfaceCount},
    {0x064C, 4, RegisterAccess::ReadWrite, Bootstrap::PersistentIp},
    {0x065C, 4, RegisterAccess::ReadWrite, Bootstrap::PersistentMask},
    {0x066C, 4, RegisterAccess::ReadWrite, Bootstrap::PersistentGateway},
    {0x0900, 4, RegisterAccess::ReadOnly, Bootstrap::MessageChannelCount},
    {0x0904, 4, RegisterAccess::ReadOnly, Bootstrap::StreamChannelCount},
    {0x0934, 4, RegisterAccess::ReadOnly, Bootstrap::GvcpCapability},
    {0x0938, 4, RegisterAccess::ReadWrite, Bootstrap::HeartbeatTimeout},
    {0x093C, 4, RegisterAccess::ReadOnly, Bootstrap::TickFrequencyHigh},
    {0x0940, 4, RegisterAccess::ReadOnly, Bootstrap::TickFrequencyLow},
    {0x0944, 4, RegisterAccess::WriteOnly, Bootstrap::TimestampControl},
    {0x0948, 4, RegisterAccess::ReadOnly, Bootstrap::TimestampHigh},
    {0x094C, 4, RegisterAccess::ReadOnly, Bootstrap::TimestampLow},
    {0x0954, 4, RegisterAccess::ReadWrite, Bootstrap::GvcpConfiguration},
    {0x0A00, 4, RegisterAccess::ReadWrite, Bootstrap::ControlChannelPrivilege},
    {0x0B00, 4, RegisterAccess::ReadWrite, Bootstrap::MessageChannelPort},
    {0x0B10, 4, RegisterAccess::ReadWrite, Bootstrap::MessageChannelDestination},
    {0x0B14, 4, RegisterAccess::ReadWrite, Bootstrap::MessageChannelTimeout},
    {0x0B18, 4, RegisterAccess::ReadWrite, Bootstrap::MessageChannelRetries},
    {0x0B1C, 4, RegisterAccess::ReadOnly, Bootstrap::MessageChannelSourcePort},
    {0x0D00, 4, RegisterAccess::ReadWrite, Bootstrap::StreamChannelPort},
    {0x0D04, 4, RegisterAccess::ReadWrite, Bootstrap::StreamChannelPacketSize},
    {0x0D08, 4, RegisterAccess::ReadWrite, Bootstrap::StreamChannelPacketDelay},
    {0x0D18, 4, RegisterAccess::ReadWrite, Bootstrap::StreamChannelDestination},
    {0x0D1C, 4, RegisterAccess::ReadOnly, Bootstrap::StreamChannelSourcePort},
};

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
