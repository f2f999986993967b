// The device object: one per camera. Owns the camera SDK objects, the worker
// threads, the events and all per-camera state, and implements the 71 slots
// of CZYNSPECDEVICE.
//
// Threads: the host calls the slots on its own threads (not overlapping on one
// device); the grab, check and GPIO threads run beside them; the SDK calls
// the event sink on threads of its own. Members that more than one of these
// threads touch are atomics, written in the order values, then flag, then
// event.
#pragma once

#include <zynplatform/Platform.h>
#include <zynplatform/ThreadSafety.h>
#include <zynsdk/PvSDK.h>

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <memory>
#include <vector>

#include "CZYNSPECDEVICE.h"
#include "CallbackPair.h"
#include "CameraHeadLink.h"
#include "CameraSettings.h"
#include "ColourProcessing.h"
#include "DeviceLog.h"
#include "DisplayWindows.h"
#include "FeatureValues.h"
#include "ParameterDispatch.h"
#include "PixelFormat.h"
#include "Plc.h"
#include "RegisterMaps.h"
#include "SerialPassThrough.h"
#include "TimersCounters.h"
#include "ZYN_Types.h"

class CZYNGEV;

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

class CZYNGEV final : public CZYNSPECDEVICE {
  public:
    // Brings the camera up; *status is 1 when the device is usable, 0 when not.
    CZYNGEV(int debug, int cameraIndex, const CameraOpenInfo& openInfo,
            const CameraOpenParam& openParam, int* status);
    ~CZYNGEV();
    CZYNGEV(const CZYNGEV&) = delete;
    CZYNGEV& operator=(const CZYNGEV&) = delete;

