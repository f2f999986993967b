// Camera SDK: basic types. Results, strings, pixel types, export macro.
#pragma once

#include <cstdint>
#include <string>

#if defined(_WIN32)
#if defined(ZYNSDK_BUILDING)
#define ZYNSDK_API __declspec(dllexport)
#else
#define ZYNSDK_API __declspec(dllimport)
#endif
#else
#define ZYNSDK_API __attribute__((visibility("default")))
#endif

// Result of every SDK operation. Code 0 is success. The other codes are the
// SDK's own; they are chosen away from the small numbers the driver returns to
// its host (4, 18, 26, 30, 102, 16385, ...) so that a passed-through SDK code
// is never mistaken for a driver code. GetCodeString gives the code's name.
class ZYNSDK_API PvResult {
  public:
    enum Code : uint32_t {
        OK = 0,
        GENERIC_ERROR = 1001,        // unspecified failure
        NOT_INITIALIZED = 1002,      // object not set up (e.g. port or stream not open)
        NOT_CONNECTED = 1003,        // no connection, or the link is down
        TIMEOUT = 1004,              // nothing arrived in time
        INVALID_PARAMETER = 1005,    // an argument is null, empty or malformed
        NOT_FOUND = 1006,            // no device, feature or entry of that name/address
        NOT_SUPPORTED = 1007,        // the device or transport cannot do this
        BUFFER_TOO_SMALL = 1008,     // the data did not fit the buffer given
        ABORTED = 1009,              // the wait was aborted (stop, close, abort)
        STATE_ERROR = 1010,          // wrong state (already open, not started, ...)
        OUT_OF_RANGE = 1011,         // value outside the feature's range or not an entry
        NOT_ENOUGH_MEMORY = 1012,    // allocation failed
        CANNOT_OPEN = 1013,          // the port, stream or file could not be opened
        NETWORK_ERROR = 1014,        // transport-level failure
        ACCESS_DENIED = 1015,        // the device refused control or the write
        INVALID_DATA_FORMAT = 1016,  // pixel types the operation cannot handle
        MISSING_PACKETS = 1017,      // operation result of an incomplete frame
        WRITE_PROTECTED = 1018,      // feature is not writable
    };

    PvResult();               // OK
    PvResult(uint32_t code);  // NOLINT(google-explicit-constructor): built from a code
    bool IsOK() const { return code_ == OK; }
    bool IsFailure() const { return code_ != OK; }
    uint32_t GetCode() const { return code_; }
    // Name of the code ("OK", "TIMEOUT", ...; "UNKNOWN" for other values).
    const char* GetCodeString() const;
    bool operator==(const PvResult& other) const { return code_ == other.code_; }
    bool operator==(Code code) const { return code_ == static_cast<uint32_t>(code); }

  private:
    uint32_t code_;
};

// A string owned by the SDK, built from text.
class ZYNSDK_API PvString {
  public:
    PvString();
    PvString(const char* text);         // NOLINT: built from text; null gives ""
    PvString(const std::string& text);  // NOLINT
    PvString(const PvString&);
    PvString& operator=(const PvString&);
    ~PvString();
    const char* GetAscii() const;
    uint32_t GetLength() const;
    bool operator==(const char* text) const;
    bool operator!=(const char* text) const { return !(*this == text); }
    bool operator==(const PvString& other) const;
    std::string str() const;

  private:
    std::string* text_;  // kept behind a pointer: the class layout stays stable
};

// GigE Vision pixel type codes: bits 16..23 carry the bits per pixel.
using PvPixelType = uint32_t;
namespace PvPixelTypes {
inline constexpr PvPixelType Undefined = 0;
inline constexpr PvPixelType Mono8 = 0x01080001;
inline constexpr PvPixelType Mono10 = 0x01100003;
inline constexpr PvPixelType Mono12 = 0x01100005;
inline constexpr PvPixelType Mono16 = 0x01100007;
inline constexpr PvPixelType BayerGR8 = 0x01080008;
inline constexpr PvPixelType BayerRG8 = 0x01080009;
inline constexpr PvPixelType BayerGB8 = 0x0108000A;
inline constexpr PvPixelType BayerBG8 = 0x0108000B;
inline constexpr PvPixelType BayerGR10 = 0x0110000C;
inline constexpr PvPixelType BayerRG10 = 0x0110000D;
inline constexpr PvPixelType BayerGB10 = 0x0110000E;
inline constexpr PvPixelType BayerBG10 = 0x0110000F;
inline constexpr PvPixelType BayerGR12 = 0x01100010;
inline constexpr PvPixelType BayerRG12 = 0x01100011;
inline constexpr PvPixelType BayerGB12 = 0x01100012;
inline constexpr PvPixelType BayerBG12 = 0x01100013;
inline constexpr PvPixelType RGB8Packed = 0x02180014;
inline constexpr PvPixelType BGR8Packed = 0x02180015;
// The SDK's own colour types for display and conversion output. Byte order in
// memory, per pixel: RGB16 (16 bits, little-endian word, R in bits 11..15,
// G in 5..10, B in 0..4); RGB24 = B, G, R; RGB32 = B, G, R, 0xFF.
inline constexpr PvPixelType RGB16 = 0x02108000;
inline constexpr PvPixelType RGB24 = 0x02188004;
inline constexpr PvPixelType RGB32 = 0x02208001;
}  // namespace PvPixelTypes

// Bits per pixel of a pixel type (bits 16..23 of the code).
inline constexpr uint32_t PvGetPixelBitCount(PvPixelType type) { return (type >> 16) & 0xFF; }
// The GigE Vision name of a pixel type ("Mono8", "BayerRG12", ...), or "" if unknown.
ZYNSDK_API const char* PvPixelTypeName(PvPixelType type);
// The pixel type of a name, or Undefined.
ZYNSDK_API PvPixelType PvPixelTypeFromName(const char* name);
