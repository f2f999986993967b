// Acquisition and capture of one device: starting and stopping the camera's
// acquisition, the acquisition modes, the capture calls with the hand-off of
// a requested frame from the grab thread, the driver's capture and sequence
// buffers, and the stream statistics with the frame-rate window.
#pragma once

#include <zynplatform/Platform.h>
#include <zynplatform/ThreadSafety.h>
#include <zynsdk/PvSDK.h>

#include <atomic>
#include <cstdint>
#include <memory>

#include "CZYNSPECDEVICE.h"
#include "DeviceLog.h"
#include "DisplayWindows.h"
#include "StreamSetup.h"
#include "ZYN_Types.h"

namespace zyn::stream {

class Acquisition {
  public:
    // Capture request states (m_bCaptureRequest).
    static constexpr int kRequestIdle = 0;
    static constexpr int kRequestPending = 1;  // CaptureFrame: a frame of the run
    static constexpr int kRequestServing = 2;
    static constexpr int kRequestPendingAny = 3;  // CaptureSingleFrame: any whole frame

    // The camera is `device`, its frames come through `stream` and
    // `pipeline`, sized from the image of `setup`. `host` is the device's own
    // interface: the capture and mode calls that go through it do so. A
    // single frame is refused while `deviceLost` is 1. Each start restores the
    // geometry of the windows of `display`.
    Acquisition(CZYNSPECDEVICE& host, PvDevice& device, PvStream& stream, PvPipeline& pipeline,
                StreamSetup& setup, const std::atomic<int>& deviceLost,
                zyn::display::DisplayWindows& display, const zyn::DeviceLog& log)
        : m_Host(host),
          m_Device(device),
          m_Stream(stream),
          m_Pipeline(pipeline),
          m_Setup(setup),
          m_bDeviceLost(deviceLost),
          m_Display(display),
          m_Log(log) {}
    Acquisition(const Acquisition&) = delete;
    Acquisition& operator=(const Acquisition&) = delete;

    // ---- the acquisition and capture slots ----
    // The test of m_bAcquisition and the start or stop it leads to are one
    // step under m_AcquisitionMutex, so a host call and the check thread's
    // restore never both start, or a start and a stop never interleave.
    int32_t StartCapture() ZYN_EXCLUDES(m_AcquisitionMutex);
    int32_t StopCapture() ZYN_EXCLUDES(m_AcquisitionMutex);
    int32_t SetSingleFrameRecordingMode();
    int32_t SetContinuousMode();
    int32_t SetSingleFrameReadoutMode();
    int32_t CaptureFrame(FrameInfo* frame);
    int32_t CaptureSingleFrame(FrameInfo* frame, uint32_t timeoutMs);
    int32_t CaptureSequence(uint32_t bufferSize, uint32_t frameCount, FrameInfo* frame);
    int32_t GetStreamStatistics(StreamStatistics* statistics);
    int32_t GetBadImageCount();

    // The acquisition transitions; the caller holds m_AcquisitionMutex.
    int StartAcquisition() ZYN_REQUIRES(m_AcquisitionMutex);
    int StopAcquisition() ZYN_REQUIRES(m_AcquisitionMutex);
    // The check thread's restart after a restore: StartAcquisition under
    // the lock.
    int RestoreAcquisition() ZYN_EXCLUDES(m_AcquisitionMutex);

    // ---- the capture hand-off ----
    // Hands the grab thread a request of `kind` for `capacity` bytes at
    // `target`: target first, then the request.
    void RaiseCaptureRequest(uint8_t* target, uint32_t capacity, int kind);
    // The grab thread's side: takes a pending request the frame can serve
    // (so it can no longer be withdrawn), then serves it. A CaptureFrame
    // request (1) takes a frame of the run; a single-frame request (3) takes
    // any frame of `frameBytes` that came whole (not `cut`) and fits its
    // target. Returns the kind taken, 0 when none.
    int ClaimCaptureRequest(bool fitsRun = true, uint32_t frameBytes = 0, bool cut = false);
    void CompleteCaptureRequest(const PvBuffer& buffer, const FrameInfo& frame);
    // Makes the driver capture buffer hold at least `needed` bytes,
    // allocating `allocateSize` bytes when it must grow; null when that fails.
    uint8_t* ReserveCaptureBuffer(uint32_t needed, uint32_t allocateSize);
    // What the grab thread starts from: no request, an empty record.
    void ResetCaptureRequest();
    // Grab thread: one frame of the run shown, at `now`.
    void CountFrame(uint32_t now);

