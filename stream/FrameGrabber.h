// The grab thread of one device: takes every frame from the pipeline, serves
// a pending capture request, calls the host's frame callback and, while
// acquisition runs, does a requested one-shot white balance, shows the frame
// and counts it for the frame rate.
#pragma once

#include <zynplatform/Platform.h>
#include <zynsdk/PvSDK.h>

#include <atomic>
#include <cstdint>

#include "Acquisition.h"
#include "CZYNSPECDEVICE.h"
#include "CallbackPair.h"
#include "ColourProcessing.h"
#include "DeviceLog.h"
#include "DisplayWindows.h"
#include "ZYN_Types.h"

namespace zyn::stream {

class FrameGrabber {
  public:
    // Frames of `pipeline` (stream timeouts are reported to `device`) go to
    // the capture hand-off of `acquisition`, the host's callback (told
    // `cameraIndex`), `colour`'s white balance, whose gains are set through
    // `host` (the device's own interface), and the main display of `display`.
    FrameGrabber(CZYNSPECDEVICE& host, PvDevice& device, PvStream& stream, PvPipeline& pipeline,
                 Acquisition& acquisition, zyn::colour::ColourProcessing& colour,
                 zyn::display::DisplayWindows& display, uint16_t cameraIndex,
                 const zyn::DeviceLog& log)
        : m_Host(host),
          m_Device(device),
          m_Stream(stream),
          m_Pipeline(pipeline),
          m_Acquisition(acquisition),
          m_Colour(colour),
          m_Display(display),
          m_wCameraIndex(cameraIndex),
          m_Log(log) {}
    FrameGrabber(const FrameGrabber&) = delete;
    FrameGrabber& operator=(const FrameGrabber&) = delete;

    // Slot 14.
    int32_t SetFrameCallback(FrameCallback callback, void* context);

    // The thread procedure; `grabber` is this object.
    static uint32_t GrabThread(void* grabber);

    // ---- connection and close ----
    // The thread's end event: made at construction of the device, signalled
    // by the device close, closed at its destruction.
    bool CreateCapEndEvent();
    void SignalCapEnd();
    void CloseCapEndEvent();
    // 1 from the connection (before the thread starts) until the close.
    std::atomic<int>& GrabRun() { return m_bGrabRun; }

    // 1 while the host's frame callback is called; a pixel-format change
    // switches it off for its duration.
    std::atomic<int>& FrameCallbackOn() { return m_bFrameCallbackOn; }
    FrameCallback FrameCallbackFunction() const { return m_FrameCallback.Function(); }

  private:
    CZYNSPECDEVICE& m_Host;
    PvDevice& m_Device;
    PvStream& m_Stream;
    PvPipeline& m_Pipeline;
    Acquisition& m_Acquisition;
    zyn::colour::ColourProcessing& m_Colour;
    zyn::display::DisplayWindows& m_Display;
    const uint16_t m_wCameraIndex;
    const zyn::DeviceLog& m_Log;

    std::atomic<int> m_bGrabRun{0};
    zyn::platform::EventHandle m_hCapEndEvent = nullptr;
    // The grab thread's current frame, its own. Size, Width and Height are
    // those StartAcquisition fixed for the run for a frame of the run, and
    // the buffer's own for any other.
    FrameInfo m_CurFrame{};
    CallbackPair<FrameCallback> m_FrameCallback;  // m_pfnFrameCallback, m_pFrameContext
    std::atomic<int> m_bFrameCallbackOn{0};
};

}  // namespace zyn::stream
