// The register maps of one device: the maps of the camera's model on the
// head's register protocol, what they remember between calls, the tap
// set-up of the tap-based heads, and the pixel format selection the maps
// and the parameters change.
#pragma once

#include <zynsdk/PvSDK.h>

#include <atomic>
#include <cstdint>
#include <functional>

#include "CZYNSPECDEVICE.h"
#include "CameraHeadLink.h"
#include "DeviceLog.h"
#include "FeatureValues.h"
#include "PixelFormat.h"
#include "RegisterMap.h"
#include "RegisterMapState.h"

namespace zyn::registermaps {

// What the maps read and change of the stream side.
struct StreamState {
    const std::atomic<int>& acquisition;  // 1 while acquisition runs
    std::atomic<int>& frameCallbackOn;    // 1 while frames go to the host's callback
    const std::atomic<int>& width;        // the image size in force
    const std::atomic<int>& height;
};

class RegisterMaps final : public MapDevice {
  public:
    // Writes one integer of the per-camera settings file (section, key, value).
    using SettingWriter = std::function<int(const char*, const char*, int)>;

    // The maps run on `link` for its model; `host` is the device's own
    // interface (the maps stop and start capture through it, as a host
    // would); "PixelFormat" is set on `device`; the colour mode goes back to
    // the settings file through `writeSetting`.
    RegisterMaps(CZYNSPECDEVICE& host, PvDevice& device, zyn::camerahead::CameraHeadLink& link,
                 zyn::camerahead::PixelFormat& format, zyn::FeatureValues& features,
                 const zyn::DeviceLog& log, SettingWriter writeSetting, StreamState stream)
        : m_Host(host),
          m_Device(device),
          m_HeadLink(link),
          m_PixelFormat(format),
          m_Features(features),
          m_Log(log),
          m_WriteSetting(std::move(writeSetting)),
          m_Stream(stream) {}
    RegisterMaps(const RegisterMaps&) = delete;
    RegisterMaps& operator=(const RegisterMaps&) = delete;

    // The family dispatch of the parameters: a family A set and get yield 0,
    // a family B set and get pass the map's result on.
    int FamilyASet(uint32_t id, uint32_t value);
    int FamilyAGet(uint32_t id, uint32_t* value);
    int FamilyBSet(uint32_t id, uint32_t value);
    int FamilyBGet(uint32_t id, uint32_t* value);
    // The family A map's own results.
    int SetFamilyAParameter(uint32_t id, uint32_t value);
    int GetFamilyAParameter(uint32_t id, uint32_t* value);

    // Selects the pixel format of the bit and colour modes (stopping the
    // stream around the change) and keeps the colour mode in the settings.
    int SetColorMode();
    // The tap set-up and the sensor timing tables of the tap-based heads.
    void SetupTapSensor() override;
    void LoadTapTiming(int mode) override;

    // ---- what the maps ask of the rest of the device ----
    bool AcquisitionRunning() const override;
    void StopCapture() override;
    void StartCapture() override;
    void ChangeBitMode(int bitMode) override;
    void ChangeBayerMode(int bayerMode) override;
    void Log(const char* text) override;

    // The tap selection and shadows (tests).
    RegisterMapState& State() { return m_MapState; }

  private:
    // The bus, device, map state and image limits as they are now.
    MapAccess Access();

    CZYNSPECDEVICE& m_Host;
    PvDevice& m_Device;
    zyn::camerahead::CameraHeadLink& m_HeadLink;
    zyn::camerahead::PixelFormat& m_PixelFormat;
    zyn::FeatureValues& m_Features;
    const zyn::DeviceLog& m_Log;
    SettingWriter m_WriteSetting;
    StreamState m_Stream;
    RegisterMapState m_MapState;
};

}  // namespace zyn::registermaps
