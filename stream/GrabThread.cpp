// The grab thread: takes every frame from the pipeline, serves a pending
// CaptureFrame request, calls the host's frame callback and, while
// acquisition runs, does a requested one-shot white balance, shows the frame
// and counts it for the frame rate. Slot 14 installs the frame callback.
#include <algorithm>
#include <cstring>

#include "CZYNGEV.h"

namespace {

constexpr uint32_t kRetrieveTimeoutMs = 1000;
constexpr uint32_t kIdlePauseMs = 100;

// Capture request states (m_bCaptureRequest).
constexpr int kRequestIdle = 0;
constexpr int kRequestPending = 1;  // CaptureFrame: a frame of the run
constexpr int kRequestServing = 2;
constexpr int kRequestPendingAny = 3;  // CaptureSingleFrame: any whole frame

// Whether a retrieved frame is an image of the current run: the width and
// height StartAcquisition fixed, and at least the run's image size.
bool FrameFitsRun(const PvBuffer& buffer, uint32_t width, uint32_t height, uint32_t size) {
    return buffer.GetWidth() == width && buffer.GetHeight() == height && buffer.GetSize() >= size;
}

// The record of a frame as its own buffer describes it.
FrameInfo DescribeBuffer(const PvBuffer& buffer) {
    return FrameInfo{buffer.GetBlockID(), buffer.GetSize(),         buffer.GetWidth(),
                     buffer.GetHeight(),  buffer.GetBitsPerPixel(), buffer.GetDataPointer()};
}

uint32_t GainInHundredths(double gain) {
    return static_cast<uint32_t>(static_cast<int>(gain * 100.0));
}

}  // namespace

int CZYNGEV::ClaimCaptureRequest(bool fitsRun, uint32_t frameBytes, bool cut) {
    int expected = m_bCaptureRequest.load(std::memory_order_acquire);
    // A CaptureFrame request wants a frame of the run; a single-frame request
    // wants any frame that arrived whole and fits the target it was given.
    const bool wanted =
        expected == kRequestPending
            ? fitsRun
            : expected == kRequestPendingAny && !cut && frameBytes != 0 &&
                  frameBytes <= m_nCaptureTargetSize.load(std::memory_order_relaxed);
    if (!wanted) return kRequestIdle;
    const int kind = expected;
    return m_bCaptureRequest.compare_exchange_strong(expected, kRequestServing,
                                                     std::memory_order_acq_rel)
               ? kind
               : kRequestIdle;
}

void CZYNGEV::CompleteCaptureRequest(const PvBuffer& buffer, const FrameInfo& frame) {
    // Never more than the frame holds, nor more than the target can take.
    uint8_t* target = m_pCaptureTarget.load(std::memory_order_acquire);
    const uint8_t* source = buffer.GetDataPointer();
    uint32_t count = std::min(frame.Size, buffer.GetSize());
    count = std::min(count, m_nCaptureTargetSize.load(std::memory_order_relaxed));
    if (target == nullptr || source == nullptr) count = 0;
    if (count != 0) std::memcpy(target, source, count);
    m_CapturedFrame =
        FrameInfo{frame.BlockId, count, frame.Width, frame.Height, frame.BitsPerPixel, nullptr};
    m_bCaptureRequest.store(kRequestIdle, std::memory_order_release);
    zyn::platform::SetEvent(m_hCaptureSingleFrameEvent);
}

