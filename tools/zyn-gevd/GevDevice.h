// One virtual IP engine served as a GigE Vision device on its loopback
// address.
//
// The device is an SDK client of its virtual camera in the same process: it
// connects to the camera's MAC with PvDevice (link recovery on, so it stays
// connected while the camera's link is down), receives the camera's frames
// through the camera's stream transport, opens the serial ports through
// PvSerialPortIPEngine and listens to the PLC interrupt feature with a
// parameter sink. Towards the network it answers GVCP on UDP port 3956 of the
// camera's IP (one control channel thread), streams GVSP from stream channel
// 0 and sends PLC interrupts on the message channel. A discovery broadcast to
// port 3956 is answered too, from the camera's IP.
//
// While the camera's link is down the device answers nothing, as a camera
// whose cable was pulled.
#pragma once

#include <zynsdk/PvDevice.h>
#include <zynsdk/VirtualIPEngine.h>
#include <zynsdk/transport/Transport.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "FeatureMap.h"
#include "GevProtocol.h"
#include "MessageChannel.h"
#include "RegisterMap.h"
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

struct DeviceOptions {
    uint16_t gvcpPort = kGvcpPort;
    // The clock of the heartbeat; empty: std::chrono::steady_clock.
    std::function<std::chrono::steady_clock::time_point()> clock;
    size_t historyFrames = 8;
    size_t historyBytes = 64u << 20;
    // Log lines; empty: standard error.
    std::function<void(const std::string&)> log;
};

struct DeviceStatistics {
    uint64_t commands = 0;  // well-formed GVCP commands handled
    uint64_t rejected = 0;  // datagrams dropped as malformed or off loopback
    uint64_t heartbeatExpiries = 0;
    bool controlled = false;
    StreamStatistics stream;
    MessageStatistics messages;
};

class GevDevice {
  public:
    // Serves the camera; null with *error when the camera cannot be reached
    // or its address is not loopback or taken.
    static std::unique_ptr<GevDevice> Start(std::shared_ptr<zynsdk::virt::VirtualCamera> camera,
                                            const DeviceIdentity& identity,
                                            const DeviceOptions& options, std::string* error);
    ~GevDevice();
    GevDevice(const GevDevice&) = delete;
    GevDevice& operator=(const GevDevice&) = delete;

    uint32_t Ip() const { return ip_; }
    const std::string& Mac() const { return camera_->Config().mac; }
    const std::string& SerialNumber() const { return identity_.serialNumber; }
    const std::string& Xml() const { return xml_; }
    const FeatureMap& Features() const { return *features_; }
    DeviceStatistics Statistics() const;

  private:
    struct Controller {
        Peer peer;
        bool exclusive = false;
        std::chrono::steady_clock::time_point lastHeard;
    };
    // What one command's register accesses share: values of 64-bit slots
    // read once per command, and whether the sender controls the device.
    struct AccessContext {
        Peer peer;
        bool isController = false;
        std::map<uint32_t, uint64_t> slotValues;
        std::map<uint32_t, std::string> slotTexts;
    };
    class PlcSink;

    GevDevice(std::shared_ptr<zynsdk::virt::VirtualCamera> camera, DeviceIdentity identity,
              DeviceOptions options);
    bool Open(std::string* error);
    void Serve();
    void AnswerBroadcast(std::vector<uint8_t>& buffer);
    std::chrono::steady_clock::time_point Now() const;
    void Log(const std::string& line) const;

    std::vector<uint8_t> Handle(const uint8_t* data, size_t size, const Peer& peer);
    Status ReadRegisters(const uint8_t* payload, size_t length, std::vector<uint8_t>& out,
                         AccessContext& context);
    Status WriteRegisters(const uint8_t* payload, size_t length, std::vector<uint8_t>& out,
                          AccessContext& context);
    Status ReadMemory(const uint8_t* payload, size_t length, std::vector<uint8_t>& out,
                      AccessContext& context);
    Status WriteMemory(const uint8_t* payload, size_t length, std::vector<uint8_t>& out,
                       AccessContext& context);
    void PacketResend(const uint8_t* payload, size_t length);
    std::vector<uint8_t> DiscoveryPayload() const;

    Status ReadWord(uint32_t address, uint32_t& value, AccessContext& context);
    Status WriteWord(uint32_t address, uint32_t value, AccessContext& context);
    Status ReadBootstrap(uint32_t address, uint32_t& value) const;
    Status WriteBootstrap(uint32_t address, uint32_t value, AccessContext& context);
    Status WritePrivilege(uint32_t value, const Peer& peer);
    Status ReadFeatureWord(const ServedFeature& feature, uint32_t address, uint32_t& value,
                           AccessContext& context);
    int64_t PayloadBytes() const;
    Status WritePacketSize(uint32_t value);
    Status CommitFeature(const ServedFeature& feature, uint64_t value);
    std::string BootstrapText(Bootstrap reg) const;

    void CheckHeartbeat();
    void ReleaseControl(const std::string& reason);
    void PrepareStreaming();
    uint32_t PacketSize() const;

    const std::shared_ptr<zynsdk::virt::VirtualCamera> camera_;
    DeviceIdentity identity_;
    const DeviceOptions options_;
    uint32_t ip_ = 0;

    PvDevice device_;
    PvGenParameterArray* tree_ = nullptr;  // the camera's features, while connected
    PvGenParameterArray extras_;           // the daemon's own features
    std::unique_ptr<FeatureMap> features_;
    std::string xml_;
    std::string firstUrl_;
    std::unique_ptr<SerialBlock> serial_;
    std::unique_ptr<StreamChannel> stream_;
    std::unique_ptr<MessageChannel> messages_;
    std::unique_ptr<zynsdk::StreamTransport> cameraStream_;
    std::unique_ptr<PlcSink> plcSink_;
    PvGenParameter* plcFeature_ = nullptr;

    // Control channel state: the serving thread's only.
    UdpSocket control_;
    UdpSocket discovery_;  // broadcasts to the control port; none when it cannot be bound
    Waker waker_;
    std::optional<Controller> controller_;
    uint16_t lastRequestId_ = 0;
    std::vector<uint8_t> lastCommand_;
    std::vector<uint8_t> lastAck_;
    std::map<uint32_t, uint32_t> latchedHigh_;  // feature slot -> high word written
    uint8_t mac_[6] = {};
    std::string userName_;  // 16 bytes, zero-padded
    uint32_t heartbeatMs_ = kDefaultHeartbeatMs;
    uint32_t gvcpConfiguration_ = 0;
    uint32_t ipConfiguration_ = 0;
    uint32_t persistent_[3] = {0, 0, 0};
    uint32_t scpPort_ = 0;
    uint32_t scda_ = 0;
    uint32_t scpd_ = 0;
    bool doNotFragment_ = false;
    uint32_t mcpPort_ = 0;
    uint32_t mcda_ = 0;
    uint64_t latchedTimestamp_ = 0;
    std::chrono::steady_clock::time_point timestampOrigin_;

    std::atomic<bool> stop_{false};
    std::atomic<bool> controlled_{false};
    std::atomic<uint64_t> commands_{0};
    std::atomic<uint64_t> rejected_{0};
    std::atomic<uint64_t> heartbeatExpiries_{0};
    std::thread thread_;
};

}  // namespace zyn::gevd
