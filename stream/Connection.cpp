// Connection to the IP engine, stream set-up and the start of the three
// worker threads; the device close.
#include "Connection.h"

#include <iterator>

#include "FeatureAccess.h"
#include "OpenInfoFields.h"

namespace {

// Results of ConnectDevice besides 0.
constexpr int kConnectFailed = 23;     // no connection, or the stream did not open
constexpr int kPacketSizeFailed = 12;  // packet-size negotiation failed

// Construction does not wait for a stream that never opens: after this many
// attempts (about half a minute) the device gives up and ZYN_Load fails.
constexpr uint32_t kStreamOpenAttemptsAtConnect = 30;

}  // namespace

namespace zyn::stream {

uint32_t DeviceConnection::RunWorker(void* worker) {
    // Copied first: the exit may free the device, this object with it.
    const Worker run = *static_cast<const Worker*>(worker);
    uint32_t exitCode = 0;
    try {
        exitCode = run.procedure(run.area);
    } catch (...) {
        exitCode = 0;
    }
    if (run.exit != nullptr) run.exit(run.owner);
    return exitCode;
}

int DeviceConnection::ConnectDevice() {
    // 1.
    m_Device.Disconnect();
    m_Stream.Close();
    // 2.
    const PvString address(zyn::openinfo::CameraMac(m_OpenInfo));
    PvResult result = m_Device.Connect(address, PvAccessControl);
    // 3.
    if (!result.IsOK()) {
        if (m_Log.Debug() != 0) m_Log.Log(result.GetCodeString());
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
    m_Link.RegisterEventSink();
    // 6.
    m_Log.LogF("\n===============Set GevSCPSPacketSize is %d==============\n", m_iPacketSize);
    PvGenInteger* packetSize = features->GetInteger("GevSCPSPacketSize");
    if (packetSize == nullptr ||
        !packetSize->SetValue(static_cast<int64_t>(m_iPacketSize)).IsOK()) {
        m_Log.Log("FATAL ERROR: Unable to read packet size\n");
    }
    // 7.
    m_Link.EnableRecovery();
    // 8. Bounded here: a stream that never opens fails the construction
    //    instead of holding ZYN_Load for ever.
    m_Log.Log("OpenStreaming Now\n");
    if (m_Setup.OpenStreamingWithin(kStreamOpenAttemptsAtConnect) != 0) {
        m_Link.UnregisterEventSink();
        m_Device.Disconnect();
        return kConnectFailed;
    }
    // 9. Before any thread exists, so each sees its run condition true.
    m_Grabber.GrabRun() = 1;
    m_Setup.Connected() = 1;
    // 10. What the grab thread starts from: no request, an empty record.
    m_Acquisition.ResetCaptureRequest();
    struct WorkerStart {
        zyn::platform::ThreadProc procedure;
        void* area;
        zyn::platform::ThreadHandle* handle;
        int priority;
        const char* startedLine;
    };
    const WorkerStart workers[] = {
        {&FrameGrabber::GrabThread, &m_Grabber, &m_hGrabThread,
         zyn::platform::kThreadPriorityHighest,
         "\n===============Starting Stream Thread OK=============== \n"},
        {&LinkSupervision::CheckThread, &m_Link, &m_hCheckThread,
         zyn::platform::kThreadPriorityNormal,
         "\n===============Starting Check Thread OK=============== \n"},
        {&LinkSupervision::GpioThread, &m_Link, &m_hGpioThread,
         zyn::platform::kThreadPriorityNormal,
         "\n===============Starting GPIO Thread OK=============== \n"},
    };
    for (size_t i = 0; i < std::size(workers); ++i) {
        const WorkerStart& worker = workers[i];
        m_Workers[i] = Worker{worker.procedure, worker.area, m_WorkerExit, m_pOwner};
        zyn::platform::ThreadHandle thread = zyn::platform::CreateThread(&RunWorker, &m_Workers[i]);
        *worker.handle = thread;
        if (thread == nullptr) {
            m_Log.Log("\nCreateCAPThread Error !\n");
        } else {
            zyn::platform::SetThreadPriority(thread, worker.priority);
        }
        m_Log.Log(worker.startedLine);
    }
    // 11.
    return 0;
}

int DeviceConnection::CloseDevice() {
    // 1.
    m_Link.UnregisterEventSink();
    // 2. (The sink's device went with it.)
    m_Setup.Connected() = 0;
    // 3.
    m_Grabber.SignalCapEnd();
    m_Link.SignalCheckEnd();
    m_Grabber.GrabRun() = 0;
    // 4.
    zyn::platform::Sleep(300);
    // 5. Through the interface, as the host would.
    m_Host.StopCapture();
    // 6.
    m_Setup.StopStreaming();
    // 7.
    m_Display.CloseDisplayWindows();
    // 8. The threads end by themselves now. A thread never waits for
    //    itself: when the device is closed from inside a host callback on one
    //    of them (ZYN_UnLoad there), that thread's handle is only released
    //    and the thread ends on its own once the callback has returned.
    zyn::platform::ThreadHandle* threads[] = {&m_hGrabThread, &m_hCheckThread, &m_hGpioThread};
    for (zyn::platform::ThreadHandle* thread : threads) {
        if (*thread == nullptr) continue;
        if (!zyn::platform::IsCurrentThread(*thread)) {
            zyn::platform::WaitForThread(*thread, zyn::platform::kInfinite);
        }
        zyn::platform::CloseThread(*thread);
        *thread = nullptr;
    }
    // 9.
    m_Display.CloseTerminalWindow();
    // 10.
    m_Device.Disconnect();
    m_Stream.Close();
    // 11.
    zyn::platform::Sleep(10);
    return 0;
}

bool DeviceConnection::IsWorkerThread() const {
    return zyn::platform::IsCurrentThread(m_hGrabThread) ||
           zyn::platform::IsCurrentThread(m_hCheckThread) ||
           zyn::platform::IsCurrentThread(m_hGpioThread);
}

}  // namespace zyn::stream
