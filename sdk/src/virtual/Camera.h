// One simulated camera: IP engine features, link, image source, serial
// ports with the camera head, faults and the record. Internal to the SDK.
//
// Threads: each camera runs an engine thread (link notifications, PLC
// interrupt notifications, the periodic link drops and interrupts of its
// configuration) and an image source thread. Both are joined by Shutdown,
// which RemoveCamera and RemoveAllCameras call; they never hold a reference
// to the camera, so the camera cannot be destroyed on one of them.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "virtual/HeadModel.h"
#include "zynsdk/VirtualIPEngine.h"

namespace zynsdk::virt {

class ImageSource;

class Camera;
class FeatureTree;
class ImagePlayer;

// A stream endpoint of a host: where frames go when the camera's stream
// destination names its address.
class Endpoint {
  public:
    Endpoint(std::string ip, uint16_t port, FrameReceiver* receiver)
        : ip_(std::move(ip)), port_(port), receiver_(receiver) {}
    const std::string& Ip() const { return ip_; }
    uint16_t Port() const { return port_; }
    void Deliver(const IncomingFrame& frame);
    // No delivery runs or follows once Close returns (unless called from
    // inside the delivery).
    void Close();

  private:
    const std::string ip_;
    const uint16_t port_;
    FrameReceiver* const receiver_;
    std::mutex mutex_;
    std::condition_variable idle_;
    bool closed_ = false;
    bool delivering_ = false;
    std::thread::id deliverer_;
};

// What a connected device's transport and its feature proxies share.
class Connection {
  public:
    Connection(std::weak_ptr<Camera> camera, bool readOnly)
        : camera_(std::move(camera)), readOnly_(readOnly) {}
    // The camera when this connection can reach it (attached, link up).
    std::shared_ptr<Camera> Reachable() const;
    // The camera while it exists, whatever the link does.
    std::shared_ptr<Camera> CameraIfAny() const { return camera_.lock(); }
    bool ReadOnly() const { return readOnly_; }
    void Detach() { attached_ = false; }
    bool Attached() const { return attached_; }
    PvGenParameterArray& Features() { return features_; }
    void SetObserver(LinkObserver* observer);
    void NotifyLinkLost();
    void NotifyLinkBack();

  private:
    const std::weak_ptr<Camera> camera_;
    const bool readOnly_;
    std::atomic<bool> attached_{true};
    std::mutex observerMutex_;  // held while the observer is called
    LinkObserver* observer_ = nullptr;
    PvGenParameterArray features_;
};

class Camera final : public VirtualCamera, public std::enable_shared_from_this<Camera> {
  public:
    // `images`, when given, replaces the test pattern.
    explicit Camera(const CameraConfig& config, std::unique_ptr<ImagePlayer> images = nullptr);
    ~Camera() override;
    // Takes the camera off the network: connected devices see the link
    // lost, the threads end. Idempotent.
    void Shutdown();

    // --- VirtualCamera ---
    const CameraConfig& Config() const override { return config_; }
    std::shared_ptr<ValueFeatureNode> Feature(const std::string& name) override;
    void RemoveFeature(const std::string& name) override;
    void RestoreFeature(const std::string& name) override;
    void FailFeature(const std::string& name, uint32_t code) override;
    void RefuseConnection(bool refuse) override { refuseConnection_ = refuse; }
    void FailPacketNegotiation(bool fail) override { failNegotiation_ = fail; }
    void FailStreamOpen(uint32_t times) override { failStreamOpens_ = times; }
    uint32_t StreamOpenAttempts() const override { return streamOpenAttempts_; }
    std::vector<RecordEntry> Record() const override;
    void ClearRecord() override;
    uint32_t HeadRegister(uint32_t address) const override;
    void SetHeadRegister(uint32_t address, uint32_t value) override;
    void SetHeadFault(HeadFault fault) override;
    void SetCameraId(uint16_t id) override;
    void SetFirmware(uint16_t revision) override;
    std::vector<uint8_t> HeadReceived() const override;
    void SetPort1Script(
        std::vector<std::pair<std::vector<uint8_t>, std::vector<uint8_t>>> script) override;
    std::vector<uint8_t> Port1Received() const override;
    void DropLink() override;
    void RestoreLink() override;
    bool IsLinkUp() const override { return linkUp_; }
    void RaisePlcInterrupt(uint64_t blockId, uint64_t timestamp) override;
    bool IsAcquiring() const override;
    uint64_t FramesSent() const override { return framesSent_; }
    void SetFrameRate(double framesPerSecond) override;
    void SetIncompleteEvery(uint32_t n) override { incompleteEvery_ = n; }
    std::pair<std::string, uint16_t> StreamDestination() const override;
    uint32_t ConnectedDevices() const override;
    uint32_t PacketSize() const override;
    void SetNextBlockId(uint16_t blockId) override;

