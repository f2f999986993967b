// Link supervision of one device: the event sink that the camera SDK calls
// on its own threads, the check thread that serves link loss and recovery,
// the GPIO thread that passes PLC interrupts to the host, and the host's
// device-lost and GPIO callbacks.
#pragma once

#include <zynplatform/Platform.h>
#include <zynsdk/PvSDK.h>

#include <atomic>
#include <cstdint>
#include <functional>

#include "CZYNSPECDEVICE.h"
#include "CallbackPair.h"
#include "DeviceLog.h"
#include "StreamSetup.h"
#include "ZYN_Types.h"

// Link, recovery and I/O event sink of one device. The callbacks run on SDK
// threads: they only record flags and values and signal an event; the check
// and GPIO threads do the work.
class ZYN_EventSink : public PvDeviceEventSink, public PvGenEventSink {
  public:
    ZYN_EventSink();
    ~ZYN_EventSink() override;  // closes m_hGpioEvent
    ZYN_EventSink(const ZYN_EventSink&) = delete;
    ZYN_EventSink& operator=(const ZYN_EventSink&) = delete;

    // PvDeviceEventSink, in slot order.
    void OnRestoreAcquisition(PvDevice* device) override;
    void OnRestoreConfiguration(PvDevice* device) override;
    void OnLinkReconnectionFailed(PvDevice* device) override;  // ignored
    void OnLinkDisconnected(PvDevice* device) override;
    void OnLinkReconnected(PvDevice* device) override;
    // PvGenEventSink.
    void OnParameterUpdate(PvGenParameter* parameter) override;

    std::atomic<uint8_t> m_bLinkDisconnected{0};
    std::atomic<uint8_t> m_bRestoreAcquisition{0};
    std::atomic<uint8_t> m_bRestoreConfiguration{0};
    std::atomic<uint8_t> m_bGpioPending{0};
    std::atomic<uint32_t> m_dwGpioBlockID{0};
    std::atomic<uint32_t> m_dwGpioTimestamp{0};
    // The same two values of the last I/O event in one word (block ID in the
    // high half), so the GPIO thread never pairs one event's block ID with
    // another's timestamp.
    std::atomic<uint64_t> m_qwGpioEvent{0};
    std::atomic<PvDevice*> m_pDevice{nullptr};
    zyn::platform::EventHandle m_hGpioEvent = nullptr;
    PvGenBoolean* m_pLinkRecoveryEnabled = nullptr;
    PvGenBoolean* m_pStreamRecoveryEnabled = nullptr;
};

namespace zyn::stream {

class LinkSupervision {
  public:
    // Starts acquisition again after a restore of the link (under the
    // acquisition lock); its result is of no interest.
    using AcquisitionRestart = std::function<int()>;

    // The sink is registered on `device`. A lost link stops acquisition
    // through `host`, the device's own interface, and takes the stream of
    // `setup` down; a restore opens it again and calls `restartAcquisition`.
    // The host's callbacks are told `cameraIndex`.
    LinkSupervision(CZYNSPECDEVICE& host, PvDevice& device, StreamSetup& setup,
                    AcquisitionRestart restartAcquisition, uint16_t cameraIndex,
                    const zyn::DeviceLog& log)
        : m_Host(host),
          m_Device(device),
          m_Setup(setup),
          m_RestartAcquisition(std::move(restartAcquisition)),
          m_wCameraIndex(cameraIndex),
          m_Log(log) {}
    LinkSupervision(const LinkSupervision&) = delete;
    LinkSupervision& operator=(const LinkSupervision&) = delete;

    // ---- the callback slots (43 and 50) ----
    int32_t SetGpioCallback(GpioCallback callback, void* context);
    int32_t SetDeviceLostCallback(DeviceLostCallback callback, void* context);

    // ---- the worker threads; `link` is this object ----
    static uint32_t CheckThread(void* link);
    static uint32_t GpioThread(void* link);

    // ---- connection and close ----
    // Registers the sink for the link events and the PLC interrupt; a camera
    // without the interrupt feature simply reports no I/O events.
    void RegisterEventSink();
    // Switches link and stream recovery on where the link offers them.
    void EnableRecovery();
    // Unregisters the sink (which waits for a running notification) and
    // drops its device.
    void UnregisterEventSink();
    // The check thread's end event: made at construction of the device,
    // signalled by the device close, closed at its destruction.
    bool CreateCheckEndEvent();
    void SignalCheckEnd();
    void CloseCheckEndEvent();

    // 1 while the camera cannot be reached (a lost link not yet restored).
    std::atomic<int>& DeviceLost() { return m_bDeviceLost; }
    const std::atomic<int>& DeviceLost() const { return m_bDeviceLost; }

    // ---- inspection (tests) ----
    ZYN_EventSink& EventSink() { return m_EventSink; }
    zyn::platform::EventHandle CheckEndEvent() const { return m_hCheckEndEvent; }

  private:
    bool Closing() const;
    void ReportDeviceLost(int lost);
    void TakeStreamingDown();
    void ServeLinkLoss();
    bool ServeAcquisitionRestore();
    void ServeConfigurationRestore();
    void RunCheckLoop();
    void RunGpioLoop();

    CZYNSPECDEVICE& m_Host;
    PvDevice& m_Device;
    StreamSetup& m_Setup;
    AcquisitionRestart m_RestartAcquisition;
    const uint16_t m_wCameraIndex;
    const zyn::DeviceLog& m_Log;

    ZYN_EventSink m_EventSink;
    std::atomic<int> m_bDeviceLost{0};
    zyn::platform::EventHandle m_hCheckEndEvent = nullptr;
    CallbackPair<GpioCallback> m_GpioCallback;              // m_pfnGpioCallback, m_pGpioContext
    CallbackPair<DeviceLostCallback> m_DeviceLostCallback;  // m_pfnDeviceLostCallback, ...Context
};

}  // namespace zyn::stream
