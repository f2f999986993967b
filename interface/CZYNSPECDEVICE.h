// The host's interface to one device: 71 operations at fixed positions. The
// host calls them by position, so the order below is binding, including the
// slots that do nothing. Every slot is a uniquely named pure virtual that
// returns a 32-bit int (no overloads, no struct returned by value, no virtual
// destructor), so the table layout is the one a host compiled by another
// compiler expects.
#pragma once

#include <cstdint>

#include "ZYN_Types.h"

// The number before each slot is its index in the virtual table, counted from 0, and follows
// purely from the order of declaration. A virtual inserted before slot 12 would make a host that
// asks for GetStreamStatistics reach the new function instead, and would shift each slot after it
// too. Removing an unused Reserved slot does the same in the other direction. The parameter lists
// and ZYN_CALL are equally binding, since the host passes its arguments by its own copy of them.
// With no virtual destructor, deleting an object through this type is undefined; the pointer goes
// to ZYN_UnLoad instead.
class CZYNSPECDEVICE {
  public:
    /* 0 */ virtual int32_t ZYN_CALL GetCameraType() = 0;
    /* 1 */ virtual int32_t ZYN_CALL StartCapture() = 0;
    /* 2 */ virtual int32_t ZYN_CALL StopCapture() = 0;
    /* 3 */ virtual int32_t ZYN_CALL SetParameter(uint32_t id, uint32_t value) = 0;
    /* 4 */ virtual int32_t ZYN_CALL GetParameter(uint32_t id, uint32_t* value) = 0;
    /* 5 */ virtual int32_t ZYN_CALL CaptureSequence(uint32_t reserved, uint32_t bufferSize,
                                                     uint32_t frameCount, FrameInfo* frame) = 0;
    /* 6 */ virtual int32_t ZYN_CALL SetSingleFrameRecordingMode() = 0;
    /* 7 */ virtual int32_t ZYN_CALL SetContinuousMode() = 0;
    /* 8 */ virtual int32_t ZYN_CALL SetSingleFrameReadoutMode(int32_t reserved) = 0;
    /* 9 */ virtual int32_t ZYN_CALL CaptureFrame(FrameInfo* frame) = 0;
    /* 10 */ virtual int32_t ZYN_CALL CaptureSingleFrame(FrameInfo* frame, int32_t reserved1,
                                                         uint32_t timeoutMs, int32_t reserved2) = 0;
    /* 11 */ virtual int32_t ZYN_CALL Reserved11(uint32_t a) = 0;
    /* 12 */ virtual int32_t ZYN_CALL GetStreamStatistics(StreamStatistics* statistics) = 0;
    /* 13 */ virtual int32_t ZYN_CALL GetBadImageCount() = 0;
    /* 14 */ virtual int32_t ZYN_CALL SetFrameCallback(FrameCallback callback, void* context) = 0;
    /* 15 */ virtual int32_t ZYN_CALL Reserved15(uint32_t a) = 0;
    /* 16 */ virtual int32_t ZYN_CALL MoveDisplay(int32_t x, int32_t y) = 0;
    /* 17 */ virtual int32_t ZYN_CALL SetDisplaySize(int32_t width, int32_t height) = 0;
    /* 18 */ virtual int32_t ZYN_CALL ShowDisplay() = 0;
    /* 19 */ virtual int32_t ZYN_CALL CloseDisplay() = 0;
    /* 20 */ virtual int32_t ZYN_CALL Reserved20() = 0;
    /* 21 */ virtual int32_t ZYN_CALL Reserved21() = 0;
    /* 22 */ virtual int32_t ZYN_CALL Reserved22() = 0;
    /* 23 */ virtual int32_t ZYN_CALL Reserved23(uint32_t a, uint32_t b) = 0;
    /* 24 */ virtual int32_t ZYN_CALL Reserved24(uint32_t a) = 0;
    /* 25 */ virtual int32_t ZYN_CALL SetDisplayPosition(int32_t x, int32_t y) = 0;
    /* 26 */ virtual int32_t ZYN_CALL Reserved26() = 0;
    /* 27 */ virtual int32_t ZYN_CALL Reserved27(uint32_t a) = 0;
    /* 28 */ virtual int32_t ZYN_CALL Reserved28(uint32_t a) = 0;
    /* 29 */ virtual int32_t ZYN_CALL SetDisplayBackColor(int32_t red, int32_t green,
                                                          int32_t blue) = 0;
    /* 30 */ virtual int32_t ZYN_CALL GetDisplayBackColor(uint8_t* red, uint8_t* green,
                                                          uint8_t* blue) = 0;
    /* 31 */ virtual int32_t ZYN_CALL SetDisplayTitle(const char* title) = 0;
    // Slots 32 to 34 carry at most ZYN_SERIAL_MAX_TRANSFER (4096) bytes per
    // transfer. SerialWriteRead: *receiveCount is the bytes wanted (0: whatever
    // has arrived, at most ZYN_SERIAL_MAX_TRANSFER, so receiveBuffer must then
    // hold that many) and receives the bytes read.
    /* 32 */ virtual int32_t ZYN_CALL SerialWrite(uint8_t* port, uint8_t* data, uint32_t count) = 0;
    /* 33 */ virtual int32_t ZYN_CALL SerialRead(uint8_t* port, uint8_t* buffer,
                                                 uint32_t count) = 0;
    /* 34 */ virtual int32_t ZYN_CALL SerialWriteRead(uint8_t* port, uint8_t* sendData,
                                                      uint32_t sendCount, uint8_t* receiveBuffer,
                                                      uint32_t* receiveCount) = 0;
    /* 35 */ virtual int32_t ZYN_CALL OpenSerialPort(int32_t port, int32_t reserved1,
                                                     int32_t reserved2, int32_t reserved3,
                                                     int32_t reserved4) = 0;
    /* 36 */ virtual int32_t ZYN_CALL CloseSerialPort() = 0;
    /* 37 */ virtual int32_t ZYN_CALL SetPlcInputs(uint8_t* values) = 0;
    /* 38 */ virtual int32_t ZYN_CALL GetPlcInputs(uint8_t* values) = 0;
    /* 39 */ virtual int32_t ZYN_CALL SetPlcOutputs(const char* table) = 0;
    /* 40 */ virtual int32_t ZYN_CALL GetPlcOutputs(char* table) = 0;
    /* 41 */ virtual int32_t ZYN_CALL SetCounter(int32_t index, CounterConfig* config) = 0;
    /* 42 */ virtual int32_t ZYN_CALL GetCounter(int32_t index, CounterConfig* config) = 0;
    /* 43 */ virtual int32_t ZYN_CALL SetGpioCallback(GpioCallback callback, void* context) = 0;
    /* 44 */ virtual int32_t ZYN_CALL SetPlcCtrl(int32_t index, int32_t value) = 0;
    /* 45 */ virtual int32_t ZYN_CALL GetPlcCtrl(int32_t* mask, int32_t* reserved) = 0;
    /* 46 */ virtual int32_t ZYN_CALL SetTimer(int32_t index, TimerConfig* config) = 0;
    /* 47 */ virtual int32_t ZYN_CALL GetTimer(int32_t index, TimerConfig* config) = 0;
    /* 48 */ virtual int32_t ZYN_CALL Reserved48(uint32_t a) = 0;
    /* 49 */ virtual int32_t ZYN_CALL Reserved49(uint32_t a) = 0;
    /* 50 */ virtual int32_t ZYN_CALL SetDeviceLostCallback(DeviceLostCallback callback,
                                                            void* context) = 0;
    /* 51 */ virtual int32_t ZYN_CALL SetLookupTable(uint8_t* table, int32_t mode) = 0;
    /* 52 */ virtual int32_t ZYN_CALL SetGamma(float gamma, int32_t enable) = 0;
    /* 53 */ virtual int32_t ZYN_CALL GetGamma(float* gamma, int32_t* enable) = 0;
    /* 54 */ virtual int32_t ZYN_CALL GetGainTables(uint8_t* red, uint8_t* green,
                                                    uint8_t* blue) = 0;
    /* 55 */ virtual int32_t ZYN_CALL RequestWhiteBalance(uint32_t a, uint32_t b, uint32_t c,
                                                          uint32_t d, uint32_t e) = 0;
    /* 56 */ virtual int32_t ZYN_CALL ToggleParameter36(uint32_t a, uint32_t b) = 0;
    /* 57 */ virtual int32_t ZYN_CALL ToggleParameter35(uint32_t a, uint32_t b) = 0;
    /* 58 */ virtual int32_t ZYN_CALL ConvertImage(FrameInfo* source, FrameInfo* destination,
                                                   int32_t bayerQuality) = 0;
    /* 59 */ virtual int32_t ZYN_CALL Reserved59(uint32_t a, uint32_t b, uint32_t c) = 0;
    /* 60 */ virtual int32_t ZYN_CALL Reserved60(uint32_t a, uint32_t b, uint32_t c) = 0;
    /* 61 */ virtual int32_t ZYN_CALL Reserved61(uint32_t a, uint32_t b) = 0;
    /* 62 */ virtual int32_t ZYN_CALL Reserved62(uint32_t a, uint32_t b) = 0;
    /* 63 */ virtual int32_t ZYN_CALL Reserved63(uint32_t a, uint32_t b) = 0;
    /* 64 */ virtual int32_t ZYN_CALL Reserved64(uint32_t a, uint32_t b) = 0;
    /* 65 */ virtual int32_t ZYN_CALL Reserved65(uint32_t a, uint32_t b, uint32_t c) = 0;
    /* 66 */ virtual int32_t ZYN_CALL Reserved66(uint32_t a, uint32_t b, uint32_t c) = 0;
    /* 67 */ virtual int32_t ZYN_CALL OpenSubDisplay(int32_t index, int32_t left, int32_t top,
                                                     int32_t right, int32_t bottom, void* parent,
                                                     int32_t mode) = 0;
    // Width and height 1 to ZYN_DISPLAY_MAX_SIDE (16384); pixels holds one
    // image of that size.
    /* 68 */ virtual int32_t ZYN_CALL ShowSubDisplayImage(int32_t index, uint8_t* pixels,
                                                          int32_t width, int32_t height) = 0;
    /* 69 */ virtual int32_t ZYN_CALL CloseSubDisplay(int32_t index) = 0;
    /* 70 */ virtual int32_t ZYN_CALL Reserved70(uint32_t a, uint32_t b, uint32_t c, uint32_t d,
                                                 uint32_t e, uint32_t f) = 0;
};