    // ---- interface slots (CZYNSPECDEVICE) ----
    int32_t ZYN_CALL GetCameraType() override;
    int32_t ZYN_CALL StartCapture() override;
    int32_t ZYN_CALL StopCapture() override;
    int32_t ZYN_CALL SetParameter(uint32_t id, uint32_t value) override;
    int32_t ZYN_CALL GetParameter(uint32_t id, uint32_t* value) override;
    int32_t ZYN_CALL CaptureSequence(uint32_t reserved, uint32_t bufferSize, uint32_t frameCount,
                                     FrameInfo* frame) override;
    int32_t ZYN_CALL SetSingleFrameRecordingMode() override;
    int32_t ZYN_CALL SetContinuousMode() override;
    int32_t ZYN_CALL SetSingleFrameReadoutMode(int32_t reserved) override;
    int32_t ZYN_CALL CaptureFrame(FrameInfo* frame) override;
    int32_t ZYN_CALL CaptureSingleFrame(FrameInfo* frame, int32_t reserved1, uint32_t timeoutMs,
                                        int32_t reserved2) override;
    int32_t ZYN_CALL Reserved11(uint32_t a) override;
    int32_t ZYN_CALL GetStreamStatistics(StreamStatistics* statistics) override;
    int32_t ZYN_CALL GetBadImageCount() override;
    int32_t ZYN_CALL SetFrameCallback(FrameCallback callback, void* context) override;
    int32_t ZYN_CALL Reserved15(uint32_t a) override;
    int32_t ZYN_CALL MoveDisplay(int32_t x, int32_t y) override;
    int32_t ZYN_CALL SetDisplaySize(int32_t width, int32_t height) override;
    int32_t ZYN_CALL ShowDisplay() override;
    int32_t ZYN_CALL CloseDisplay() override;
    int32_t ZYN_CALL Reserved20() override;
    int32_t ZYN_CALL Reserved21() override;
    int32_t ZYN_CALL Reserved22() override;
    int32_t ZYN_CALL Reserved23(uint32_t a, uint32_t b) override;
    int32_t ZYN_CALL Reserved24(uint32_t a) override;
    int32_t ZYN_CALL SetDisplayPosition(int32_t x, int32_t y) override;
    int32_t ZYN_CALL Reserved26() override;
    int32_t ZYN_CALL Reserved27(uint32_t a) override;
    int32_t ZYN_CALL Reserved28(uint32_t a) override;
    int32_t ZYN_CALL SetDisplayBackColor(int32_t red, int32_t green, int32_t blue) override;
    int32_t ZYN_CALL GetDisplayBackColor(uint8_t* red, uint8_t* green, uint8_t* blue) override;
    int32_t ZYN_CALL SetDisplayTitle(const char* title) override;
    int32_t ZYN_CALL SerialWrite(uint8_t* port, uint8_t* data, uint32_t count) override;
    int32_t ZYN_CALL SerialRead(uint8_t* port, uint8_t* buffer, uint32_t count) override;
    int32_t ZYN_CALL SerialWriteRead(uint8_t* port, uint8_t* sendData, uint32_t sendCount,
                                     uint8_t* receiveBuffer, uint32_t* receiveCount) override;
    int32_t ZYN_CALL OpenSerialPort(int32_t port, int32_t reserved1, int32_t reserved2,
                                    int32_t reserved3, int32_t reserved4) override;
    int32_t ZYN_CALL CloseSerialPort() override;
    int32_t ZYN_CALL SetPlcInputs(uint8_t* values) override;
    int32_t ZYN_CALL GetPlcInputs(uint8_t* values) override;
    int32_t ZYN_CALL SetPlcOutputs(const char* table) override;
    int32_t ZYN_CALL GetPlcOutputs(char* table) override;
    int32_t ZYN_CALL SetCounter(int32_t index, CounterConfig* config) override;
    int32_t ZYN_CALL GetCounter(int32_t index, CounterConfig* config) override;
    int32_t ZYN_CALL SetGpioCallback(GpioCallback callback, void* context) override;
    int32_t ZYN_CALL SetPlcCtrl(int32_t index, int32_t value) override;
    int32_t ZYN_CALL GetPlcCtrl(int32_t* mask, int32_t* reserved) override;
    int32_t ZYN_CALL SetTimer(int32_t index, TimerConfig* config) override;
    int32_t ZYN_CALL GetTimer(int32_t index, TimerConfig* config) override;
    int32_t ZYN_CALL Reserved48(uint32_t a) override;
    int32_t ZYN_CALL Reserved49(uint32_t a) override;
    int32_t ZYN_CALL SetDeviceLostCallback(DeviceLostCallback callback, void* context) override;
    int32_t ZYN_CALL SetLookupTable(uint8_t* table, int32_t mode) override;
    int32_t ZYN_CALL SetGamma(float gamma, int32_t enable) override;
    int32_t ZYN_CALL GetGamma(float* gamma, int32_t* enable) override;
    int32_t ZYN_CALL GetGainTables(uint8_t* red, uint8_t* green, uint8_t* blue) override;
    int32_t ZYN_CALL RequestWhiteBalance(uint32_t a, uint32_t b, uint32_t c, uint32_t d,
                                         uint32_t e) override;
    int32_t ZYN_CALL ToggleParameter36(uint32_t a, uint32_t b) override;
    int32_t ZYN_CALL ToggleParameter35(uint32_t a, uint32_t b) override;
    int32_t ZYN_CALL ConvertImage(FrameInfo* source, FrameInfo* destination,
                                  int32_t bayerQuality) override;
    int32_t ZYN_CALL Reserved59(uint32_t a, uint32_t b, uint32_t c) override;
    int32_t ZYN_CALL Reserved60(uint32_t a, uint32_t b, uint32_t c) override;
    int32_t ZYN_CALL Reserved61(uint32_t a, uint32_t b) override;
    int32_t ZYN_CALL Reserved62(uint32_t a, uint32_t b) override;
    int32_t ZYN_CALL Reserved63(uint32_t a, uint32_t b) override;
    int32_t ZYN_CALL Reserved64(uint32_t a, uint32_t b) override;
    int32_t ZYN_CALL Reserved65(uint32_t a, uint32_t b, uint32_t c) override;
    int32_t ZYN_CALL Reserved66(uint32_t a, uint32_t b, uint32_t c) override;
    int32_t ZYN_CALL OpenSubDisplay(int32_t index, int32_t left, int32_t top, int32_t right,
                                    int32_t bottom, void* parent, int32_t mode) override;
    int32_t ZYN_CALL ShowSubDisplayImage(int32_t index, uint8_t* pixels, int32_t width,
                                         int32_t height) override;
    int32_t ZYN_CALL CloseSubDisplay(int32_t index) override;
    int32_t ZYN_CALL Reserved70(uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t e,
                                uint32_t f) override;

