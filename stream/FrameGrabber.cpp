// The grab thread and slot 14, which installs the frame callback.
#include "FrameGrabber.h"

namespace {

constexpr uint32_t kRetrieveTimeoutMs = 1000;
constexpr uint32_t kIdlePauseMs = 100;

constexpr int kRequestIdle = zyn::stream::Acquisition::kRequestIdle;
constexpr int kRequestPendingAny = zyn::stream::Acquisition::kRequestPendingAny;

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

namespace zyn::stream {

uint32_t FrameGrabber::GrabThread(void* grabber) {
    FrameGrabber& self = *static_cast<FrameGrabber*>(grabber);
    // 1. The request and the captured-frame record were cleared by
    //    ConnectDevice just before this thread was created: clearing them
    //    here could wipe a request the host raised as soon as ZYN_Load had
    //    returned, before this thread first ran.
    // 2.
    while (self.m_bGrabRun == 1) {
        // 3.
        if (zyn::platform::WaitForEvent(self.m_hCapEndEvent, 0) ==
            zyn::platform::WaitResult::Signaled) {
            self.m_Log.Log("\n---------------m_hCapEndEvent Pos1----------------------------\n");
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
            self.m_Log.Log("\n---------------m_hCapEndEvent Pos2----------------------------\n");
            self.m_Pipeline.ReleaseBuffer(buffer);
            break;
        }
        // 8. A frame of the run carries the run's size and geometry. Any
        //    other (one taken before a restart that changed the image) is
        //    described by its own buffer: the record never claims more bytes
        //    than Data points at.
        FrameInfo& frame = self.m_CurFrame;
        const uint32_t runSize = self.m_Acquisition.CurFrameSize().load(std::memory_order_relaxed);
        const uint32_t runWidth =
            self.m_Acquisition.CurFrameWidth().load(std::memory_order_relaxed);
        const uint32_t runHeight =
            self.m_Acquisition.CurFrameHeight().load(std::memory_order_relaxed);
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
        const int claimed = self.m_Acquisition.ClaimCaptureRequest(
            hasPixels && fitsRun, hasPixels ? buffer->GetSize() : 0,
            operation.GetCode() == PvResult::BUFFER_TOO_SMALL);
        if (claimed == kRequestPendingAny) {
            self.m_Acquisition.CompleteCaptureRequest(*buffer, DescribeBuffer(*buffer));
        } else if (claimed != kRequestIdle) {
            self.m_Acquisition.CompleteCaptureRequest(*buffer, frame);
        }
        // 10. Function and context as one pair; Data is valid until it returns.
        FrameCallback callback = nullptr;
        void* context = nullptr;
        self.m_FrameCallback.Get(callback, context);
        if (callback != nullptr && self.m_bFrameCallbackOn == 1) {
            callback(self.m_wCameraIndex, frame, context);
        }
        // 11.
        if (self.m_Acquisition.AcquisitionFlag() == 1) {
            double red = 0.0, green = 0.0, blue = 0.0;
            if (self.m_Colour.ServeWhiteBalance(*buffer, red, green, blue)) {
                self.m_Host.SetParameter(303, GainInHundredths(red));
                self.m_Host.SetParameter(304, GainInHundredths(green));
                self.m_Host.SetParameter(305, GainInHundredths(blue));
            }
            // The display may take the frame's memory: nothing reads the
            // buffer after this.
            self.m_Display.ShowFrame(*buffer);
            self.m_Acquisition.CountFrame(zyn::platform::timeGetTime());
        }
        // 12.
        self.m_Pipeline.ReleaseBuffer(buffer);
    }
    // 13.
    self.m_Log.Log("\n----->>>>@Thread 3 Break Grab Thread Exited!\n");
    return 0;
}

int32_t FrameGrabber::SetFrameCallback(FrameCallback callback, void* context) {
    m_FrameCallback.Set(callback, context);
    m_bFrameCallbackOn = callback != nullptr ? 1 : 0;
    return 0;
}

bool FrameGrabber::CreateCapEndEvent() {
    m_hCapEndEvent = zyn::platform::CreateAutoResetEvent();
    return m_hCapEndEvent != nullptr;
}

void FrameGrabber::SignalCapEnd() { zyn::platform::SetEvent(m_hCapEndEvent); }

void FrameGrabber::CloseCapEndEvent() {
    if (m_hCapEndEvent != nullptr) zyn::platform::CloseEvent(m_hCapEndEvent);
    m_hCapEndEvent = nullptr;
}

}  // namespace zyn::stream