    // --- for the transport ---
    bool Matches(const std::string& address) const;
    std::unique_ptr<DeviceTransport> Connect(PvAccessType access, PvResult& result);
    std::unique_ptr<StreamTransport> OpenStream(uint16_t localPort, const std::string& localIp,
                                                FrameReceiver* receiver, PvResult& result);
    void Detach(const std::shared_ptr<Connection>& connection);
    PvResult NegotiatePacketSize();
    PvResult SetStreamDestination(const std::string& ip, uint16_t port);
    PvResult ResetStreamDestination();
    void CloseEndpoint(const std::shared_ptr<Endpoint>& endpoint);
    void AddRecord(RecordEntry entry);
    // Bytes the host sent on a serial port; returns the peer's answer.
    std::vector<uint8_t> SerialReceive(PvIPEngineSerial port, HeadParser& parser,
                                       const uint8_t* data, uint32_t size);

    // --- for the feature tree's hooks ---
    void StartAcquisition();
    void StopAcquisition();

  private:
    void Post(std::function<void()> task);
    void EngineLoop();
    void SourceLoop();
    void NotifyConnections(bool linkBack);
    std::vector<std::shared_ptr<Connection>> ConnectionList() const;
    std::shared_ptr<Endpoint> DestinationEndpointLocked() const;
    bool SourceShouldRunLocked() const;
    bool ImagesPlayedOut() const;
    // The pixels of frame `index`: the images' frame (in `pixels`) or the
    // test pattern's (owned by `source`).
    uint8_t* MakeFrame(uint64_t index, uint32_t width, uint32_t height, PvPixelType type,
                       std::vector<uint8_t>& pixels, ImageSource& source);

    const CameraConfig config_;
    const std::chrono::steady_clock::time_point created_;
    std::unique_ptr<FeatureTree> tree_;

    std::atomic<bool> refuseConnection_{false};
    std::atomic<bool> failNegotiation_{false};
    std::atomic<uint32_t> failStreamOpens_{0};
    std::atomic<uint32_t> streamOpenAttempts_{0};
    std::atomic<bool> shutDown_{false};

    mutable std::mutex recordMutex_;
    std::vector<RecordEntry> record_;

    mutable std::mutex headMutex_;
    std::map<uint32_t, uint32_t> headRegisters_;
    HeadFault headFault_ = HeadFault::None;
    uint16_t cameraId_;
    uint16_t firmware_;
    std::vector<uint8_t> headReceived_;
    std::vector<std::pair<std::vector<uint8_t>, std::vector<uint8_t>>> port1Script_;
    std::vector<uint8_t> port1Received_;

    mutable std::mutex connectionsMutex_;
    std::vector<std::shared_ptr<Connection>> connections_;

    std::mutex linkMutex_;  // orders link transitions with their notifications
    std::atomic<bool> linkUp_{true};

    // Engine thread.
    std::mutex engineMutex_;
    std::condition_variable engineWake_;
    std::deque<std::function<void()>> tasks_;
    bool engineStop_ = false;
    std::thread engineThread_;

    // Image source: acquisition state, stream destination and endpoints.
    mutable std::mutex streamMutex_;
    std::condition_variable sourceWake_;
    bool acquiring_ = false;
    bool sourceStop_ = false;
    bool restartPacing_ = false;
    std::string destinationIp_;
    uint16_t destinationPort_ = 0;
    uint16_t nextBlockId_ = 1;
    std::vector<std::shared_ptr<Endpoint>> endpoints_;
    std::atomic<uint64_t> framesSent_{0};
    std::atomic<uint32_t> incompleteEvery_{0};
    std::unique_ptr<ImagePlayer> images_;  // used by the image source thread only
    std::shared_ptr<ValueFeatureNode> offsetX_, offsetY_;
    std::thread sourceThread_;
};

// The camera's feature nodes (built from the tables in FeatureTable.cpp).
class FeatureTree {
  public:
    FeatureTree(Camera& camera, const CameraConfig& config);
    ~FeatureTree();
    // Every feature, in tree order.
    const std::vector<std::shared_ptr<ValueFeatureNode>>& All() const { return nodes_; }
    std::shared_ptr<ValueFeatureNode> Find(const std::string& name) const;
    bool IsRemoved(const std::string& name) const;
    void SetRemoved(const std::string& name, bool removed);
    std::vector<std::string> RemovedNames() const;

    // Nodes the engine reads itself.
    std::shared_ptr<ValueFeatureNode> width, height, pixelFormat, packetSize, frameRate,
        acquisitionMode, plcBlockId, plcTimestamp;

  private:
    struct SelectorGroup;
    void Add(std::shared_ptr<ValueFeatureNode> node);
    void AddSelectorGroup(const std::string& selector, const std::vector<std::string>& members);

    std::vector<std::shared_ptr<ValueFeatureNode>> nodes_;
    std::map<std::string, std::shared_ptr<ValueFeatureNode>> byName_;
    std::vector<std::unique_ptr<SelectorGroup>> groups_;
    mutable std::mutex removedMutex_;
    std::set<std::string> removed_;
};

// Host-side objects of a connection (Transports.cpp).
std::unique_ptr<DeviceTransport> MakeDeviceTransport(std::shared_ptr<Connection> connection);
std::shared_ptr<FeatureNode> MakeHostFeature(Connection* connection,
                                             std::shared_ptr<ValueFeatureNode> target);
std::unique_ptr<StreamTransport> MakeStreamTransport(std::weak_ptr<Camera> camera,
                                                     std::shared_ptr<Endpoint> endpoint);

// Text of a value as the record keeps it.
std::string IntegerText(int64_t value);
std::string FloatText(double value);

}  // namespace zynsdk::virt