    // ---- the areas ----
    zyn::DeviceLog& DebugLog() { return m_Log; }
    zyn::display::DisplayWindows& Display() { return m_Display; }
    zyn::colour::ColourProcessing& Colour() { return m_Colour; }
    zyn::io::SerialPassThrough& Serial() { return m_Serial; }
    zyn::camerahead::PixelFormat& Format() { return m_PixelFormat; }
    zyn::camerahead::CameraHeadLink& HeadLink() { return m_HeadLink; }
    zyn::registermaps::RegisterMaps& Maps() { return m_Maps; }
    zyn::settings::CameraSettings& Settings() { return m_Settings; }
    zyn::parameters::ParameterDispatch& Parameters() { return m_Parameters; }

    // ---- device lifecycle (plugin/) ----
    int CloseDevice();
    int StopStreaming();
    // Destruction up to the device close (which ends the worker threads);
    // runs once: from the destructor, or from ZYN_UnLoad called on one of
    // this device's worker threads.
    void BeginDestruction();
    // True on one of this device's three worker threads.
    bool IsWorkerThread() const;
    // Last step of every worker thread: frees the device when ZYN_UnLoad was
    // called on this very thread (from inside a host callback).
    static void FinishWorkerThread(CZYNGEV* device);

    // ---- connection and streaming (stream/) ----
    int ConnectDevice();
    int OpenStreaming();
    // The acquisition transitions; the caller holds m_AcquisitionMutex.
    int StartAcquisition() ZYN_REQUIRES(m_AcquisitionMutex);
    int StopAcquisition() ZYN_REQUIRES(m_AcquisitionMutex);
    // OpenStreaming with a bound on the stream-open attempts; 0 retries until
    // the stream opens or the device is no longer connected. Non-zero when
    // the stream did not open.
    int OpenStreamingWithin(uint32_t maxOpenAttempts);
    // The grab thread's side of the capture hand-off: takes a pending request
    // the frame can serve (so it can no longer be withdrawn), then serves it.
    // A CaptureFrame request (1) takes a frame of the run; a single-frame
    // request (3) takes any frame of `frameBytes` that came whole (not `cut`)
    // and fits its target. Returns the kind taken, 0 when none.
    int ClaimCaptureRequest(bool fitsRun = true, uint32_t frameBytes = 0, bool cut = false);
    void CompleteCaptureRequest(const PvBuffer& buffer, const FrameInfo& frame);
    // Makes the driver capture buffer hold at least `needed` bytes,
    // allocating `allocateSize` bytes when it must grow; null when that fails.
    uint8_t* ReserveCaptureBuffer(uint32_t needed, uint32_t allocateSize);
    static uint32_t GrabThread(void* device);
    static uint32_t CheckThread(void* device);
    static uint32_t GpioThread(void* device);

    // ---- logging (the device's DeviceLog) ----
    static void FormatText(char* buffer, const char* format, ...)
        __attribute__((format(printf, 2, 3)));
    static void DebugPrint(const char* format, ...) __attribute__((format(printf, 1, 2)));
    void Log(const char* text) const { m_Log.Log(text); }
    void LogF(const char* format, ...) const __attribute__((format(printf, 2, 3)));

