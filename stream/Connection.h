// Connection of one device: connecting to the IP engine, the stream set-up
// and the start of the three worker threads, and the device close that takes
// all of it down again.
#pragma once

#include <zynplatform/Platform.h>
#include <zynsdk/PvSDK.h>

#include <cstdint>

#include "Acquisition.h"
#include "CZYNSPECDEVICE.h"
#include "DeviceLog.h"
#include "DisplayWindows.h"
#include "FrameGrabber.h"
#include "LinkSupervision.h"
#include "StreamSetup.h"
#include "ZYN_Types.h"

namespace zyn::stream {

class DeviceConnection {
  public:
    // The last step of every worker thread, given `owner`: the device frees
    // itself there when it was unloaded on that very thread.
    using WorkerExit = void (*)(void* owner);

    // Connects `device` to the camera of `openInfo` with packets of
    // `packetSize` bytes, and brings up `setup`'s stream, `link`'s sink and
    // threads and `grabber`'s thread; the close goes through `host`, the
    // device's own interface, for the acquisition stop, and shuts the
    // windows of `display`.
    DeviceConnection(CZYNSPECDEVICE& host, PvDevice& device, PvStream& stream, StreamSetup& setup,
                     LinkSupervision& link, Acquisition& acquisition, FrameGrabber& grabber,
                     zyn::display::DisplayWindows& display, const CameraOpenInfo& openInfo,
                     int packetSize, WorkerExit workerExit, void* owner, const zyn::DeviceLog& log)
        : m_Host(host),
          m_Device(device),
          m_Stream(stream),
          m_Setup(setup),
          m_Link(link),
          m_Acquisition(acquisition),
          m_Grabber(grabber),
          m_Display(display),
          m_OpenInfo(openInfo),
          m_iPacketSize(packetSize),
          m_WorkerExit(workerExit),
          m_pOwner(owner),
          m_Log(log) {}
    DeviceConnection(const DeviceConnection&) = delete;
    DeviceConnection& operator=(const DeviceConnection&) = delete;

    // 0, or 23 when there is no connection or the stream did not open, 12
    // when the packet-size negotiation failed.
    int ConnectDevice();
    // Ends the threads (a thread never waits for itself), stops and
    // disconnects the camera; harmless on a half-made connection.
    int CloseDevice();

    // True on one of the three worker threads.
    bool IsWorkerThread() const;

    // ---- inspection (tests) ----
    int PacketSize() const { return m_iPacketSize; }
    zyn::platform::ThreadHandle GrabThreadHandle() const { return m_hGrabThread; }
    zyn::platform::ThreadHandle CheckThreadHandle() const { return m_hCheckThread; }
    zyn::platform::ThreadHandle GpioThreadHandle() const { return m_hGpioThread; }

  private:
    // What a worker thread runs: `procedure(area)`, then the exit.
    struct Worker {
        zyn::platform::ThreadProc procedure = nullptr;
        void* area = nullptr;
        WorkerExit exit = nullptr;
        void* owner = nullptr;
    };
    static uint32_t RunWorker(void* worker);

    CZYNSPECDEVICE& m_Host;
    PvDevice& m_Device;
    PvStream& m_Stream;
    StreamSetup& m_Setup;
    LinkSupervision& m_Link;
    Acquisition& m_Acquisition;
    FrameGrabber& m_Grabber;
    zyn::display::DisplayWindows& m_Display;
    const CameraOpenInfo& m_OpenInfo;
    const int m_iPacketSize;
    const WorkerExit m_WorkerExit;
    void* const m_pOwner;
    const zyn::DeviceLog& m_Log;

    Worker m_Workers[3];
    zyn::platform::ThreadHandle m_hGrabThread = nullptr;
    zyn::platform::ThreadHandle m_hCheckThread = nullptr;
    zyn::platform::ThreadHandle m_hGpioThread = nullptr;
};

}  // namespace zyn::stream
