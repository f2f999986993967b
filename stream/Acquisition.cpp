// Acquisition control and the capture calls: StartCapture, StopCapture, the
// acquisition modes, CaptureFrame, CaptureSingleFrame, CaptureSequence, and
// the stream statistics.
#include "Acquisition.h"

#include <algorithm>
#include <cstring>

#include "Allocation.h"
#include "FeatureAccess.h"

namespace {

using zyn::features::Execute;
using zyn::features::SetEnum;

constexpr uint32_t kCaptureBufferSlack = 4096;
constexpr uint32_t kStopAcquisitionPauseMs = 100;
constexpr uint32_t kRateWindowMinMs = 100;
constexpr uint32_t kRateWindowRestartMs = 60000;
// Largest image a capture buffer is made for (its size plus the slack must
// stay a 32-bit count).
constexpr uint64_t kLargestCaptureImage = 0xFFFFFFFFull - kCaptureBufferSlack;

// The pipeline is sized at each acquisition start. A size or pixel format
// changed since then, while stopped, would not fit its buffers and a single
// frame would arrive cut: the buffers grow to the camera's current image
// first.
void FitPipelineToCurrentImage(PvGenParameterArray* features, PvPipeline& pipeline) {
    int64_t width = 0;
    int64_t height = 0;
    int64_t format = 0;
    if (!zyn::features::ReadInteger(features, "Width", width) ||
        !zyn::features::ReadInteger(features, "Height", height) ||
        !zyn::features::ReadEnumValue(features, "PixelFormat", format) || width <= 0 ||
        height <= 0) {
        return;
    }
    const uint64_t bytesPerPixel =
        (PvGetPixelBitCount(static_cast<PvPixelType>(static_cast<uint32_t>(format))) + 7) / 8;
    const uint64_t needed =
        static_cast<uint64_t>(width) * static_cast<uint64_t>(height) * bytesPerPixel;
    if (needed == 0 || needed > 0xFFFFFFFFull || needed <= pipeline.GetBufferSize()) return;
    const bool started = pipeline.IsStarted();
    if (started) pipeline.Stop();
    pipeline.SetBufferSize(static_cast<uint32_t>(needed));
    if (started) pipeline.Start();
}

void SetTransportLock(PvGenParameterArray* features, int64_t value) {
    if (PvGenInteger* locked = features->GetInteger("TLParamsLocked")) locked->SetValue(value);
}

}  // namespace