    // ---- members, in declaration order ----
    zyn::DeviceLog m_Log;
    uint16_t m_wCameraIndex = 0;
    std::atomic<int> m_bConnected{0};
    // Taken by StartCapture, StopCapture and the check thread's restore for
    // the whole of a start or stop: the test of m_bAcquisition and the
    // transition it decides are one step. (The grab thread and the capture
    // calls read the flag without it.)
    zyn::platform::Mutex m_AcquisitionMutex;
    std::atomic<int> m_bAcquisition{0};
    std::atomic<int> m_bGrabRun{0};
    std::atomic<int> m_bDeviceLost{0};
    std::atomic<int> m_bCaptureRequest{0};
    FrameInfo m_CapturedFrame{};
    char m_szCameraMAC[255] = {};
    PvDevice m_Device;
    PvStream m_Stream;
    PvPipeline m_Pipeline{&m_Stream};
    zyn::FeatureValues m_FeatureValues{m_Device, m_Stream, m_Log};
    zyn::display::DisplayWindows m_Display{m_Device};
    zyn::camerahead::CameraHeadLink m_HeadLink{*this, m_Log, [this] { m_Maps.SetupTapSensor(); }};
    PvString m_strAddress;
    std::unique_ptr<PvBuffer> m_pSequenceBuffer;
    zyn::camerahead::PixelFormat m_PixelFormat{m_Device};
    int m_iPacketSize = 0;
    zyn::colour::ColourProcessing m_Colour{
        *this, m_Display,
        [this](const char* section, const char* key, int value) {
            return m_Settings.WriteCameraSetting(section, key, value);
        },
        m_PixelFormat.BayerRGBMode(), m_PixelFormat.CurPixelFormat()};
    zyn::settings::CameraSettings m_Settings{m_Log, m_szCameraMAC, m_PixelFormat, m_Colour,
                                             m_Display};
    ZYN_EventSink m_EventSink;
    zyn::io::SerialPassThrough m_Serial{*this, m_Device, m_HeadLink.SerialPort(), m_Log};
    zyn::io::Plc m_Plc{m_FeatureValues, m_bDeviceLost};
    zyn::io::TimersCounters m_TimersCounters{m_Device, m_FeatureValues};
    std::atomic<uint32_t> m_dwFpsStartTime{0};
    std::atomic<uint32_t> m_dwLastFrameTime{0};
    std::atomic<uint32_t> m_nFpsFrameCount{0};
    std::atomic<uint32_t> m_nBufferCount{16};  // set by the host, read by the check thread too
    // The grab thread's current frame, its own. Size, Width and Height are
    // those StartAcquisition fixed for the run (any thread, hence atomics of
    // their own) for a frame of the run, and the buffer's own for any other.
    FrameInfo m_CurFrame{};
    std::atomic<uint32_t> m_CurFrameSize{0};
    std::atomic<uint32_t> m_CurFrameWidth{0};
    std::atomic<uint32_t> m_CurFrameHeight{0};
    CallbackPair<GpioCallback> m_GpioCallback;              // m_pfnGpioCallback, m_pGpioContext
    CallbackPair<FrameCallback> m_FrameCallback;            // m_pfnFrameCallback, m_pFrameContext
    CallbackPair<DeviceLostCallback> m_DeviceLostCallback;  // m_pfnDeviceLostCallback, ...Context
    std::atomic<int> m_bFrameCallbackOn{0};
    std::atomic<int> m_iWidth{0};
    std::atomic<int> m_iHeight{0};
    uint32_t m_nCaptureBufferSize = 0;
    std::atomic<uint8_t*> m_pCaptureTarget{nullptr};
    std::unique_ptr<uint8_t[]> m_pCaptureBuffer;
    zyn::platform::EventHandle m_hCaptureSingleFrameEvent = nullptr;
    zyn::platform::EventHandle m_hCapEndEvent = nullptr;
    zyn::platform::EventHandle m_hCheckEndEvent = nullptr;
    zyn::platform::ThreadHandle m_hGrabThread = nullptr;
    zyn::platform::ThreadHandle m_hCheckThread = nullptr;
    zyn::platform::ThreadHandle m_hGpioThread = nullptr;
    CameraOpenInfo m_OpenInfo{};
    CameraOpenParam m_OpenParam{};

    // ---- lifecycle and image path (plugin/, stream/) ----
    bool m_bDestructionBegun = false;
    // The worker thread that frees the device (ZYN_UnLoad from inside a host
    // callback); 0 while none.
    std::atomic<uint64_t> m_qwReleaseOnThread{0};
    // Capacity of m_pCaptureTarget for the pending CaptureFrame request.
    std::atomic<uint32_t> m_nCaptureTargetSize{0};
    // How long CaptureFrame waits for the grab thread, CaptureFrame without
    // acquisition for its single frame, and CaptureSequence for a stream
    // buffer (tests change them).
    uint32_t m_dwCaptureFrameTimeoutMs = 5000;
    uint32_t m_dwCaptureSingleTimeoutMs = 300;
    uint32_t m_dwSequenceRetrieveTimeoutMs = 10000;

    // ---- register maps (camerahead/) ----
    zyn::registermaps::RegisterMaps m_Maps{
        *this,
        m_Device,
        m_HeadLink,
        m_PixelFormat,
        m_FeatureValues,
        m_Log,
        [this](const char* section, const char* key, int value) {
            return m_Settings.WriteCameraSetting(section, key, value);
        },
        {m_bAcquisition, m_bFrameCallbackOn, m_iWidth, m_iHeight}};

    // ---- parameter dispatch (parameters/) ----
    zyn::parameters::ParameterDispatch m_Parameters{
        {*this,
         m_FeatureValues,
         m_HeadLink,
         m_PixelFormat,
         m_Maps,
         m_Colour,
         m_Display,
         {m_bAcquisition, m_nBufferCount, m_iWidth, m_iHeight}},
        m_Log};
};
