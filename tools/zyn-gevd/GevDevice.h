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
//
// The device puts the pieces together: GvcpDispatch serves the control
// channel, ControlPrivilege keeps who controls the device and its
// heartbeat, Registers holds the register space.
#pragma once

#include <zynsdk/PvDevice.h>
#include <zynsdk/VirtualIPEngine.h>
#include <zynsdk/transport/Transport.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ControlPrivilege.h"
#include "FeatureMap.h"
#include "GevProtocol.h"
#include "GvcpDispatch.h"
#include "MessageChannel.h"
#include "RegisterMap.h"
#include "Registers.h"
#include "SerialBlock.h"
#include "Socket.h"
#include "StreamChannel.h"

namespace zyn::gevd {

struct DeviceOptions {
    uint16_t gvcpPort = kGvcpPort;
    // The clock of the heartbeat; empty: std::chrono::steady_clock.
    std::function<std::chrono::steady_clock::time_point()> clock;
    // Frames kept for resends, as a camera's frame memory, within the byte
    // cap. A client asks for missing packets after its packet timeout
    // (Aravis: 20 ms); at the daemon's top rate on loopback (about 1,300
    // frames of 1.3 MB a second) the cap keeps 51 frames, 39 ms.
    size_t historyFrames = 64;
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
    class PlcSink;

    GevDevice(std::shared_ptr<zynsdk::virt::VirtualCamera> camera, DeviceIdentity identity,
              DeviceOptions options);
    bool Open(std::string* error);
    void FillIdentity(const std::array<uint8_t, 6>& mac);
    std::chrono::steady_clock::time_point Now() const;
    void Log(const std::string& line) const;
    int64_t PayloadBytes() const;
    // The controlling application is gone.
    void ControlReleased();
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
    std::unique_ptr<SerialBlock> serial_;
    std::unique_ptr<StreamChannel> stream_;
    std::unique_ptr<MessageChannel> messages_;
    std::unique_ptr<zynsdk::StreamTransport> cameraStream_;
    std::unique_ptr<PlcSink> plcSink_;
    PvGenParameter* plcFeature_ = nullptr;

    std::unique_ptr<ControlPrivilege> privilege_;
    std::unique_ptr<Registers> registers_;
    std::unique_ptr<GvcpDispatch> dispatch_;
};

}  // namespace zyn::gevd
