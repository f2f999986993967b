// Connection to the IP engine, stream set-up and the start of the three
// worker threads.
#include <string>

#include "CZYNGEV.h"
#include "FeatureAccess.h"
#include "OpenInfoFields.h"

namespace {

// Results of ConnectDevice besides 0.
constexpr int kConnectFailed = 23;     // no connection, or the stream did not open
constexpr int kPacketSizeFailed = 12;  // packet-size negotiation failed

constexpr uint32_t kStreamOpenRetryPauseMs = 1000;
// Construction does not wait for a stream that never opens: after this many
// attempts (about half a minute) the device gives up and ZYN_Load fails.
constexpr uint32_t kStreamOpenAttemptsAtConnect = 30;

// Thread entry of a worker: the procedure, then the release of the device if
// ZYN_UnLoad was called on this very thread (from inside a host callback).
template <uint32_t (*Procedure)(void*)>
uint32_t RunWorker(void* argument) {
    uint32_t exitCode = 0;
    try {
        exitCode = Procedure(argument);
    } catch (...) {
        exitCode = 0;
    }
    CZYNGEV::FinishWorkerThread(static_cast<CZYNGEV*>(argument));
    return exitCode;
}

struct WorkerStart {
    zyn::platform::ThreadProc procedure;
    zyn::platform::ThreadHandle CZYNGEV::*handle;
    int priority;
    const char* startedLine;
};

}  // namespace

int CZYNGEV::ConnectDevice() {
    // 1.
    m_Device.Disconnect();
    m_Stream.Close();
    // 2.
    m_strAddress = PvString(zyn::openinfo::CameraMac(m_OpenInfo));
    PvResult result = m_Device.Connect(m_strAddress, PvAccessControl);
    // 3.
    if (!result.IsOK()) {
        if (m_Log.Debug() != 0) Log(result.GetCodeString());
        m_Device.Disconnect();
        return kConnectFailed;
    }
    // 4.
    if (!m_Device.NegotiatePacketSize(0, 1440).IsOK()) {
        zyn::platform::Sleep(2500);
        m_Device.Disconnect();
        return kPacketSizeFailed;
    }
    // 5. A camera without the interrupt feature simply reports no I/O events.
    PvGenParameterArray* features = m_Device.GetGenParameters();
    m_EventSink.m_pDevice = &m_Device;
    m_Device.RegisterEventSink(&m_EventSink);
    if (PvGenParameter* timestamp = features->Get("PLC_Interrupt_FIFO0_Timestamp")) {
        timestamp->RegisterEventSink(static_cast<PvGenEventSink*>(&m_EventSink));
    }
    // 6.
    LogF("\n===============Set GevSCPSPacketSize is %d==============\n", m_iPacketSize);
    PvGenInteger* packetSize = features->GetInteger("GevSCPSPacketSize");
    if (packetSize == nullptr ||
        !packetSize->SetValue(static_cast<int64_t>(m_iPacketSize)).IsOK()) {
        Log("FATAL ERROR: Unable to read packet size\n");
    }
    // 7.
    PvGenParameterArray* link = m_Device.GetGenLink();
    m_EventSink.m_pLinkRecoveryEnabled = link->GetBoolean("LinkRecoveryEnabled");
    m_EventSink.m_pStreamRecoveryEnabled = link->GetBoolean("StreamRecoveryEnabled");
    if (m_EventSink.m_pLinkRecoveryEnabled != nullptr)
        m_EventSink.m_pLinkRecoveryEnabled->SetValue(true);
    if (m_EventSink.m_pStreamRecoveryEnabled != nullptr)
        m_EventSink.m_pStreamRecoveryEnabled->SetValue(true);
    // 8. Bounded here: a stream that never opens fails the construction
    //    instead of holding ZYN_Load for ever.
    Log("OpenStreaming Now\n");
    if (OpenStreamingWithin(kStreamOpenAttemptsAtConnect) != 0) {
        m_Device.UnregisterEventSink(&m_EventSink);
        if (PvGenParameter* timestamp = features->Get("PLC_Interrupt_FIFO0_Timestamp")) {
            timestamp->UnregisterEventSink(static_cast<PvGenEventSink*>(&m_EventSink));
        }
        m_EventSink.m_pDevice = nullptr;
        m_Device.Disconnect();
        return kConnectFailed;
    }
    // 9. Before any thread exists, so each sees its run condition true.
    m_bGrabRun = 1;
    m_bConnected = 1;
    // 10. What the grab thread starts from: no request, an empty record.
    m_bCaptureRequest = 0;
    m_CapturedFrame = FrameInfo{};
    const WorkerStart workers[] = {
        {&RunWorker<&CZYNGEV::GrabThread>, &CZYNGEV::m_hGrabThread,
         zyn::platform::kThreadPriorityHighest,
         "\n===============Starting Stream Thread OK=============== \n"},
        {&RunWorker<&CZYNGEV::CheckThread>, &CZYNGEV::m_hCheckThread,
         zyn::platform::kThreadPriorityNormal,
         "\n===============Starting Check Thread OK=============== \n"},
        {&RunWorker<&CZYNGEV::GpioThread>, &CZYNGEV::m_hGpioThread,
         zyn::platform::kThreadPriorityNormal,
         "\n===============Starting GPIO Thread OK=============== \n"},
    };
    for (const WorkerStart& worker : workers) {
        zyn::platform::ThreadHandle thread = zyn::platform::CreateThread(worker.procedure, this);
        this->*worker.handle = thread;
        if (thread == nullptr) {
            Log("\nCreateCAPThread Error !\n");
        } else {
            zyn::platform::SetThreadPriority(thread, worker.priority);
        }
        Log(worker.startedLine);
    }
    // 11.
    return 0;
}

