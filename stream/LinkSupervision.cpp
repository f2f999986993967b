// Link supervision and I/O events.
//
// The sink never does work on an SDK thread: it stores values, raises a flag
// and (for an I/O event) signals m_hGpioEvent, in that order. The worker
// threads clear a flag before they serve it, so a notification that arrives
// while its kind is being served is served again in the next pass.

#include "LinkSupervision.h"

#include <cstdint>
#include <exception>

namespace {

// Lines of the sink, written whatever m_bDebug says.
constexpr char kLinkDisconnectedText[] = "=====> Recovery callback: OnLinkDisconnected\n";
constexpr char kRestoreAcquisitionText[] = "=====> Recovery callback: OnRestoreAcquisition\n";
constexpr char kRestoreConfigurationText[] = "=====> Recovery callback: OnRestoreConfiguration\n";
constexpr char kLinkReconnectedText[] = "=====> Recovery callback: OnLinkReconnected\n";
constexpr char kParameterUpdateText[] = "\n====================>>OnParameterUpdate EventSink!\n";

// Check-thread lines (debug only). The Chinese parts are GBK (code page 936).
// "Lost Device (camera may be lost) !"
constexpr char kLostDeviceText[] =
    "\nLost Device (\xcf\xe0\xbb\xfa\xbf\xc9\xc4\xdc\xb6\xaa\xca\xa7) !\n";
// "Refind OK (camera restored) !"
constexpr char kRefindText[] = "\nRefind OK(\xcf\xe0\xbb\xfa\xbb\xd6\xb8\xb4) !\n";
constexpr char kCheckThreadExitText[] = "\n----->>>>@Thread 1 Break Check Thread Exited!\n";
constexpr char kGpioThreadExitText[] = "\n----->>>>@Thread 2 Break GPIO Thread Exited!\n";

constexpr char kPlcTimestampFeature[] = "PLC_Interrupt_FIFO0_Timestamp";
constexpr char kPlcBlockIdFeature[] = "PLC_Interrupt_FIFO0_BlockID";
constexpr char kRestoreConfigurationCommand[] = "RestoreConfiguration";

// Both worker threads poll their run condition at this period.
constexpr uint32_t kPollMs = 100;

// Waits on one of the threads' events. A missing event (its creation failed)
// must not turn the loop into a busy spin, so that case pauses instead.
bool WaitSignalled(zyn::platform::EventHandle event) {
    const zyn::platform::WaitResult result = zyn::platform::WaitForEvent(event, kPollMs);
    if (result == zyn::platform::WaitResult::Failed) zyn::platform::Sleep(kPollMs);
    return result == zyn::platform::WaitResult::Signaled;
}

}  // namespace