// The last index plus one: slots 0 to 70 make 71, so a loop over the table runs while the index is
// below this value, and position 71 already lies past the end. With 8-byte pointers the slots take
// 71 * 8 = 568 bytes, with 4-byte pointers 284. Nothing ties the number to the class above, so the
// compiler does not notice when the two disagree: whoever adds a slot changes both. A virtual
// added after slot 70 leaves the existing positions as they are, while one added anywhere else
// moves those behind it.
inline constexpr int kZynInterfaceSlots = 71;

// The two exports of the plug-in (C linkage, undecorated).
extern "C" {
// Gives the host the interface pointer through which it reaches the slots. The debug argument is
// the flag DeviceLog tests before it writes. Both structs travel by value, so assignments to them
// in here do not reach the host's copies, and their size and member layout are part of the binary
// contract as much as the slot order is. C linkage leaves the parameter types out of the exported
// name: a host built with a different parameter list still finds the function and goes wrong only
// when it calls it. Unlike the slots, the exports carry no ZYN_CALL and use the compiler's default
// convention.
CZYNSPECDEVICE* ZYN_Load(int debug, int cameraIndex, CameraOpenInfo openInfo,
                         CameraOpenParam openParam);
// Takes the interface pointer back on the plug-in's side of the boundary. A host built by another
// compiler may use another heap and runtime, so it cannot release an object made here with its own
// delete, quite apart from the missing virtual destructor. The pointer is passed by value: the
// host's variable still holds the old address after the call, and the host has to clear it itself
// and make no further slot calls through it. Any change to this signature has to be made in the
// host as well, as C linkage does not reveal a mismatch at link time.
void ZYN_UnLoad(CZYNSPECDEVICE* device);
}
