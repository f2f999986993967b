// One connection to a GigE Vision device over Aravis: the device object
// with control privilege, its feature tree, the message channel, the
// link supervision with reconnection, the configuration remembered for
// RestoreConfiguration, and the Aravis streams it makes.
//
// Link supervision (GevLinkSupervisor.h): when the link is lost, the session
// marks it down, lets the device object go and reports OnLinkLost; until it
// is closed it looks for the device again by its MAC (discovery within the
// same settings). When the device is found and grants control, the session
// takes the new device object, brings the feature tree and the message
// channel back and reports OnLinkBack. Streams made on the lost device keep
// working on their own until closed; a new stream must be opened on the
// device found again.
//
// Locking. `mutex_` guards the device object and every call into the
// GenICam tree (Aravis does not make the tree safe for concurrent use).
// Observers are called with `observerMutex_` only; parameter sinks with no
// lock at all.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "aravis/ArvSupport.h"
#include "aravis/GevDiscovery.h"
#include "aravis/GevLinkSupervisor.h"
#include "aravis/GevMessageChannel.h"
#include "aravis/GevRememberedConfiguration.h"
#include "aravis/GevSettings.h"
#include "zynsdk/transport/Transport.h"

namespace zynsdk::gev {

class GevSession final : private SupervisedLink {
  public:
    // Opens the device that discovery found; ACCESS_DENIED when it does not
    // grant control (unless read-only access was asked for).
    static std::shared_ptr<GevSession> Open(const DiscoveredDevice& device,
                                            const DiscoverySettings& settings, PvAccessType access,
                                            PvResult& result);
    ~GevSession() override;
    GevSession(const GevSession&) = delete;
    GevSession& operator=(const GevSession&) = delete;

    // Ends supervision, the message channel and the device connection.
    // Idempotent; the features then answer NOT_CONNECTED.
    void Close();
    bool IsClosed() const { return closed_; }

    uint64_t Mac() const { return mac_; }
    uint32_t DeviceAddress() const override { return deviceAddress_; }
    uint32_t LocalAddress() const override { return localAddress_; }
    bool IsLinkUp() const { return linkUp_ && !closed_; }
    bool MayWrite() const { return controller_; }

    PvGenParameterArray& Features() { return features_; }

    // Runs op(device, genicam) under the session lock while the device is
    // reachable; NOT_CONNECTED otherwise.
    PvResult Access(const std::function<PvResult(ArvDevice*, ArvGc*)>& op) const;

    // --- device operations ---
    PvResult NegotiatePacketSize(uint32_t channel, uint32_t defaultSize);
    PvResult SetStreamDestination(const std::string& ip, uint16_t port, uint32_t channel);
    PvResult ResetStreamDestination(uint32_t channel);
    PvResult RestoreConfiguration();
    PvResult ReadRegister(uint32_t address, uint32_t& value) const;
    PvResult WriteRegister(uint32_t address, uint32_t value);
    PvResult ReadMemory(uint32_t address, void* data, uint32_t size) const;
    PvResult WriteMemory(uint32_t address, const void* data, uint32_t size);
    void SetLinkObserver(LinkObserver* observer);

    // --- for the feature nodes ---
    void Remember(RememberedWrite write);
    // The value the last device event gave the feature, if one did.
    bool EventValue(const std::string& name, int64_t& value) const;

    // --- for streams ---
    // Makes an Aravis stream on the current device, configured (socket
    // buffer automatic, packet resend when the device offers it), whose
    // receiving thread calls callback(data, ...). Also gives the packet size
    // in force.
    PvResult CreateArvStream(ArvStreamCallback callback, void* data, GObjectRef<ArvStream>& stream,
                             uint32_t& packetSize);

  private:
    GevSession(const DiscoveredDevice& device, const DiscoverySettings& settings,
               PvAccessType access);
    // Creates and configures a device object for the address; sets
    // controller_ on success.
    PvResult OpenDevice(const DiscoveredDevice& device, GObjectRef<ArvDevice>& out);
    void Install(GObjectRef<ArvDevice> device, const DiscoveredDevice& found);
    void BuildFeatures();
    void OpenMessageChannel();
    void CloseMessageChannel(bool tellDevice);
    void OnDeviceEvent(const DeviceEvent& event);
    bool LinkLostLocked();
    void Notify(bool linkBack);

    // SupervisedLink
    bool HasControl() const override { return controller_; }
    uint32_t HeartbeatTimeoutMs() const override;
    bool CheckLink(bool silent, bool query) override;
    bool TryReconnect(const std::function<bool()>& stopped) override;

    const uint64_t mac_;
    const DiscoverySettings settings_;
    const PvAccessType access_;
    std::atomic<uint32_t> deviceAddress_;
    std::atomic<uint32_t> localAddress_;
    std::atomic<bool> controller_{false};
    std::atomic<bool> linkUp_{false};
    std::atomic<bool> closed_{false};

    mutable std::mutex mutex_;  // device_ and every GenICam call
    GObjectRef<ArvDevice> device_;

    PvGenParameterArray features_;

    std::mutex observerMutex_;  // held while the observer is called
    LinkObserver* observer_ = nullptr;

    std::mutex channelMutex_;  // the message channel's life
    MessageChannel channel_;

    mutable std::mutex eventValuesMutex_;
    std::vector<std::pair<std::string, int64_t>> eventValues_;

    RememberedConfiguration remembered_;

    LinkSupervisor supervisor_{*this};
};

}  // namespace zynsdk::gev