namespace zyn::stream {

// True once CloseDevice has begun: it clears m_bConnected before it takes the
// stream and the acquisition down, and both must then stay down.
bool LinkSupervision::Closing() const { return m_Setup.Connected().load() != 1; }

void LinkSupervision::ReportDeviceLost(int lost) {
    DeviceLostCallback callback = nullptr;
    void* context = nullptr;
    m_DeviceLostCallback.Get(callback, context);
    if (callback != nullptr) callback(static_cast<uint32_t>(m_wCameraIndex), lost, context);
}

// Stops what the lost link left running: acquisition (through the interface,
// its 102 when stopped is of no interest), then the pipeline and the stream.
void LinkSupervision::TakeStreamingDown() {
    m_Host.StopCapture();
    m_Setup.StopStreaming();
}

void LinkSupervision::ServeLinkLoss() {
    TakeStreamingDown();
    m_bDeviceLost.store(1);
    m_Log.Log(kLostDeviceText);
    ReportDeviceLost(1);
}

// Returns false when the device began closing meanwhile: the restore is then
// abandoned (the host is not told the camera is back, since it is not), and
// anything it started again is taken down, because CloseDevice may already
// have passed its own StopCapture and StopStreaming.
bool LinkSupervision::ServeAcquisitionRestore() {
    m_Setup.OpenStreaming();  // ends early when the device is being closed
    if (Closing()) {
        m_Setup.StopStreaming();
        return false;
    }
    m_RestartAcquisition();
    if (Closing()) {
        TakeStreamingDown();
        return false;
    }
    m_bDeviceLost.store(0);
    m_Log.Log(kRefindText);
    ReportDeviceLost(0);
    return true;
}

void LinkSupervision::ServeConfigurationRestore() {
    PvGenCommand* command = m_Device.GetGenLink()->GetCommand(kRestoreConfigurationCommand);
    if (command == nullptr) {
        m_Log.Log("\nRestoreConfiguration: no such link command\n");
        return;
    }
    command->Execute();
}

void LinkSupervision::RunCheckLoop() {
    while (m_Setup.Connected().load() == 1) {
        if (WaitSignalled(m_hCheckEndEvent)) break;
        // Fixed order: a loss and a restore raised between two passes reach
        // the host as 1 and then 0. The host may close the device from inside
        // its callback (ZYN_UnLoad there): nothing more is served then.
        if (m_EventSink.m_bLinkDisconnected.exchange(0) != 0) {
            ServeLinkLoss();
            if (Closing()) break;
        }
        if (m_EventSink.m_bRestoreAcquisition.exchange(0) != 0) {
            if (!ServeAcquisitionRestore() || Closing()) break;
        }
        if (m_EventSink.m_bRestoreConfiguration.exchange(0) != 0) ServeConfigurationRestore();
    }
}

void LinkSupervision::RunGpioLoop() {
    while (m_Setup.Connected().load() == 1) {
        if (!WaitSignalled(m_EventSink.m_hGpioEvent)) continue;
        if (m_EventSink.m_bGpioPending.exchange(0) == 0) continue;
        const uint64_t event = m_EventSink.m_qwGpioEvent.load();
        GpioCallback callback = nullptr;
        void* context = nullptr;
        m_GpioCallback.Get(callback, context);
        if (callback != nullptr)
            callback(static_cast<uint32_t>(m_wCameraIndex), static_cast<uint32_t>(event >> 32),
                     static_cast<uint32_t>(event), context);
    }
}

// ---------------------------------------------------------------------------
// Worker threads
// ---------------------------------------------------------------------------

uint32_t LinkSupervision::CheckThread(void* link) {
    auto* self = static_cast<LinkSupervision*>(link);
    if (self == nullptr) return 0;
    try {
        self->RunCheckLoop();
    } catch (const std::exception& error) {
        zyn::DeviceLog::DebugPrint("\nCheck Thread stopped by an error: %s\n", error.what());
    } catch (...) {
        zyn::DeviceLog::DebugPrint("\nCheck Thread stopped by an error\n");
    }
    self->m_Log.Log(kCheckThreadExitText);
    return 0;
}

uint32_t LinkSupervision::GpioThread(void* link) {
    auto* self = static_cast<LinkSupervision*>(link);
    if (self == nullptr) return 0;
    try {
        self->RunGpioLoop();
    } catch (const std::exception& error) {
        zyn::DeviceLog::DebugPrint("\nGPIO Thread stopped by an error: %s\n", error.what());
    } catch (...) {
        zyn::DeviceLog::DebugPrint("\nGPIO Thread stopped by an error\n");
    }
    self->m_Log.Log(kGpioThreadExitText);
    return 0;
}

// ---------------------------------------------------------------------------
// Host callbacks (slots 43 and 50): any time, also before connection; a null
// function switches the callback off.
// ---------------------------------------------------------------------------

int32_t LinkSupervision::SetGpioCallback(GpioCallback callback, void* context) {
    m_GpioCallback.Set(callback, context);
    return 0;
}

int32_t LinkSupervision::SetDeviceLostCallback(DeviceLostCallback callback, void* context) {
    m_DeviceLostCallback.Set(callback, context);
    return 0;
}

// ---------------------------------------------------------------------------
// Connection and close
// ---------------------------------------------------------------------------

void LinkSupervision::RegisterEventSink() {
    m_EventSink.m_pDevice = &m_Device;
    m_Device.RegisterEventSink(&m_EventSink);
    if (PvGenParameter* timestamp = m_Device.GetGenParameters()->Get(kPlcTimestampFeature)) {
        timestamp->RegisterEventSink(static_cast<PvGenEventSink*>(&m_EventSink));
    }
}

void LinkSupervision::EnableRecovery() {
    PvGenParameterArray* link = m_Device.GetGenLink();
    m_EventSink.m_pLinkRecoveryEnabled = link->GetBoolean("LinkRecoveryEnabled");
    m_EventSink.m_pStreamRecoveryEnabled = link->GetBoolean("StreamRecoveryEnabled");
    if (m_EventSink.m_pLinkRecoveryEnabled != nullptr)
        m_EventSink.m_pLinkRecoveryEnabled->SetValue(true);
    if (m_EventSink.m_pStreamRecoveryEnabled != nullptr)
        m_EventSink.m_pStreamRecoveryEnabled->SetValue(true);
}

void LinkSupervision::UnregisterEventSink() {
    m_Device.UnregisterEventSink(&m_EventSink);
    if (PvGenParameter* timestamp = m_Device.GetGenParameters()->Get(kPlcTimestampFeature)) {
        timestamp->UnregisterEventSink(static_cast<PvGenEventSink*>(&m_EventSink));
    }
    m_EventSink.m_pDevice = nullptr;
}

bool LinkSupervision::CreateCheckEndEvent() {
    m_hCheckEndEvent = zyn::platform::CreateAutoResetEvent();
    return m_hCheckEndEvent != nullptr;
}

void LinkSupervision::SignalCheckEnd() { zyn::platform::SetEvent(m_hCheckEndEvent); }

void LinkSupervision::CloseCheckEndEvent() {
    if (m_hCheckEndEvent != nullptr) zyn::platform::CloseEvent(m_hCheckEndEvent);
    m_hCheckEndEvent = nullptr;
}

}  // namespace zyn::stream

