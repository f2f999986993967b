// Construction and destruction of the device object, and the slots, each
// forwarded to its area.
#include "CZYNGEV.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "FeatureAccess.h"
#include "OpenInfoFields.h"

// Brings one camera up in a fixed sequence and takes it down again, and in between hands interface
// calls on to the area members, apart from the reserved slots, which return 0. The constructor
// makes the events before it connects, connects before it identifies the camera, and loads the
// camera's settings once its type is known. It returns normally when one of these steps fails, so
// the outcome travels through the status pointer and the object still has to be destroyed.
// Teardown starts with a run-once part that closes the connection; the destructor then releases
// buffers, events and windows.
CZYNGEV::CZYNGEV(int debug, int cameraIndex, const CameraOpenInfo& openInfo,
                 const CameraOpenParam& openParam, int* status)
    : m_wCameraIndex(static_cast<uint16_t>(cameraIndex)),
      m_Connection(
          *this, m_Device, m_Stream, m_StreamSetup, m_Link, m_Acquisition, m_Grab, m_Display,
          m_OpenInfo, openParam.Words[kOpenParamPacketSizeWord],
          [](void* device) { FinishWorkerThread(static_cast<CZYNGEV*>(device)); }, this, m_Log) {
    // Goes to 1 at the top of the try block and back to 0 in four places: an event not made, a
    // failed connection, an unidentified camera, an exception. A new failure path must clear it
    // too, or the caller is told that the device works.
    int usable = 0;
    try {
        // 1. The SDK objects, windows and the event sink are members, built
        //    by now; the camera list is empty.
        // 2.
        usable = 1;
        // Set ahead of the first log call, so the debug choice already holds for the messages
        // written while the camera comes up.
        m_Log.SetDebug(debug);
        // 3. A buffer object that cannot be made stays null.
        m_Acquisition.CreateSequenceBuffer();
        // 4.
        const std::string cameraMac = zyn::openinfo::CameraMac(openInfo);
        // A temporary string behind a c_str() here lives until the whole call has ended, so the
        // pointers hold while LogF formats. Taking such a pointer into a variable first would
        // leave it dangling if the helper returns by value.
        LogF("CameraMAC: %s IP: %s AdpaterMAC: %s IP: %s", cameraMac.c_str(),
             zyn::openinfo::CameraIp(openInfo).c_str(), zyn::openinfo::AdapterMac(openInfo).c_str(),
             zyn::openinfo::AdapterIp(openInfo).c_str());
        // 5.
        const size_t macLength = std::min(cameraMac.size(), sizeof(m_szCameraMAC) - 1);
        // At most 254 bytes are copied, which keeps the last of the 255 for the terminator. A text
        // of 17 characters is copied whole and ended at index 17; one of 300 is cut to 254 and
        // ended at index 254. m_Settings was given this array when it was built, so the text must
        // be in place before the camera list is loaded.
        std::memcpy(m_szCameraMAC, cameraMac.data(), macLength);
        m_szCameraMAC[macLength] = '\0';
        Log("Open Device Start");
        // 6.
        m_Settings.LoadCameraList();
        // 7.
        m_PixelFormat.BitMode() = 2;
        // BitMode, MaxWidth and MaxHeight hand back references, so these assignments change the
        // state inside m_PixelFormat. They are starting values: ReadBitMode and ReadPixelFormat
        // run only once a camera has been identified.
        m_PixelFormat.MaxWidth() = 32768;
        m_PixelFormat.MaxHeight() = 32768;
        // The three results are kept apart and tested later, so one failure does not stop the
        // other events from being made. Joining the calls with && would skip the remaining ones.
        const bool captureEventMade = m_Acquisition.CreateCaptureEvent();
        const bool capEndMade = m_Grab.CreateCapEndEvent();
        const bool checkEndMade = m_Link.CreateCheckEndEvent();
        // 8.
        m_OpenInfo = openInfo;
        // The members receive the creation record only here. The connection needed its packet size
        // earlier, in the initialiser list, when m_OpenParam was still empty; that is why it is
        // read from the argument there.
        m_OpenParam = openParam;
        if (!captureEventMade || !capEndMade || !checkEndMade) {
            // Without its events no thread could be ended nor a capture
            // handed over: the device is not usable.
            usable = 0;
        } else {
            // 9.
            Log("\n ======= Now Come to Connect GEV Device =======\n");
            // Zero means connected. After any other result, identification and the settings steps
            // are skipped, since they need a live connection.
            if (m_Connection.ConnectDevice() != 0) {
                usable = 0;
            } else {
                // 10.
                Log("Open Device OK");
                // A nonzero result undoes the connection just made: the device is closed at once,
                // while the object lives on and reports 0 through status.
                if (m_HeadLink.IdentifyCamera() != 0) {
                    Log("\nNot Support\n");
                    m_Connection.CloseDevice();
                    usable = 0;
                } else {
                    // 11.
                    m_PixelFormat.ReadBitMode();
                    // Takes the camera type as its key, so it has to wait for IdentifyCamera.
                    m_Settings.LoadCameraSettings(m_HeadLink.CameraType());
                    // Tested after the bit mode was read and the settings were loaded, so it sees
                    // what those steps left in the mode. Only -1 skips SetColorMode; 0 and every
                    // other value call it.
                    if (m_PixelFormat.BayerRGBMode() != -1) m_Maps.SetColorMode();
                    // 12.
                    m_PixelFormat.ReadPixelFormat();
                }
            }
        }
    } catch (...) {
        // Nothing may leave the constructor with threads running or the sink
        // registered; the device close is harmless on a half-made connection.
        usable = 0;
        // The close may throw as well. If an exception left the constructor, ~CZYNGEV would never
        // run and its release calls for the buffers and events made above would be missed, so the
        // second failure is swallowed.
        try {
            m_Connection.CloseDevice();
        } catch (...) {
        }
    }
    // 13.
    Log("\n----------------CZYNGEV() Start----------------\n");
    // A null pointer is accepted; the caller then gets no report of the outcome from here.
    if (status != nullptr) *status = usable;
}

