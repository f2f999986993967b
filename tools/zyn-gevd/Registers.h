// The registers of a served device (RegisterMap.h lays out the address
// space): the bootstrap registers, each a row of a table that carries its
// own read and write, then the feature slots, the serial ports and the
// GenICam XML. Used on the control channel's thread only.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "ControlPrivilege.h"
#include "FeatureMap.h"
#include "GevProtocol.h"
#include "MessageChannel.h"
#include "SerialBlock.h"
#include "Socket.h"
#include "StreamChannel.h"

namespace zyn::gevd {

// The texts of the bootstrap registers and the discovery answer. Empty
// fields are filled at start-up: the serial number from the MAC, the
// manufacturer from the camera's "DeviceVendorName", the model from its
// "DeviceModelName" when that fits the register's 31 characters, the
// manufacturer information from its camera-head ID.
struct DeviceIdentity {
    std::string serialNumber;
    std::string userName;
    std::string manufacturerName;
    std::string modelName;
    std::string manufacturerInfo;
    std::string deviceVersion = "zyn-gevd 0.1";
};

// What one command's register accesses share: values of 64-bit slots read
// once per command, and whether the sender controls the device.
struct AccessContext {
    Peer peer;
    bool isController = false;
    std::map<uint32_t, uint64_t> slotValues;
    std::map<uint32_t, std::string> slotTexts;
};

// What the registers show and steer; everything outlives the registers.
struct RegisterParts {
    const DeviceIdentity& identity;
    std::string firstUrl;
    const std::string& xml;
    uint32_t ip = 0;
    std::array<uint8_t, 6> mac = {};
    FeatureMap& features;
    SerialBlock& serial;
    StreamChannel& stream;
    MessageChannel& messages;
    ControlPrivilege& privilege;
    // The camera's stream packet size ("GevSCPSPacketSize").
    std::function<uint32_t()> packetSize;
    // Called before the camera's acquisition starts.
    std::function<void()> prepareStreaming;
    std::function<void(const std::string&)> log;
};

class Registers {
  public:
    explicit Registers(RegisterParts parts);

    Status ReadWord(uint32_t address, uint32_t& value, AccessContext& context);
    Status WriteWord(uint32_t address, uint32_t value, AccessContext& context);
    // count bytes (a multiple of 4, at most one serial port) appended to out.
    Status ReadMemory(uint32_t address, uint32_t count, std::vector<uint8_t>& out,
                      AccessContext& context);
    // size bytes (a multiple of 4); written is how many were.
    Status WriteMemory(uint32_t address, const uint8_t* data, uint32_t size, uint32_t& written,
                       AccessContext& context);
    // The bootstrap registers a discovery acknowledgement carries.
    std::vector<uint8_t> DiscoveryPayload() const;
    // Control was released: the channels set up and the half-written slots
    // are forgotten.
    void Forget();

  private:
    using Clock = std::chrono::steady_clock;
    struct Row {
        uint32_t address;
        uint32_t bytes;  // 4, or the size of a text register
        // The word at offset bytes into the row; null: reads as zero.
        uint32_t (*read)(const Registers& registers, uint32_t offset);
        // Null: write-protected.
        Status (*write)(Registers& registers, uint32_t offset, uint32_t value, const Peer& from);
    };
    static const Row kBootstrap[];
    static const Row* BootstrapRow(uint32_t address);
    // Rows of the same kind: a text of the identity, a persistent address.
    template <std::string DeviceIdentity::*kText, uint32_t kBytes>
    static uint32_t ReadIdentity(const Registers& registers, uint32_t offset);
    template <size_t kIndex>
    static uint32_t ReadPersistent(const Registers& registers, uint32_t offset);
    template <size_t kIndex>
    static Status WritePersistent(Registers& registers, uint32_t offset, uint32_t value,
                                  const Peer& from);

    Status ReadBootstrap(uint32_t address, uint32_t& value) const;
    Status WriteBootstrap(uint32_t address, uint32_t value, const Peer& from);
    Status ReadFeatureWord(const ServedFeature& feature, uint32_t address, uint32_t& value,
                           AccessContext& context);
    Status CommitFeature(const ServedFeature& feature, uint64_t value);
    Status WritePacketSize(uint32_t value);
    // A stream or message destination: zero (none) or on loopback.
    bool AcceptDestination(uint32_t ip, const char* what) const;
    Status ControlTimestamp(uint32_t value);

    RegisterParts parts_;
    std::string userName_;  // 16 bytes, zero-padded
    uint32_t ipConfiguration_ = 0;
    uint32_t persistent_[3] = {0, 0, 0};
    uint32_t scpPort_ = 0;
    uint32_t scda_ = 0;
    uint32_t scpd_ = 0;
    bool doNotFragment_ = false;
    uint32_t mcpPort_ = 0;
    uint32_t mcda_ = 0;
    uint64_t latchedTimestamp_ = 0;
    Clock::time_point timestampOrigin_ = Clock::now();
    std::map<uint32_t, uint32_t> latchedHigh_;  // feature slot -> high word written
};

}  // namespace zyn::gevd
