// Camera SDK: the GigE Vision device (control channel and feature trees) and
// its event sink.
#pragma once

#include <cstdint>
#include <memory>

#include "PvBase.h"
#include "PvGenICam.h"

class PvDevice;
class PvSerialPortIPEngine;
namespace zynsdk {
class DeviceTransport;
class DeviceEvents;
struct TestHooks;
}  // namespace zynsdk

enum PvAccessType {
    PvAccessUnknown = 0,
    PvAccessControl = 1,  // exclusive control: features may be written
    PvAccessExclusive = 2,
    PvAccessReadOnly = 3,
};

// Link and recovery notifications. The SDK calls them on a thread of its
// own, never on a thread that called into the device. Virtual slots in
// order: destructor, OnRestoreAcquisition, OnRestoreConfiguration,
// OnLinkReconnectionFailed, OnLinkDisconnected, OnLinkReconnected, OnEvent.
//
// When the link drops the SDK raises OnLinkDisconnected. When the device
// answers again it raises OnLinkReconnected; then, if the link feature
// "LinkRecoveryEnabled" is true, OnRestoreConfiguration, and if
// "StreamRecoveryEnabled" is true, OnRestoreAcquisition. A device that does
// not come back within the SDK's recovery window gives
// OnLinkReconnectionFailed.
class ZYNSDK_API PvDeviceEventSink {
  public:
    virtual ~PvDeviceEventSink();
    virtual void OnRestoreAcquisition(PvDevice* device);
    virtual void OnRestoreConfiguration(PvDevice* device);
    virtual void OnLinkReconnectionFailed(PvDevice* device);
    virtual void OnLinkDisconnected(PvDevice* device);
    virtual void OnLinkReconnected(PvDevice* device);
    // A GigE Vision event message of the device (id, data). The base
    // ignores it.
    virtual void OnEvent(PvDevice* device, uint16_t eventId, uint16_t channel, uint64_t blockId,
                         uint64_t timestamp, const void* data, uint32_t dataLength);
};

class ZYNSDK_API PvDevice {
  public:
    PvDevice();
    ~PvDevice();  // disconnects
    PvDevice(const PvDevice&) = delete;
    PvDevice& operator=(const PvDevice&) = delete;

    // Connects by the device's MAC text ("00:11:1c:..", ':' or '-') or IP
    // text. NOT_FOUND when no device answers, ACCESS_DENIED when control is
    // refused, STATE_ERROR when already connected.
    PvResult Connect(const PvString& address, PvAccessType access = PvAccessControl);
    PvResult Disconnect();  // harmless when not connected
    // True from a successful Connect until Disconnect. While the link is
    // down and link recovery is on, the device stays connected (the SDK is
    // recovering it); with recovery off, a drop disconnects it.
    bool IsConnected() const;

    // Finds the largest packet size the link carries for the stream channel
    // and sets "GevSCPSPacketSize" to it; defaultSize is used when the
    // device has no test packet. Fails when no size works.
    PvResult NegotiatePacketSize(uint32_t channel = 0, uint32_t defaultSize = 1476);
    PvResult SetStreamDestination(const PvString& ip, uint16_t port, uint32_t channel = 0);
    PvResult ResetStreamDestination(uint32_t channel = 0);
    // Stream supervision: the host reports retrieval time-outs; enough of
    // them in a row, with stream recovery on, make the SDK check the link.
    PvResult ResetStreamTimeoutCounter(uint32_t channel = 0);
    PvResult ReportStreamTimeout(uint32_t channel = 0);
    uint32_t GetStreamTimeoutCount(uint32_t channel = 0) const;

    // A sink is registered at most once. UnregisterEventSink returns only
    // when no notification to that sink runs any more (unless called from
    // inside one).
    PvResult RegisterEventSink(PvDeviceEventSink* sink);
    PvResult UnregisterEventSink(PvDeviceEventSink* sink);

    // The device's feature tree, and the SDK's own link features
    // ("LinkRecoveryEnabled", "StreamRecoveryEnabled", "RestoreConfiguration",
    // "HeartbeatTimeout", ...). Never null. The device's tree is empty while
    // not connected; the link's is empty before Connect and after
    // Disconnect, and keeps its features through a link loss (also one that
    // disconnects the device), so a host reacting to the loss finds them.
    PvGenParameterArray* GetGenParameters();
    PvGenParameterArray* GetGenLink();

  private:
    // The current connection, for the serial port and the SDK's hooks.
    friend class PvSerialPortIPEngine;
    friend struct zynsdk::TestHooks;
    zynsdk::DeviceTransport* Transport() const;

    struct Impl;
    Impl* impl_;
};
