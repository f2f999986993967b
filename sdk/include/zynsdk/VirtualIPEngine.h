// The virtual IP engine: a simulated GigE Vision IP engine with its sensor
// head, reachable through PvDevice::Connect by its MAC text and through
// PvStream::Open by its IP text, like a camera on the network. Any number of
// virtual cameras can exist at once; each is independent.
//
// Host developers run their application against it without hardware: set
// the environment variable ZYN_VIRTUAL_CAMERAS to an INI file that declares
// the cameras (see LoadCamerasFromFile). Tests use the API below directly.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "PvBase.h"
#include "PvGenICam.h"
#include "zynsdk/transport/Transport.h"

namespace zynsdk::virt {

struct CameraConfig {
    std::string mac = "00:11:1c:00:00:01";  // matched case-insensitively, ':' or '-'
    std::string ip = "169.254.10.1";
    uint16_t cameraId = 0x0048;         // answered by the head to the camera-ID request
    uint16_t firmware = 0x0100;         // answered to the firmware request
    uint32_t width = 640;               // initial "Width"
    uint32_t height = 480;              // initial "Height"
    uint32_t sensorWidth = 0;           // largest "Width" accepted; 0: the initial width
    uint32_t sensorHeight = 0;          // largest "Height" accepted; 0: the initial height
    std::string pixelFormat = "Mono8";  // initial "PixelFormat" entry
    double frameRate = 30.0;            // frames per second; 0: as fast as buffers are queued
    uint32_t linkDropEveryMs = 0;       // >0: the link drops that often ...
    uint32_t linkDownMs = 0;            // ... and comes back after this long
    uint32_t plcInterruptEveryMs = 0;   // >0: a PLC interrupt at that period
    uint32_t incompleteEvery = 0;       // >0: every Nth frame misses packets
    uint32_t dropEvery = 0;             // >0: every Nth frame is lost whole
                                        // (its block ID is skipped)
    uint32_t maxPacketSize = 9000;      // largest packet the simulated link carries
    // Non-empty: the camera plays these images instead of its test pattern:
    // a PNG file, a folder of PNG files (in name order) or a raw recording
    // of `zyn-host record`, decoded once when the camera is made.
    std::string images;
    bool loop = true;  // the images repeat; false: played once, then no frames
};

// Faults of the simulated camera head on serial port 0.
enum class HeadFault {
    None,
    NoAcknowledge,      // register writes get no acknowledgement
    ThreeByteAck,       // register writes are acknowledged with 3 bytes
    ReplyWithoutValue,  // reads answer with the 4-byte reply without a value
    WrongTrailer,       // reads answer 6 bytes ending 0x55 0xAB
    Silent,             // nothing is ever answered
};

struct RecordEntry {
    enum class Kind { FeatureWrite, CommandExecute, RegisterWrite };
    Kind kind;
    std::string name;            // feature or command name; empty for register writes
    std::string value;           // the value written, as text (enum: entry name)
    uint32_t address = 0;        // register writes
    uint32_t registerValue = 0;  // register writes: the 32-bit value sent
};

class ZYNSDK_API VirtualCamera {
  public:
    virtual ~VirtualCamera();
    virtual const CameraConfig& Config() const = 0;

    // --- features (device side: writes here are not recorded) ---
    // Null when the camera has no feature of that name.
    virtual std::shared_ptr<ValueFeatureNode> Feature(const std::string& name) = 0;
    virtual void RemoveFeature(const std::string& name) = 0;  // as if the camera lacked it
    virtual void RestoreFeature(const std::string& name) = 0;
    // Every SetValue/Execute of the feature fails with this code (0 clears).
    virtual void FailFeature(const std::string& name, uint32_t code) = 0;

    // --- faults ---
    virtual void RefuseConnection(bool refuse) = 0;
    virtual void FailPacketNegotiation(bool fail) = 0;
    virtual void FailStreamOpen(uint32_t times) = 0;  // the next N stream opens fail
    virtual uint32_t StreamOpenAttempts() const = 0;

