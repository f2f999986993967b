// The settings of one device: the system-wide camera list (the largest image
// and colour mode of each model) and the per-camera file of the white-balance
// gains and the colour mode.
#pragma once

#include <vector>

#include "ColourProcessing.h"
#include "DeviceLog.h"
#include "DisplayWindows.h"
#include "PixelFormat.h"

// One entry of the system-wide camera list.
struct CameraListEntry {
    int ID;      // camera model code
    int WIDTH;   // maximum image width
    int HEIGHT;  // maximum image height
    int BAYER;   // colour mode, -1 none
};

namespace zyn::settings {

class CameraSettings {
  public:
    // The per-camera file is named by `cameraMac`, the device's camera MAC
    // text; the model's entry and the file's values go to `format`,
    // `colour` and `display`.
    CameraSettings(const zyn::DeviceLog& log, const char* cameraMac,
                   zyn::camerahead::PixelFormat& format, zyn::colour::ColourProcessing& colour,
                   zyn::display::DisplayWindows& display)
        : m_Log(log),
          m_pCameraMAC(cameraMac),
          m_PixelFormat(format),
          m_Colour(colour),
          m_Display(display) {}
    CameraSettings(const CameraSettings&) = delete;
    CameraSettings& operator=(const CameraSettings&) = delete;

    int LoadCameraList();
    int LoadCameraSettings(int cameraType);
    int WriteCameraSetting(const char* section, const char* key, int value);

    // The per-camera file's path ("" while none could be formed).
    const char* IniFile() const { return m_szIniFile; }
    const std::vector<CameraListEntry>& CameraList() const { return m_CameraList; }

  private:
    const zyn::DeviceLog& m_Log;
    const char* m_pCameraMAC;
    zyn::camerahead::PixelFormat& m_PixelFormat;
    zyn::colour::ColourProcessing& m_Colour;
    zyn::display::DisplayWindows& m_Display;
    char m_szIniFile[255] = {};
    std::vector<CameraListEntry> m_CameraList;
};

}  // namespace zyn::settings