// The flag is set before the work, so a second call returns at once even if the first one threw
// out of CloseDevice. When ZYN_UnLoad has already made the call on a worker thread, the
// destructor's own call passes straight through and the releases follow. The flag is a plain bool:
// the two calls must come one after the other, not overlap.
void CZYNGEV::BeginDestruction() {
    if (m_bDestructionBegun) return;
    m_bDestructionBegun = true;
    Log("\n------Close Device Start------\n");
    // Only the value 1 leads to the close; with any other the call goes straight on to the pause.
    if (m_StreamSetup.Connected() == 1) m_Connection.CloseDevice();
    // The pause has a fixed length and checks nothing; it is no substitute for waiting on a
    // thread.
    zyn::platform::Sleep(100);
}

// The connection goes first because closing it ends the worker threads, which may still be using
// the buffers and events released after it. A destructor is noexcept by default, so an exception
// that got out would end the process. The catch prevents that, but the steps after the throwing
// one are then not done.
CZYNGEV::~CZYNGEV() {
    try {
        BeginDestruction();
        m_Acquisition.ReleaseSequenceBuffer();
        m_Colour.ReleaseBuffers();
        m_Acquisition.ReleaseCaptureBuffer();
        zyn::platform::Sleep(100);
        // These are the three events the constructor made. Ending a thread relies on its event, so
        // none of them may be closed while a worker thread still runs.
        m_Grab.CloseCapEndEvent();
        m_Link.CloseCheckEndEvent();
        m_Acquisition.CloseCaptureEvent();
        // Each window is shut only if it exists, so a device that never opened one makes no call
        // here.
        if (m_Display.GenBrowserWindow() != nullptr) m_Display.ShutGenWindow();
        if (m_Display.TerminalWindow() != nullptr) m_Display.ShutTerminalWindow();
        Log("\n----------------Close Device End----------------\n");
        Log("\n----------------~CZYNGEV()----------------\n");
    } catch (...) {
        // The members are destroyed in any case.
    }
}

int32_t ZYN_CALL CZYNGEV::GetCameraType() { return m_HeadLink.CameraType(); }

// ---- parameter slots ----

