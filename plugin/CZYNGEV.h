// The device object: one per camera. Owns the camera SDK objects and the
// area objects that hold the per-camera state (the stream areas own the
// worker threads and their events), and implements the 71 slots of
// CZYNSPECDEVICE.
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

#include "Acquisition.h"
#include "CZYNSPECDEVICE.h"
#include "CameraHeadLink.h"
#include "CameraSettings.h"
#include "ColourProcessing.h"
#include "Connection.h"
#include "DeviceLog.h"
#include "DisplayWindows.h"
#include "FeatureValues.h"
#include "FrameGrabber.h"
#include "LinkSupervision.h"
#include "ParameterDispatch.h"
#include "PixelFormat.h"
#include "Plc.h"
#include "RegisterMaps.h"
#include "SerialPassThrough.h"
#include "StreamSetup.h"
#include "TimersCounters.h"
#include "ZYN_Types.h"

class CZYNGEV final : public CZYNSPECDEVICE {
  public:
    // Brings the camera up; *status is 1 when the device is usable, 0 when not.
    CZYNGEV(int debug, int cameraIndex, const CameraOpenInfo& openInfo,
            const CameraOpenParam& openParam, int* status);
    ~CZYNGEV();
    // The pipeline is built on the address of m_Stream and several lambdas capture this, so a copy
    // would go on working with the first object's parts. Deleting the copies also leaves the class
    // without a move.
    CZYNGEV(const CZYNGEV&) = delete;
    CZYNGEV& operator=(const CZYNGEV&) = delete;

    // ---- interface slots (CZYNSPECDEVICE) ----
    int32_t ZYN_CALL GetCameraType() override;
    // The slot order the host sees comes from CZYNSPECDEVICE, not from this list, because these
    // functions override virtuals already placed there. With override, a signature that no longer
    // matches is a compile error instead of an extra function that the host never reaches.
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
    // The number in a reserved slot's name is its position counted from zero: eleven slots, 0 to
    // 10, stand above this one. The count runs on to Reserved70, the last of the 71, and gives a
    // quick check after an edit.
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
    // The numbers in the two toggle names are not slot positions. Counted from zero these are
    // slots 56 and 57, between RequestWhiteBalance at 55 and ConvertImage at 58.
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
    // The accessors return the members themselves, so a caller changes live state and must not
    // keep the reference beyond the device's life. No lock is taken on the way.
    zyn::display::DisplayWindows& Display() { return m_Display; }
    zyn::colour::ColourProcessing& Colour() { return m_Colour; }
    zyn::io::SerialPassThrough& Serial() { return m_Serial; }
    zyn::camerahead::PixelFormat& Format() { return m_PixelFormat; }
    zyn::camerahead::CameraHeadLink& HeadLink() { return m_HeadLink; }
    zyn::registermaps::RegisterMaps& Maps() { return m_Maps; }
    zyn::settings::CameraSettings& Settings() { return m_Settings; }
    zyn::parameters::ParameterDispatch& Parameters() { return m_Parameters; }
    zyn::stream::StreamSetup& Setup() { return m_StreamSetup; }
    zyn::stream::LinkSupervision& Link() { return m_Link; }
    // The type is written with its full namespace because inside this class the plain name
    // Acquisition means this method.
    zyn::stream::Acquisition& Acquisition() { return m_Acquisition; }
    zyn::stream::FrameGrabber& Grab() { return m_Grab; }
    zyn::stream::DeviceConnection& Connection() { return m_Connection; }
    // The SDK objects the areas share, and what the creation record named.
    PvDevice& Device() { return m_Device; }
    PvStream& Stream() { return m_Stream; }
    PvPipeline& Pipeline() { return m_Pipeline; }
    // Holds the low 16 bits of the constructor's int: 3 stays 3, while 65537 would come out as 1.
    uint16_t CameraIndex() const { return m_wCameraIndex; }
    // Returns a reference to the whole array, not a pointer, so sizeof on the result still gives
    // 255. The text can be written through it and must stay terminated.
    char (&CameraMAC())[255] { return m_szCameraMAC; }
    // Holds default values until the constructor's body copies the creation record in, shortly
    // before connecting; the constructors of the areas run too early to find the camera's data
    // here.
    const CameraOpenInfo& OpenInfo() const { return m_OpenInfo; }

    // ---- device lifecycle (plugin/) ----
    // Destruction up to the device close (which ends the worker threads);
    // runs once: from the destructor, or from ZYN_UnLoad called on one of
    // this device's worker threads.
    void BeginDestruction();
    // True on one of this device's three worker threads.
    bool IsWorkerThread() const { return m_Connection.IsWorkerThread(); }
    // Last step of every worker thread: frees the device when ZYN_UnLoad was
    // called on this very thread (from inside a host callback).
    static void FinishWorkerThread(CZYNGEV* device);
    // ZYN_UnLoad on a worker thread: that thread frees the device in
    // FinishWorkerThread.
    void ReleaseOnThisThread();

    // ---- logging (the device's DeviceLog) ----
    static void FormatText(char* buffer, const char* format, ...)
        __attribute__((format(printf, 2, 3)));
    static void DebugPrint(const char* format, ...) __attribute__((format(printf, 1, 2)));
    void Log(const char* text) const { m_Log.Log(text); }
    // The format positions count the hidden this as argument 1, so the format string is 2 and its
    // values start at 3. FormatText has the same numbers for another reason: it is static, and its
    // buffer comes first.
    void LogF(const char* format, ...) const __attribute__((format(printf, 2, 3)));

