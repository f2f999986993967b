// Records and callback types shared by the host and the driver.
#pragma once

#include <cstddef>
#include <cstdint>

// Calling convention of the interface slots and host callbacks (empty on
// Linux; the Windows build sets it to the host compiler's convention).
#ifndef ZYN_CALL
#define ZYN_CALL
#endif

// The host's record of one frame.
struct FrameInfo {
    uint32_t BlockId;       // GigE Vision block ID (16 bits, zero-extended); 0 where none
    uint32_t Size;          // image size in bytes; on input to CaptureFrame the host capacity
    uint32_t Width;         // pixels
    uint32_t Height;        // lines
    uint32_t BitsPerPixel;  // bits per pixel of the frame
    uint8_t* Data;          // first pixel byte; on input to CaptureFrame the host buffer or null
};
static_assert(offsetof(FrameInfo, Data) == 20 || sizeof(void*) == 8);
static_assert(sizeof(FrameInfo) == (sizeof(void*) == 4 ? 24 : 32));

// Creation record: a sequence of 255-byte text fields. The device reads four
// of them and keeps a copy of the whole record.
struct CameraOpenInfo {
    static constexpr size_t kFieldSize = 255;
    static constexpr size_t kCameraIpOffset = 255;
    static constexpr size_t kCameraMacOffset = 510;
    static constexpr size_t kAdapterMacOffset = 2550;
    static constexpr size_t kAdapterIpOffset = 2805;
    char Bytes[3580];
};
static_assert(sizeof(CameraOpenInfo) == 3580);

// Creation record: nine 32-bit little-endian words; the word at offset 8 is
// the stream packet size.
struct CameraOpenParam {
    int32_t Words[9];
};
static_assert(sizeof(CameraOpenParam) == 36);
inline constexpr size_t kOpenParamPacketSizeWord = 2;  // offset 8

#pragma pack(push, 4)
struct StreamStatistics {
    double StreamRateA;   // stream feature "AcquisitionRateAverage"
    double StreamRateB;   // same value
    double FrameRateA;    // the driver's own frame rate
    double FrameRateB;    // same value
    int32_t ImagesCount;  // low 32 bits of stream feature "ImagesCount"
};
#pragma pack(pop)
static_assert(sizeof(StreamStatistics) == 36);

struct CounterConfig {
    uint8_t EventSource;           // "CounterEventSource" entry value
    uint8_t DecrementEventSource;  // "CounterDecrementEventSource"
    uint8_t ResetActivation;       // "CounterResetActivation"
    uint8_t ResetSource;           // "CounterResetSource"
    uint32_t Duration;             // "CounterDuration"
};
static_assert(sizeof(CounterConfig) == 8);

struct TimerConfig {
    uint32_t DurationRaw;        // "TimerDurationRaw"
    uint32_t DelayRaw;           // "TimerDelayRaw"
    uint32_t GranularityFactor;  // "TimerGranularityFactor"
    int32_t TriggerSource;       // host code on set, entry value on get
    int32_t TriggerActivation;   // host code on set, entry value on get
};
static_assert(sizeof(TimerConfig) == 20);

// Host callbacks: camera index first, host context last; results ignored.
using FrameCallback = void(ZYN_CALL*)(uint32_t cameraIndex, FrameInfo frame, void* context);
using DeviceLostCallback = void(ZYN_CALL*)(uint32_t cameraIndex, int lost, void* context);
using GpioCallback = void(ZYN_CALL*)(uint32_t cameraIndex, uint32_t blockId, uint32_t timestamp,
                                     void* context);

// Result codes of the interface.
enum ZynResult : int32_t {
    ZYN_OK = 0,
    ZYN_BUFFER_TOO_SMALL = 4,
    ZYN_INVALID_ARGUMENT = 18,
    ZYN_NOT_SUPPORTED = 26,
    ZYN_NO_FRAME = 30,
    ZYN_NOT_READY = 102,  // not connected, lost, or acquisition in the wrong state
    ZYN_NO_FEATURE = 16385,
};

// Bytes one serial transfer carries at most (SerialWrite, SerialRead and
// SerialWriteRead, slots 32 to 34): a larger byte count, send count or
// receive count gives ZYN_INVALID_ARGUMENT with nothing sent or read.
// SerialWriteRead with a receive count of 0 reads whatever has arrived, but
// never more than this: its receive buffer must hold ZYN_SERIAL_MAX_TRANSFER
// bytes.
inline constexpr uint32_t ZYN_SERIAL_MAX_TRANSFER = 4096;

// Largest width and height, in pixels, ShowSubDisplayImage (slot 68) shows:
// a larger (or a negative or zero) size gives ZYN_INVALID_ARGUMENT.
inline constexpr int32_t ZYN_DISPLAY_MAX_SIDE = 16384;