int32_t ZYN_CALL CZYNGEV::SetParameter(uint32_t id, uint32_t value) {
    return m_Parameters.SetParameter(id, value);
}
// The id and the pointer go on as they come: unknown ids and null pointers are left to
// ParameterDispatch, and its result is returned unchanged. The other forwarding slots add no
// checks either.
int32_t ZYN_CALL CZYNGEV::GetParameter(uint32_t id, uint32_t* value) {
    return m_Parameters.GetParameter(id, value);
}
// The arguments belong to the slot's signature only. They are dropped, so the toggle does not
// depend on what the host passes.
int32_t ZYN_CALL CZYNGEV::ToggleParameter36(uint32_t, uint32_t) {
    return m_Parameters.ToggleParameter36();
}
int32_t ZYN_CALL CZYNGEV::ToggleParameter35(uint32_t, uint32_t) {
    return m_Parameters.ToggleParameter35();
}

// ---- no-operation slots: they ignore their arguments and touch nothing ----

int32_t ZYN_CALL CZYNGEV::Reserved11(uint32_t) { return 0; }

int32_t ZYN_CALL CZYNGEV::Reserved15(uint32_t) { return 0; }

int32_t ZYN_CALL CZYNGEV::Reserved20() { return 0; }

int32_t ZYN_CALL CZYNGEV::Reserved21() { return 0; }

int32_t ZYN_CALL CZYNGEV::Reserved22() { return 0; }

int32_t ZYN_CALL CZYNGEV::Reserved23(uint32_t, uint32_t) { return 0; }

int32_t ZYN_CALL CZYNGEV::Reserved24(uint32_t) { return 0; }

int32_t ZYN_CALL CZYNGEV::Reserved26() { return 0; }

int32_t ZYN_CALL CZYNGEV::Reserved27(uint32_t) { return 0; }

int32_t ZYN_CALL CZYNGEV::Reserved28(uint32_t) { return 0; }

int32_t ZYN_CALL CZYNGEV::Reserved48(uint32_t) { return 0; }

int32_t ZYN_CALL CZYNGEV::Reserved49(uint32_t) { return 0; }

int32_t ZYN_CALL CZYNGEV::Reserved59(uint32_t, uint32_t, uint32_t) { return 0; }

int32_t ZYN_CALL CZYNGEV::Reserved60(uint32_t, uint32_t, uint32_t) { return 0; }

int32_t ZYN_CALL CZYNGEV::Reserved61(uint32_t, uint32_t) { return 0; }

int32_t ZYN_CALL CZYNGEV::Reserved62(uint32_t, uint32_t) { return 0; }

int32_t ZYN_CALL CZYNGEV::Reserved63(uint32_t, uint32_t) { return 0; }

int32_t ZYN_CALL CZYNGEV::Reserved64(uint32_t, uint32_t) { return 0; }

int32_t ZYN_CALL CZYNGEV::Reserved65(uint32_t, uint32_t, uint32_t) { return 0; }

int32_t ZYN_CALL CZYNGEV::Reserved66(uint32_t, uint32_t, uint32_t) { return 0; }