uint32_t CZYNGEV::GrabThread(void* argument) {
    CZYNGEV& self = *static_cast<CZYNGEV*>(argument);
    // 1. The request and the captured-frame record were cleared by
    //    ConnectDevice just before this thread was created: clearing them
    //    here could wipe a request the host raised as soon as ZYN_Load had
    //    returned, before this thread first ran.
    // 2.
    while (self.m_bGrabRun == 1) {
        // 3.
        if (zyn::platform::WaitForEvent(self.m_hCapEndEvent, 0) ==
            zyn::platform::WaitResult::Signaled) {
            self.Log("\n---------------m_hCapEndEvent Pos1----------------------------\n");
            break;
        }
        // 4.
        if (!self.m_Stream.IsOpen() || !self.m_Pipeline.IsStarted()) {
            zyn::platform::Sleep(kIdlePauseMs);
            continue;
        }
        // 5. Incomplete frames are delivered like complete ones.
        PvBuffer* buffer = nullptr;
        PvResult operation;
        const PvResult retrieved =
            self.m_Pipeline.RetrieveNextBuffer(&buffer, kRetrieveTimeoutMs, &operation);
        // 6.
        if (!retrieved.IsOK() || buffer == nullptr) {
            self.m_Device.ReportStreamTimeout(0);
            continue;
        }
        self.m_Device.ResetStreamTimeoutCounter(0);
        // 7.
        if (zyn::platform::WaitForEvent(self.m_hCapEndEvent, 0) ==
            zyn::platform::WaitResult::Signaled) {
            self.Log("\n---------------m_hCapEndEvent Pos2----------------------------\n");
            self.m_Pipeline.ReleaseBuffer(buffer);
            break;
        }
        // 8. A frame of the run carries the run's size and geometry. Any
        //    other (one taken before a restart that changed the image) is
        //    described by its own buffer: the record never claims more bytes
        //    than Data points at.
        FrameInfo& frame = self.m_CurFrame;
        const uint32_t runSize = self.m_CurFrameSize.load(std::memory_order_relaxed);
        const uint32_t runWidth = self.m_CurFrameWidth.load(std::memory_order_relaxed);
        const uint32_t runHeight = self.m_CurFrameHeight.load(std::memory_order_relaxed);
        const bool fitsRun = FrameFitsRun(*buffer, runWidth, runHeight, runSize);
        frame = DescribeBuffer(*buffer);
        if (fitsRun) {
            frame.Size = runSize;
            frame.Width = runWidth;
            frame.Height = runHeight;
        }
        // 9. Whether or not acquisition is on. A CaptureFrame request takes
        //    only a frame of the run (its target was sized for the run's
        //    image); a single-frame request takes the first frame that came
        //    whole, as its buffer describes it. A frame without pixels serves
        //    neither.
        const bool hasPixels = frame.Data != nullptr && buffer->GetSize() != 0;
        const int claimed =
            self.ClaimCaptureRequest(hasPixels && fitsRun, hasPixels ? buffer->GetSize() : 0,
                                     operation.GetCode() == PvResult::BUFFER_TOO_SMALL);
        if (claimed == kRequestPendingAny) {
            self.CompleteCaptureRequest(*buffer, DescribeBuffer(*buffer));
        } else if (claimed != kRequestIdle) {
            self.CompleteCaptureRequest(*buffer, frame);
        }
        // 10. Function and context as one pair; Data is valid until it returns.
        FrameCallback callback = nullptr;
        void* context = nullptr;
        self.m_FrameCallback.Get(callback, context);
        if (callback != nullptr && self.m_bFrameCallbackOn == 1) {
            callback(self.m_wCameraIndex, frame, context);
        }
        // 11.
        if (self.m_bAcquisition == 1) {
            double red = 0.0, green = 0.0, blue = 0.0;
            if (self.m_Colour.ServeWhiteBalance(*buffer, red, green, blue)) {
                self.SetParameter(303, GainInHundredths(red));
                self.SetParameter(304, GainInHundredths(green));
                self.SetParameter(305, GainInHundredths(blue));
            }
            // The display may take the frame's memory: nothing reads the
            // buffer after this.
            self.m_Display.ShowFrame(*buffer);
            self.m_dwLastFrameTime = zyn::platform::timeGetTime();
            self.m_nFpsFrameCount.fetch_add(1, std::memory_order_relaxed);
        }
        // 12.
        self.m_Pipeline.ReleaseBuffer(buffer);
    }
    // 13.
    self.Log("\n----->>>>@Thread 3 Break Grab Thread Exited!\n");
    return 0;
}

int32_t ZYN_CALL CZYNGEV::SetFrameCallback(FrameCallback callback, void* context) {
    m_FrameCallback.Set(callback, context);
    m_bFrameCallbackOn = callback != nullptr ? 1 : 0;
    return 0;
}