namespace zyn::stream {

uint8_t* Acquisition::ReserveCaptureBuffer(uint32_t needed, uint32_t allocateSize) {
    if (m_pCaptureBuffer != nullptr && m_nCaptureBufferSize >= needed)
        return m_pCaptureBuffer.get();
    m_pCaptureBuffer.reset();
    m_pCaptureBuffer = zyn::MakeBytesOrNull(allocateSize);
    m_nCaptureBufferSize = m_pCaptureBuffer != nullptr ? allocateSize : 0;
    return m_pCaptureBuffer.get();
}

int32_t Acquisition::StartCapture() {
    zyn::platform::MutexLock lock(m_AcquisitionMutex);
    if (!m_Device.IsConnected() || m_bAcquisition == 1) return ZYN_NOT_READY;
    m_Log.Log("\n--------->>>nDisplay Enabled<<<--------------");
    m_Device.ResetStreamTimeoutCounter(0);
    StartAcquisition();
    return 0;
}

int32_t Acquisition::StopCapture() {
    zyn::platform::MutexLock lock(m_AcquisitionMutex);
    if (!m_Device.IsConnected() || m_bAcquisition == 0) return ZYN_NOT_READY;
    m_Log.Log("\n--------->>>Display Disabled<<<--------------");
    StopAcquisition();
    return 0;
}

int Acquisition::StartAcquisition() {
    // A device being closed is not started again (the check thread may still
    // be restoring it while CloseDevice runs).
    if (m_Setup.Connected() == 0) return ZYN_NOT_READY;
    PvGenParameterArray* features = m_Device.GetGenParameters();
    // 1.
    m_Device.SetStreamDestination(m_Stream.GetLocalIPAddress(), m_Stream.GetLocalPort(), 0);
    // 2.
    Execute(m_Stream.GetParameters(), "Reset");
    // 3.
    if (PvGenEnum* mode = features->GetEnum("AcquisitionMode")) {
        PvString current;
        mode->GetValue(current);
        if (current != "Continuous") mode->SetValue("Continuous");
    }
    // 4.
    SetTransportLock(features, 1);
    // Steps 7 to 9 come before the camera starts (step 5): the first frames
    // of the run then find the pipeline sized, the run's geometry fixed and
    // acquisition counted, instead of arriving with the previous run's sizes
    // (or none) and going uncounted, or being lost to the pipeline's resize.
    // 7. Written whatever m_bDebug says.
    int64_t pixelFormat = m_Setup.PixelFormatValue();
    zyn::features::ReadEnumValue(features, "PixelFormat", pixelFormat);
    m_Setup.PixelFormatValue() = static_cast<int>(static_cast<uint32_t>(pixelFormat));
    m_Setup.PixelSize() =
        static_cast<int>((static_cast<uint32_t>(m_Setup.PixelFormatValue()) >> 19) & 0x1F);
    char line[255];
    zyn::DeviceLog::FormatText(line, "===>miPixelSize is %d", m_Setup.PixelSize().load());
    zyn::platform::OutputDebugStringA(line);
    // 8.
    const uint32_t width = static_cast<uint32_t>(m_Setup.Width());
    const uint32_t height = static_cast<uint32_t>(m_Setup.Height());
    const uint32_t imageSize = width * static_cast<uint32_t>(m_Setup.PixelSize()) * height;
    if (m_Pipeline.IsStarted()) {
        m_Pipeline.Stop();
        m_Pipeline.SetBufferSize(imageSize);
        m_Pipeline.SetBufferCount(m_Setup.BufferCount());
        m_Pipeline.Start();
    } else {
        m_Pipeline.SetBufferSize(imageSize);
        m_Pipeline.SetBufferCount(m_Setup.BufferCount());
    }
    // 9. Values first, then the flag.
    const uint32_t now = zyn::platform::timeGetTime();
    m_dwFpsStartTime = now;
    m_dwLastFrameTime = now;
    m_nFpsFrameCount = 0;
    m_CurFrameWidth = width;
    m_CurFrameHeight = height;
    m_CurFrameSize = imageSize;
    m_bAcquisition = 1;
    // 5.
    Execute(features, "AcquisitionStart");
    // 6.
    m_Display.RestoreGeometryIfEnabled();
    return 0;
}

int Acquisition::StopAcquisition() {
    PvGenParameterArray* features = m_Device.GetGenParameters();
    Execute(features, "AcquisitionStop");
    SetTransportLock(features, 0);
    m_bAcquisition = 0;
    m_Device.ResetStreamDestination(0);
    m_Stream.AbortQueuedBuffers();
    m_Stream.FlushPacketQueue();
    zyn::platform::Sleep(kStopAcquisitionPauseMs);
    return 0;
}

int Acquisition::RestoreAcquisition() {
    zyn::platform::MutexLock lock(m_AcquisitionMutex);
    return StartAcquisition();
}

int32_t Acquisition::SetSingleFrameRecordingMode() {
    SetEnum(m_Device.GetGenParameters(), "AcquisitionMode", "SingleFrameRecording");
    return 0;
}

int32_t Acquisition::SetContinuousMode() {
    m_Host.StopCapture();
    SetEnum(m_Device.GetGenParameters(), "AcquisitionMode", "Continuous");
    m_Host.StartCapture();
    return 0;
}

int32_t Acquisition::SetSingleFrameReadoutMode() {
    SetEnum(m_Device.GetGenParameters(), "AcquisitionMode", "SingleFrameReadout");
    return 0;
}

int32_t Acquisition::CaptureFrame(FrameInfo* frame) {
    // 1.
    m_Log.Log("\nBegin CaptureFrame OK \n");
    // 2.
    if (m_bAcquisition == 0) {
        m_Log.Log("\nBegin Wait CaptureSingleFrameEvent In Single OK \n");
        return m_Host.CaptureSingleFrame(frame, 0, m_dwCaptureSingleTimeoutMs, 0);
    }
    if (frame == nullptr) return ZYN_INVALID_ARGUMENT;
    // 3.
    const uint64_t image = static_cast<uint64_t>(static_cast<uint32_t>(m_Setup.Height())) *
                           static_cast<uint32_t>(m_Setup.Width()) *
                           static_cast<uint32_t>(m_Setup.PixelSize());
    if (image > kLargestCaptureImage) return ZYN_INVALID_ARGUMENT;
    const uint32_t imageSize = static_cast<uint32_t>(image);
    uint8_t* target = nullptr;
    uint32_t capacity = 0;
    if (frame->Data != nullptr && imageSize <= frame->Size) {
        target = frame->Data;
        capacity = frame->Size;
    } else {
        const uint32_t allocateSize =
            frame->Data == nullptr ? imageSize + kCaptureBufferSlack : imageSize;
        target = ReserveCaptureBuffer(imageSize, allocateSize);
        if (target == nullptr) return static_cast<int32_t>(PvResult::NOT_ENOUGH_MEMORY);
        capacity = m_nCaptureBufferSize;
        frame->Data = target;
    }
    // 4. Target first, then the request.
    RaiseCaptureRequest(target, capacity, kRequestPending);
    // 5. On a time-out the request is withdrawn, unless the grab thread has
    //    taken it at this very moment: then its copy is waited for, so that
    //    nothing is written to the target after this call returns and no
    //    signal is left over for the next call.
    if (zyn::platform::WaitForEvent(m_hCaptureSingleFrameEvent, m_dwCaptureFrameTimeoutMs) !=
        zyn::platform::WaitResult::Signaled) {
        int expected = kRequestPending;
        if (m_bCaptureRequest.compare_exchange_strong(expected, kRequestIdle,
                                                      std::memory_order_acq_rel)) {
            return ZYN_NO_FRAME;
        }
        zyn::platform::WaitForEvent(m_hCaptureSingleFrameEvent, zyn::platform::kInfinite);
    }
    // 6. Data keeps the target chosen above.
    frame->BlockId = m_CapturedFrame.BlockId;
    frame->Size = m_CapturedFrame.Size;
    frame->Width = m_CapturedFrame.Width;
    frame->Height = m_CapturedFrame.Height;
    frame->BitsPerPixel = m_CapturedFrame.BitsPerPixel;
    // 7.
    m_Log.Log("\nWait CaptureSingleFrameEvent In m_bAcquisition OK \n");
    m_Log.Log("\nGOTO Return POOK\n");
    return 0;
}

int32_t Acquisition::CaptureSingleFrame(FrameInfo* frame, uint32_t timeoutMs) {
    // 1. A camera that cannot be reached gives no frame.
    if (m_bDeviceLost == 1) return ZYN_NOT_READY;
    if (frame == nullptr) return ZYN_INVALID_ARGUMENT;
    if (!m_Device.IsConnected() || !m_Stream.IsOpen()) return ZYN_NOT_READY;
    PvGenParameterArray* features = m_Device.GetGenParameters();
    FitPipelineToCurrentImage(features, m_Pipeline);
    // The frame comes through the grab thread, which takes every frame from
    // the pipeline: a retrieval of our own would race it for them. It is
    // copied into the driver's capture buffer, memory that stays valid until
    // the host's next capture call, sized for any frame the pipeline holds.
    const uint64_t needed = m_Pipeline.GetBufferSize();
    uint8_t* copy = needed != 0 && needed <= kLargestCaptureImage
                        ? ReserveCaptureBuffer(static_cast<uint32_t>(needed),
                                               static_cast<uint32_t>(needed) + kCaptureBufferSlack)
                        : nullptr;
    if (copy == nullptr) return static_cast<int32_t>(PvResult::NOT_ENOUGH_MEMORY);
    RaiseCaptureRequest(copy, m_nCaptureBufferSize, kRequestPendingAny);
    // 2. A running acquisition is left running: its frames serve the request.
    //    Otherwise the camera sends for this one frame; StopAcquisition reset
    //    the stream destination, so it is pointed at this host again first.
    const bool startsCamera = m_bAcquisition == 0;
    if (startsCamera) {
        m_Device.SetStreamDestination(m_Stream.GetLocalIPAddress(), m_Stream.GetLocalPort(), 0);
        Execute(features, "AcquisitionStart");
    }
    // 3. As in CaptureFrame: a request not yet taken at the time-out is
    //    withdrawn; one taken at that very moment is waited for.
    bool served = true;
    if (zyn::platform::WaitForEvent(m_hCaptureSingleFrameEvent, timeoutMs) !=
        zyn::platform::WaitResult::Signaled) {
        int expected = kRequestPendingAny;
        if (m_bCaptureRequest.compare_exchange_strong(expected, kRequestIdle,
                                                      std::memory_order_acq_rel)) {
            served = false;
        } else {
            zyn::platform::WaitForEvent(m_hCaptureSingleFrameEvent, zyn::platform::kInfinite);
        }
    }
    // 4.
    if (startsCamera) Execute(features, "AcquisitionStop");
    // No frame came: reported, and the record stays as it was.
    if (!served) return ZYN_NO_FRAME;
    // 5.
    m_Log.Log("\nWait CaptureSingleFrameEvent in MStream OK \n");
    frame->BlockId = 0;
    frame->Data = copy;
    frame->Width = m_CapturedFrame.Width;
    frame->Height = m_CapturedFrame.Height;
    frame->BitsPerPixel = m_CapturedFrame.BitsPerPixel;
    frame->Size = m_CapturedFrame.Size;
    // 6.
    return 0;
}

int32_t Acquisition::CaptureSequence(uint32_t bufferSize, uint32_t frameCount, FrameInfo* frame) {
    if (frame == nullptr) return ZYN_INVALID_ARGUMENT;
    PvGenParameterArray* features = m_Device.GetGenParameters();
    // 1.
    int64_t width = 0;
    int64_t height = 0;
    int64_t pixelFormat = 0;
    zyn::features::ReadInteger(features, "Width", width);
    zyn::features::ReadInteger(features, "Height", height);
    zyn::features::ReadEnumValue(features, "PixelFormat", pixelFormat);
    // 2.
    if (m_pSequenceBuffer != nullptr) {
        m_pSequenceBuffer->Alloc(static_cast<uint32_t>(width), static_cast<uint32_t>(height),
                                 static_cast<PvPixelType>(pixelFormat));
    }
    // 3.
    PvBuffer* buffer = nullptr;
    const PvResult retrieved =
        m_Stream.RetrieveBuffer(&buffer, nullptr, m_dwSequenceRetrieveTimeoutMs);
    const bool haveBuffer = retrieved.IsOK() && buffer != nullptr;
    // 4.
    // In 64 bits: a 32-bit product wraps (65536 frames of 65536 bytes is 0).
    if (static_cast<uint64_t>(frame->Size) * frameCount > bufferSize) {
        // The retrieved buffer belongs to the pipeline: queue it again so a
        // refused call does not cost the pipeline one of its buffers.
        if (haveBuffer) m_Stream.QueueBuffer(buffer);
        return ZYN_BUFFER_TOO_SMALL;
    }
    // No buffer came: nothing is queued and the record stays as it was.
    if (!haveBuffer) return ZYN_NO_FRAME;
    // 5. (A frame count of 0 still queues the buffer once, for the same reason.)
    // The stream holds a buffer once: a queue it refuses (the buffer is
    // already queued, or the stream closed) ends the loop, so a frame count of
    // 0xFFFFFFFF costs two queue calls, not four thousand million.
    m_Stream.FlushPacketQueue();
    const uint32_t queues = frameCount == 0 ? 1 : frameCount;
    for (uint32_t i = 0; i < queues; ++i) {
        if (!m_Stream.QueueBuffer(buffer).IsOK()) break;
    }
    m_Stream.AbortQueuedBuffers();
    m_Stream.FlushPacketQueue();
    // 6.
    frame->BlockId = 0;
    frame->Data = buffer->GetDataPointer();
    frame->Width = buffer->GetWidth();
    frame->Height = buffer->GetHeight();
    frame->BitsPerPixel = buffer->GetBitsPerPixel();
    frame->Size = buffer->GetSize();
    return 0;
}

int32_t Acquisition::GetStreamStatistics(StreamStatistics* statistics) {
    // 1.
    if (!m_Device.IsConnected()) return ZYN_NOT_READY;
    if (statistics == nullptr) return ZYN_INVALID_ARGUMENT;
    // 2.
    PvGenParameterArray* stream = m_Stream.GetParameters();
    int64_t images = 0;
    double rate = 0.0;
    zyn::features::ReadInteger(stream, "ImagesCount", images);
    zyn::features::ReadFloat(stream, "AcquisitionRateAverage", rate);
    statistics->StreamRateA = rate;
    statistics->StreamRateB = rate;
    statistics->ImagesCount = static_cast<int32_t>(static_cast<uint32_t>(images));
    // 3.
    const uint32_t elapsed = m_dwLastFrameTime.load() - m_dwFpsStartTime.load();
    double frameRate = 0.0;
    if (elapsed >= kRateWindowMinMs) {
        frameRate = static_cast<double>(m_nFpsFrameCount.load()) * 1000.0 / elapsed;
        if (elapsed >= kRateWindowRestartMs) {
            m_nFpsFrameCount = 0;
            const uint32_t now = zyn::platform::timeGetTime();
            m_dwFpsStartTime = now;
            m_dwLastFrameTime = now;
        }
    }
    statistics->FrameRateA = frameRate;
    statistics->FrameRateB = frameRate;
    // 4.
    return 0;
}

int32_t Acquisition::GetBadImageCount() {
    int64_t bad = 0;
    zyn::features::ReadInteger(m_Stream.GetParameters(), "BadImages", bad);
    return static_cast<int32_t>(static_cast<uint32_t>(bad));
}

// ---------------------------------------------------------------------------
// The capture hand-off
// ---------------------------------------------------------------------------

void Acquisition::RaiseCaptureRequest(uint8_t* target, uint32_t capacity, int kind) {
    m_nCaptureTargetSize.store(capacity, std::memory_order_relaxed);
    m_pCaptureTarget.store(target, std::memory_order_relaxed);
    m_bCaptureRequest.store(kind, std::memory_order_release);
}

int Acquisition::ClaimCaptureRequest(bool fitsRun, uint32_t frameBytes, bool cut) {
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

void Acquisition::CompleteCaptureRequest(const PvBuffer& buffer, const FrameInfo& frame) {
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

void Acquisition::ResetCaptureRequest() {
    m_bCaptureRequest = kRequestIdle;
    m_CapturedFrame = FrameInfo{};
}

void Acquisition::CountFrame(uint32_t now) {
    m_dwLastFrameTime = now;
    m_nFpsFrameCount.fetch_add(1, std::memory_order_relaxed);
}

// ---------------------------------------------------------------------------
// Construction and destruction
// ---------------------------------------------------------------------------

bool Acquisition::CreateCaptureEvent() {
    m_hCaptureSingleFrameEvent = zyn::platform::CreateAutoResetEvent();
    return m_hCaptureSingleFrameEvent != nullptr;
}

void Acquisition::CloseCaptureEvent() {
    if (m_hCaptureSingleFrameEvent != nullptr)
        zyn::platform::CloseEvent(m_hCaptureSingleFrameEvent);
    m_hCaptureSingleFrameEvent = nullptr;
}

void Acquisition::CreateSequenceBuffer() { m_pSequenceBuffer = zyn::MakeOrNull<PvBuffer>(); }

void Acquisition::ReleaseSequenceBuffer() { m_pSequenceBuffer.reset(); }

void Acquisition::ReleaseCaptureBuffer() {
    m_pCaptureBuffer.reset();
    m_nCaptureBufferSize = 0;
}

}  // namespace zyn::stream