int32_t ZYN_CALL CZYNGEV::Reserved70(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {
    return 0;
}

// ---- display slots ----

int32_t ZYN_CALL CZYNGEV::MoveDisplay(int32_t x, int32_t y) { return m_Display.MoveDisplay(x, y); }
int32_t ZYN_CALL CZYNGEV::SetDisplaySize(int32_t width, int32_t height) {
    return m_Display.SetDisplaySize(width, height);
}
int32_t ZYN_CALL CZYNGEV::ShowDisplay() { return m_Display.ShowDisplay(); }
int32_t ZYN_CALL CZYNGEV::CloseDisplay() { return m_Display.CloseDisplay(); }
int32_t ZYN_CALL CZYNGEV::SetDisplayPosition(int32_t x, int32_t y) {
    return m_Display.SetDisplayPosition(x, y);
}
int32_t ZYN_CALL CZYNGEV::SetDisplayBackColor(int32_t red, int32_t green, int32_t blue) {
    return m_Display.SetDisplayBackColor(red, green, blue);
}
int32_t ZYN_CALL CZYNGEV::GetDisplayBackColor(uint8_t* red, uint8_t* green, uint8_t* blue) {
    return m_Display.GetDisplayBackColor(red, green, blue);
}
int32_t ZYN_CALL CZYNGEV::SetDisplayTitle(const char* title) {
    return m_Display.SetDisplayTitle(title);
}
int32_t ZYN_CALL CZYNGEV::OpenSubDisplay(int32_t index, int32_t left, int32_t top, int32_t right,
                                         int32_t bottom, void* parent, int32_t mode) {
    return m_Display.OpenSubDisplay(index, left, top, right, bottom, parent, mode);
}
// The caller gives only the size; the pixel format is the device's current one at the moment of
// the call. Pixels kept from before a format change would be taken as being in the new format.
int32_t ZYN_CALL CZYNGEV::ShowSubDisplayImage(int32_t index, uint8_t* pixels, int32_t width,
                                              int32_t height) {
    return m_Display.ShowSubDisplayImage(index, pixels, width, height,
                                         m_PixelFormat.CurPixelFormat());
}
int32_t ZYN_CALL CZYNGEV::CloseSubDisplay(int32_t index) {
    return m_Display.CloseSubDisplay(index);
}

// ---- colour slots ----

int32_t ZYN_CALL CZYNGEV::SetLookupTable(uint8_t* table, int32_t mode) {
    return m_Colour.SetLookupTable(table, mode);
}
int32_t ZYN_CALL CZYNGEV::SetGamma(float gamma, int32_t enable) {
    return m_Colour.SetGamma(gamma, enable);
}
int32_t ZYN_CALL CZYNGEV::GetGamma(float* gamma, int32_t* enable) {
    return m_Colour.GetGamma(gamma, enable);
}
int32_t ZYN_CALL CZYNGEV::GetGainTables(uint8_t* red, uint8_t* green, uint8_t* blue) {
    return m_Colour.GetGainTables(red, green, blue);
}
// None of the five arguments reaches the colour area; the call is a bare request.
int32_t ZYN_CALL CZYNGEV::RequestWhiteBalance(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {
    return m_Colour.RequestWhiteBalance();
}
int32_t ZYN_CALL CZYNGEV::ConvertImage(FrameInfo* source, FrameInfo* destination,
                                       int32_t bayerQuality) {
    return m_Colour.ConvertImage(source, destination, bayerQuality);
}

// ---- logging ----

void CZYNGEV::FormatText(char* buffer, const char* format, ...) {
    // The list is started and ended in this same function, as the language requires, and the
    // callee in between uses it up. Formatting the same arguments twice would need a va_copy made
    // before the call.
    va_list args;
    va_start(args, format);
    zyn::DeviceLog::FormatTextV(buffer, format, args);
    va_end(args);
}

// Static like FormatText, so it works where no device exists, but it also bypasses m_Log and the
// debug setting given to it.
void CZYNGEV::DebugPrint(const char* format, ...) {
    va_list args;
    va_start(args, format);
    zyn::DeviceLog::DebugPrintV(format, args);
    va_end(args);
}

// Needs nothing but m_Log, the first member built, which is why the constructor can use it before
// a camera is connected.
void CZYNGEV::LogF(const char* format, ...) const {
    va_list args;
    va_start(args, format);
    m_Log.LogV(format, args);
    va_end(args);
}

// ---- acquisition and capture ----

int32_t ZYN_CALL CZYNGEV::StartCapture() { return m_Acquisition.StartCapture(); }
int32_t ZYN_CALL CZYNGEV::StopCapture() { return m_Acquisition.StopCapture(); }
int32_t ZYN_CALL CZYNGEV::SetSingleFrameRecordingMode() {
    return m_Acquisition.SetSingleFrameRecordingMode();
}
int32_t ZYN_CALL CZYNGEV::SetContinuousMode() { return m_Acquisition.SetContinuousMode(); }
// The argument is ignored; each value sets the mode in the same way.
int32_t ZYN_CALL CZYNGEV::SetSingleFrameReadoutMode(int32_t) {
    return m_Acquisition.SetSingleFrameReadoutMode();
}
int32_t ZYN_CALL CZYNGEV::CaptureFrame(FrameInfo* frame) {
    return m_Acquisition.CaptureFrame(frame);
}
// Only the frame and the timeout are used; the second and fourth arguments have no effect.
int32_t ZYN_CALL CZYNGEV::CaptureSingleFrame(FrameInfo* frame, int32_t, uint32_t timeoutMs,
                                             int32_t) {
    return m_Acquisition.CaptureSingleFrame(frame, timeoutMs);
}
// The first argument is dropped, so the rest move up one place. bufferSize and frameCount have the
// same type, and swapping them here would still compile.
int32_t ZYN_CALL CZYNGEV::CaptureSequence(uint32_t, uint32_t bufferSize, uint32_t frameCount,
                                          FrameInfo* frame) {
    return m_Acquisition.CaptureSequence(bufferSize, frameCount, frame);
}
int32_t ZYN_CALL CZYNGEV::GetStreamStatistics(StreamStatistics* statistics) {
    return m_Acquisition.GetStreamStatistics(statistics);
}
int32_t ZYN_CALL CZYNGEV::GetBadImageCount() { return m_Acquisition.GetBadImageCount(); }

// ---- the grab thread ----

int32_t ZYN_CALL CZYNGEV::SetFrameCallback(FrameCallback callback, void* context) {
    return m_Grab.SetFrameCallback(callback, context);
}

// ---- link supervision ----

int32_t ZYN_CALL CZYNGEV::SetGpioCallback(GpioCallback callback, void* context) {
    return m_Link.SetGpioCallback(callback, context);
}
int32_t ZYN_CALL CZYNGEV::SetDeviceLostCallback(DeviceLostCallback callback, void* context) {
    return m_Link.SetDeviceLostCallback(callback, context);
}

// ---- serial pass-through, PLC, timers and counters ----

int32_t ZYN_CALL CZYNGEV::SerialWrite(uint8_t* port, uint8_t* data, uint32_t count) {
    return m_Serial.SerialWrite(port, data, count);
}
int32_t ZYN_CALL CZYNGEV::SerialRead(uint8_t* port, uint8_t* buffer, uint32_t count) {
    return m_Serial.SerialRead(port, buffer, count);
}
int32_t ZYN_CALL CZYNGEV::SerialWriteRead(uint8_t* port, uint8_t* sendData, uint32_t sendCount,
                                          uint8_t* receiveBuffer, uint32_t* receiveCount) {
    return m_Serial.SerialWriteRead(port, sendData, sendCount, receiveBuffer, receiveCount);
}
// Only the port number takes part. The four values after it are dropped, so changing them changes
// nothing.
int32_t ZYN_CALL CZYNGEV::OpenSerialPort(int32_t port, int32_t, int32_t, int32_t, int32_t) {
    return m_Serial.OpenSerialPort(port);
}
int32_t ZYN_CALL CZYNGEV::CloseSerialPort() { return m_Serial.CloseSerialPort(); }
int32_t ZYN_CALL CZYNGEV::SetPlcInputs(uint8_t* values) { return m_Plc.SetPlcInputs(values); }
int32_t ZYN_CALL CZYNGEV::GetPlcInputs(uint8_t* values) { return m_Plc.GetPlcInputs(values); }
int32_t ZYN_CALL CZYNGEV::SetPlcOutputs(const char* table) { return m_Plc.SetPlcOutputs(table); }
int32_t ZYN_CALL CZYNGEV::GetPlcOutputs(char* table) { return m_Plc.GetPlcOutputs(table); }
int32_t ZYN_CALL CZYNGEV::SetPlcCtrl(int32_t index, int32_t value) {
    return m_Plc.SetPlcCtrl(index, value);
}
// Unlike the reserved arguments of the capture slots, this reserved pointer is passed on to the
// area.
int32_t ZYN_CALL CZYNGEV::GetPlcCtrl(int32_t* mask, int32_t* reserved) {
    return m_Plc.GetPlcCtrl(mask, reserved);
}
int32_t ZYN_CALL CZYNGEV::SetCounter(int32_t index, CounterConfig* config) {
    return m_TimersCounters.SetCounter(index, config);
}
int32_t ZYN_CALL CZYNGEV::GetCounter(int32_t index, CounterConfig* config) {
    return m_TimersCounters.GetCounter(index, config);
}
int32_t ZYN_CALL CZYNGEV::SetTimer(int32_t index, TimerConfig* config) {
    return m_TimersCounters.SetTimer(index, config);
}
// Timers and counters share one area object but use different structures; the index is not
// range-checked on the way there.
int32_t ZYN_CALL CZYNGEV::GetTimer(int32_t index, TimerConfig* config) {
    return m_TimersCounters.GetTimer(index, config);
}