int CZYNGEV::OpenStreaming() { return OpenStreamingWithin(0); }

int CZYNGEV::OpenStreamingWithin(uint32_t maxOpenAttempts) {
    // A stream still open (an acquisition restore without a loss before it)
    // is restarted: the open below would otherwise fail for ever.
    StopStreaming();
    // 1., 2. Retried every second; without a bound only while the device is
    //    connected, so closing the device ends the retry.
    const std::string cameraIp = zyn::openinfo::CameraIp(m_OpenInfo);
    uint32_t attempts = 0;
    for (;;) {
        m_strAddress = PvString(cameraIp);
        const PvResult opened = m_Stream.Open(m_strAddress, 0, 0, PvString());
        ++attempts;
        if (opened.IsOK()) break;
        const bool giveUp = maxOpenAttempts != 0 ? attempts >= maxOpenAttempts : m_bConnected == 0;
        if (giveUp) {
            LogF("OpenStreaming: the stream did not open (%s), giving up after %u attempts\n",
                 opened.GetCodeString(), attempts);
            return static_cast<int>(opened.GetCode());
        }
        zyn::platform::Sleep(kStreamOpenRetryPauseMs);
    }
    // 3.
    m_Device.SetStreamDestination(m_Stream.GetLocalIPAddress(), m_Stream.GetLocalPort(), 0);
    // 4.
    PvGenParameterArray* features = m_Device.GetGenParameters();
    int64_t value = m_iWidth;
    zyn::features::ReadInteger(features, "Width", value);
    m_iWidth = static_cast<int>(static_cast<uint32_t>(value));
    LogF("Width Captured is :%d ", m_iWidth.load());
    value = m_iHeight;
    zyn::features::ReadInteger(features, "Height", value);
    m_iHeight = static_cast<int>(static_cast<uint32_t>(value));
    LogF("Height Captured is :%d ", m_iHeight.load());
    // 5.
    value = m_PixelFormat.PixelFormatValue();
    zyn::features::ReadEnumValue(features, "PixelFormat", value);
    m_PixelFormat.PixelFormatValue() = static_cast<int>(static_cast<uint32_t>(value));
    // 6.
    zyn::features::SetEnum(features, "TestImageSelector", "Off");
    // 7. Written whatever m_bDebug says.
    m_PixelFormat.PixelSize() =
        static_cast<int>((static_cast<uint32_t>(m_PixelFormat.PixelFormatValue()) >> 19) & 31);
    char line[255];
    FormatText(line, "===>miPixelSize is %d", m_PixelFormat.PixelSize().load());
    zyn::platform::OutputDebugStringA(line);
    // 8.
    m_Pipeline.SetBufferSize(static_cast<uint32_t>(m_iWidth) *
                             static_cast<uint32_t>(m_PixelFormat.PixelSize()) *
                             static_cast<uint32_t>(m_iHeight));
    m_Pipeline.SetBufferCount(m_nBufferCount);
    m_Pipeline.Start();
    // 9. Frames with missing packets are delivered as they are.
    zyn::features::SetBoolean(m_Stream.GetParameters(), "IgnoreMissingPackets", true);
    // 10.
    return 0;
}