    // ---- construction and destruction of the device ----
    bool CreateCaptureEvent();
    void CloseCaptureEvent();
    // A buffer object that cannot be made stays null.
    void CreateSequenceBuffer();
    void ReleaseSequenceBuffer();
    void ReleaseCaptureBuffer();

    // ---- state the other areas read and write ----
    // 1 while acquisition runs. Written under m_AcquisitionMutex; the grab
    // thread and the capture calls read it without.
    std::atomic<int>& AcquisitionFlag() { return m_bAcquisition; }
    const std::atomic<int>& AcquisitionFlag() const { return m_bAcquisition; }
    // Size, Width and Height that StartAcquisition fixed for the run.
    std::atomic<uint32_t>& CurFrameSize() { return m_CurFrameSize; }
    std::atomic<uint32_t>& CurFrameWidth() { return m_CurFrameWidth; }
    std::atomic<uint32_t>& CurFrameHeight() { return m_CurFrameHeight; }
    // The frame-rate window.
    std::atomic<uint32_t>& FpsStartTime() { return m_dwFpsStartTime; }
    std::atomic<uint32_t>& LastFrameTime() { return m_dwLastFrameTime; }
    std::atomic<uint32_t>& FpsFrameCount() { return m_nFpsFrameCount; }

    // ---- inspection and time-outs (tests shorten them) ----
    const std::atomic<int>& CaptureRequest() const { return m_bCaptureRequest; }
    const FrameInfo& CapturedFrame() const { return m_CapturedFrame; }
    const uint8_t* CaptureBuffer() const { return m_pCaptureBuffer.get(); }
    uint32_t CaptureBufferSize() const { return m_nCaptureBufferSize; }
    const PvBuffer* SequenceBuffer() const { return m_pSequenceBuffer.get(); }
    zyn::platform::EventHandle CaptureSingleFrameEvent() const {
        return m_hCaptureSingleFrameEvent;
    }
    // How long CaptureFrame waits for the grab thread, CaptureFrame without
    // acquisition for its single frame, and CaptureSequence for a stream
    // buffer.
    uint32_t& CaptureFrameTimeoutMs() { return m_dwCaptureFrameTimeoutMs; }
    uint32_t& CaptureSingleTimeoutMs() { return m_dwCaptureSingleTimeoutMs; }
    uint32_t& SequenceRetrieveTimeoutMs() { return m_dwSequenceRetrieveTimeoutMs; }

  private:
    CZYNSPECDEVICE& m_Host;
    PvDevice& m_Device;
    PvStream& m_Stream;
    PvPipeline& m_Pipeline;
    StreamSetup& m_Setup;
    const std::atomic<int>& m_bDeviceLost;  // the link supervision's flag
    zyn::display::DisplayWindows& m_Display;
    const zyn::DeviceLog& m_Log;

    // Taken by StartCapture, StopCapture and the check thread's restore for
    // the whole of a start or stop: the test of m_bAcquisition and the
    // transition it decides are one step. (The grab thread and the capture
    // calls read the flag without it.)
    zyn::platform::Mutex m_AcquisitionMutex;
    std::atomic<int> m_bAcquisition{0};
    std::atomic<int> m_bCaptureRequest{0};
    FrameInfo m_CapturedFrame{};
    std::atomic<uint8_t*> m_pCaptureTarget{nullptr};
    // Capacity of m_pCaptureTarget for the pending request.
    std::atomic<uint32_t> m_nCaptureTargetSize{0};
    uint32_t m_nCaptureBufferSize = 0;
    std::unique_ptr<uint8_t[]> m_pCaptureBuffer;
    zyn::platform::EventHandle m_hCaptureSingleFrameEvent = nullptr;
    std::unique_ptr<PvBuffer> m_pSequenceBuffer;
    std::atomic<uint32_t> m_dwFpsStartTime{0};
    std::atomic<uint32_t> m_dwLastFrameTime{0};
    std::atomic<uint32_t> m_nFpsFrameCount{0};
    // Fixed by StartAcquisition for the run (any thread, hence atomics).
    std::atomic<uint32_t> m_CurFrameSize{0};
    std::atomic<uint32_t> m_CurFrameWidth{0};
    std::atomic<uint32_t> m_CurFrameHeight{0};
    uint32_t m_dwCaptureFrameTimeoutMs = 5000;
    uint32_t m_dwCaptureSingleTimeoutMs = 300;
    uint32_t m_dwSequenceRetrieveTimeoutMs = 10000;
};

}  // namespace zyn::stream