    // --- ordered record of feature writes, command executions and head
    // register writes made through the SDK ---
    virtual std::vector<RecordEntry> Record() const = 0;
    virtual void ClearRecord() = 0;

    // --- sensor head on serial port 0 ---
    virtual uint32_t HeadRegister(uint32_t address) const = 0;  // 0 if never written
    virtual void SetHeadRegister(uint32_t address, uint32_t value) = 0;
    virtual void SetHeadFault(HeadFault fault) = 0;
    virtual void SetCameraId(uint16_t id) = 0;
    virtual void SetFirmware(uint16_t revision) = 0;
    // Every byte the head received, in order.
    virtual std::vector<uint8_t> HeadReceived() const = 0;

    // --- peer on serial port 1: echoes what it receives unless a script
    // entry matches a received chunk exactly, in which case it answers the
    // entry's reply ---
    virtual void SetPort1Script(
        std::vector<std::pair<std::vector<uint8_t>, std::vector<uint8_t>>> script) = 0;
    virtual std::vector<uint8_t> Port1Received() const = 0;

    // --- link and events ---
    virtual void DropLink() = 0;
    virtual void RestoreLink() = 0;
    virtual bool IsLinkUp() const = 0;
    // Stores the two 64-bit values in "PLC_Interrupt_FIFO0_BlockID" and
    // "PLC_Interrupt_FIFO0_Timestamp", then notifies the timestamp's
    // parameter sinks on an SDK thread.
    virtual void RaisePlcInterrupt(uint64_t blockId, uint64_t timestamp) = 0;

    // --- image source ---
    virtual bool IsAcquiring() const = 0;
    virtual uint64_t FramesSent() const = 0;
    virtual void SetFrameRate(double framesPerSecond) = 0;
    virtual void SetIncompleteEvery(uint32_t n) = 0;
    // Where the stream channel points ("" and 0 when reset).
    virtual std::pair<std::string, uint16_t> StreamDestination() const = 0;
    virtual uint32_t ConnectedDevices() const = 0;
    virtual uint32_t PacketSize() const = 0;  // current "GevSCPSPacketSize"
    // Block ID of the next frame sent (0 counts as 1). Block IDs count
    // 1, 2, .. 65535 and wrap to 1 (0 is never sent), from the camera's
    // creation on, across acquisitions.
    virtual void SetNextBlockId(uint16_t blockId) = 0;
};

// Adds a camera; fails (null) when a camera with the same MAC or IP exists,
// the settings are unusable or its images cannot be played; the reason goes
// to *error.
ZYNSDK_API std::shared_ptr<VirtualCamera> AddCamera(const CameraConfig& config);
ZYNSDK_API std::shared_ptr<VirtualCamera> AddCamera(const CameraConfig& config, std::string* error);
ZYNSDK_API bool RemoveCamera(const std::string& macOrIp);
ZYNSDK_API void RemoveAllCameras();
ZYNSDK_API std::shared_ptr<VirtualCamera> FindCamera(const std::string& macOrIp);
ZYNSDK_API std::vector<std::shared_ptr<VirtualCamera>> Cameras();

// Reads cameras from an INI file: every section is one camera with the keys
// MAC, IP, CameraID (decimal or 0x-hex), Firmware, Width, Height,
// SensorWidth, SensorHeight, PixelFormat, FrameRate, LinkDropEveryMs,
// LinkDownMs, PlcInterruptEveryMs, IncompleteEvery, DropEvery, MaxPacketSize,
// Images, Loop (0 or 1). Missing
// keys take the CameraConfig defaults. Returns how many cameras were added;
// errors (unreadable file, a section without MAC or IP, a bad value) go to
// *error. The file named by ZYN_VIRTUAL_CAMERAS is loaded once, at the first
// connection or stream attempt of the process.
ZYNSDK_API int LoadCamerasFromFile(const std::string& path, std::string* error = nullptr);

// The camera-ID to model-code table is the driver's; the engine only needs
// the IDs, so it accepts any 16-bit ID.

}  // namespace zynsdk::virt