  private:
    // ---- members, in declaration order ----
    zyn::DeviceLog m_Log;
    // Set in the constructor's initialiser list, which overrides the 0 here. It must stay above
    // m_Link and m_Grab, whose initialisers take it.
    uint16_t m_wCameraIndex = 0;
    // Starts as all zeros, so it reads as an empty text until the constructor fills it. m_Settings
    // is handed the array while it is still empty.
    char m_szCameraMAC[255] = {};
    PvDevice m_Device;
    PvStream m_Stream;
    // Built on the address of m_Stream, so it has to stand below it. Members are destroyed in
    // reverse order, which takes the pipeline away before the stream and the device it belongs to.
    PvPipeline m_Pipeline{&m_Stream};
    // Passed to m_StreamSetup and m_Connection while still empty; the constructor fills it before
    // ConnectDevice is called.
    CameraOpenInfo m_OpenInfo{};
    CameraOpenParam m_OpenParam{};
    zyn::FeatureValues m_FeatureValues{m_Device, m_Stream, m_Log};
    zyn::display::DisplayWindows m_Display{m_Device};
    // The lambda names m_Maps, which is built much later. That is allowed because the body is not
    // run here, but it must not be called before the construction of the members is complete.
    zyn::camerahead::CameraHeadLink m_HeadLink{*this, m_Log, [this] { m_Maps.SetupTapSensor(); }};
    // Stands above m_StreamSetup, m_Colour and m_Settings because their initialisers call its
    // accessors or take the object itself. Moving it below them would hand out parts of an object
    // not yet built.
    zyn::camerahead::PixelFormat m_PixelFormat{m_Device};
    zyn::stream::StreamSetup m_StreamSetup{m_Device,
                                           m_Stream,
                                           m_Pipeline,
                                           m_OpenInfo,
                                           m_PixelFormat.PixelFormatValue(),
                                           m_PixelFormat.PixelSize(),
                                           m_Log};
    // Colour processing and settings need each other. m_Settings takes m_Colour directly, so the
    // way back, writing a setting, goes through this lambda, which must not run until m_Settings
    // exists.
    zyn::colour::ColourProcessing m_Colour{
        *this, m_Display,
        [this](const char* section, const char* key, int value) {
            return m_Settings.WriteCameraSetting(section, key, value);
        },
        m_PixelFormat.BayerRGBMode(), m_PixelFormat.CurPixelFormat()};
    // Takes the array, the pixel format, the colour area and the display as finished objects, so
    // it comes after all four.
    zyn::settings::CameraSettings m_Settings{m_Log, m_szCameraMAC, m_PixelFormat, m_Colour,
                                             m_Display};
    // The same kind of circle as between colour and settings: m_Acquisition takes the device-lost
    // state from this member, while restoring the acquisition after a lost link is reached through
    // a lambda. The lambda needs m_Acquisition to be built by the time supervision first calls it.
    zyn::stream::LinkSupervision m_Link{
        *this,          m_Device,
        m_StreamSetup,  [this] { return m_Acquisition.RestoreAcquisition(); },
        m_wCameraIndex, m_Log};
    // Takes the result of m_Link.DeviceLost() at construction, which fixes its place below m_Link.
    zyn::stream::Acquisition m_Acquisition{*this,      m_Device,      m_Stream,
                                           m_Pipeline, m_StreamSetup, m_Link.DeviceLost(),
                                           m_Display,  m_Log};
    // Comes after the acquisition, colour and display areas that it is given. Since members go in
    // reverse order, it is also destroyed before them.
    zyn::stream::FrameGrabber m_Grab{*this,    m_Device,  m_Stream,       m_Pipeline, m_Acquisition,
                                     m_Colour, m_Display, m_wCameraIndex, m_Log};
    // Made in the constructor's list: it takes the packet size of the
    // creation record.
    zyn::stream::DeviceConnection m_Connection;
    // Takes the serial port from m_HeadLink, so it relies on the head link being built above and
    // outliving it.
    zyn::io::SerialPassThrough m_Serial{*this, m_Device, m_HeadLink.SerialPort(), m_Log};
    // Shares the device-lost state of m_Link with m_Acquisition, so both depend on the one source
    // that link supervision keeps.
    zyn::io::Plc m_Plc{m_FeatureValues, m_Link.DeviceLost()};
    zyn::io::TimersCounters m_TimersCounters{m_Device, m_FeatureValues};

    // ---- lifecycle (plugin/) ----
    bool m_bDestructionBegun = false;
    // The worker thread that frees the device (ZYN_UnLoad from inside a host
    // callback); 0 while none.
    std::atomic<uint64_t> m_qwReleaseOnThread{0};

    // ---- register maps (camerahead/) ----
    zyn::registermaps::RegisterMaps m_Maps{
        *this,
        m_Device,
        m_HeadLink,
        m_PixelFormat,
        m_FeatureValues,
        m_Log,
        [this](const char* section, const char* key, int value) {
            // Returns what the settings area reports for the write. m_Settings is already built at
            // this point, so this callback may run as early as the constructor of RegisterMaps,
            // unlike the equal one given to m_Colour.
            return m_Settings.WriteCameraSetting(section, key, value);
        },
        {m_Acquisition.AcquisitionFlag(), m_Grab.FrameCallbackOn(), m_StreamSetup.Width(),
         m_StreamSetup.Height()}};

    // ---- parameter dispatch (parameters/) ----
    zyn::parameters::ParameterDispatch m_Parameters{
        {*this,
         m_FeatureValues,
         m_HeadLink,
         m_PixelFormat,
         m_Maps,
         m_Colour,
         m_Display,
         {m_Acquisition.AcquisitionFlag(), m_StreamSetup.BufferCount(), m_StreamSetup.Width(),
          m_StreamSetup.Height()}},
        m_Log};
};