// ---------------------------------------------------------------------------
// Event sink
// ---------------------------------------------------------------------------

ZYN_EventSink::ZYN_EventSink() { m_hGpioEvent = zyn::platform::CreateAutoResetEvent(); }

ZYN_EventSink::~ZYN_EventSink() {
    if (m_hGpioEvent != nullptr) zyn::platform::CloseEvent(m_hGpioEvent);
    m_hGpioEvent = nullptr;
}

void ZYN_EventSink::OnRestoreAcquisition(PvDevice*) {
    zyn::platform::OutputDebugStringA(kRestoreAcquisitionText);
    m_bRestoreAcquisition.store(1);
}

void ZYN_EventSink::OnRestoreConfiguration(PvDevice*) {
    zyn::platform::OutputDebugStringA(kRestoreConfigurationText);
    m_bRestoreConfiguration.store(1);
}

// The device gave up reconnecting; nothing to do here (the loss was reported).
void ZYN_EventSink::OnLinkReconnectionFailed(PvDevice*) {}

void ZYN_EventSink::OnLinkDisconnected(PvDevice*) {
    zyn::platform::OutputDebugStringA(kLinkDisconnectedText);
    m_bLinkDisconnected.store(1);
}

// The host hears of the camera's return once acquisition has been restored.
void ZYN_EventSink::OnLinkReconnected(PvDevice*) {
    zyn::platform::OutputDebugStringA(kLinkReconnectedText);
}

void ZYN_EventSink::OnParameterUpdate(PvGenParameter* parameter) {
    zyn::platform::OutputDebugStringA(kParameterUpdateText);
    if (parameter == nullptr) return;
    PvString name;
    if (parameter->GetName(name).IsFailure() || name != kPlcTimestampFeature) return;

    // CloseDevice unregisters the sink (which waits for a running
    // notification) before it clears m_pDevice; the pointer is still read
    // once here, and a cleared one drops the event.
    PvDevice* device = m_pDevice.load();
    if (device == nullptr) return;
    PvGenParameterArray* features = device->GetGenParameters();
    if (features == nullptr) return;

    // A feature the camera lacks or refuses to read counts as 0.
    int64_t blockId = 0;
    int64_t timestamp = 0;
    if (PvGenInteger* feature = features->GetInteger(kPlcBlockIdFeature))
        feature->GetValue(blockId);
    if (PvGenInteger* feature = features->GetInteger(kPlcTimestampFeature))
        feature->GetValue(timestamp);

    // Low 32 bits of each; values first, then the flag, then the event.
    const auto block32 = static_cast<uint32_t>(static_cast<uint64_t>(blockId));
    const auto time32 = static_cast<uint32_t>(static_cast<uint64_t>(timestamp));
    m_dwGpioBlockID.store(block32);
    m_dwGpioTimestamp.store(time32);
    m_qwGpioEvent.store((static_cast<uint64_t>(block32) << 32) | time32);
    m_bGpioPending.store(1);
    zyn::platform::SetEvent(m_hGpioEvent);
}
