// The numbered parameters of the host (SetParameter, GetParameter and the
// two toggles) dispatched through the identifier table to the areas that
// hold them, and the IP engine features by name that rows address.
#pragma once

#include <atomic>
#include <cstdint>

#include "CZYNSPECDEVICE.h"
#include "CameraHeadLink.h"
#include "ColourProcessing.h"
#include "DeviceLog.h"
#include "DisplayWindows.h"
#include "FeatureValues.h"
#include "PixelFormat.h"
#include "RegisterMaps.h"

namespace zyn::parameters {

// What the parameters read and change of the stream side.
struct StreamParameters {
    const std::atomic<int>& acquisition;  // 1 while acquisition runs
    std::atomic<uint32_t>& bufferCount;   // the pipeline's buffer count
    std::atomic<int>& width;              // the image size in force
    std::atomic<int>& height;
};

// The areas the rows act on. `host` is the device's own interface: a
// region change stops and starts capture through it, and the toggles read
// and set their parameter through it, as a host would.
struct ParameterAreas {
    CZYNSPECDEVICE& host;
    zyn::FeatureValues& features;
    zyn::camerahead::CameraHeadLink& link;
    zyn::camerahead::PixelFormat& format;
    zyn::registermaps::RegisterMaps& maps;
    zyn::colour::ColourProcessing& colour;
    zyn::display::DisplayWindows& display;
    StreamParameters stream;
};

class ParameterDispatch {
  public:
    ParameterDispatch(const ParameterAreas& areas, const zyn::DeviceLog& log)
        : m_Areas(areas), m_Log(log) {}
    ParameterDispatch(const ParameterDispatch&) = delete;
    ParameterDispatch& operator=(const ParameterDispatch&) = delete;

    int32_t SetParameter(uint32_t id, uint32_t value);
    int32_t GetParameter(uint32_t id, uint32_t* value);
    int32_t ToggleParameter36();
    int32_t ToggleParameter35();

    int SetFeatureValue(const char* name, uint32_t value);
    int GetFeatureValue(const char* name, uint32_t* value);
    int GetStreamFeatureValue(const char* name, uint32_t* value);

    // ---- what the table's routines act on ----
    const ParameterAreas& Areas() const { return m_Areas; }
    // The image offset last set (parameters 2 and 3), which only the
    // parameters keep.
    int& OffsetX() { return m_iOffsetX; }
    int& OffsetY() { return m_iOffsetY; }

  private:
    ParameterAreas m_Areas;
    const zyn::DeviceLog& m_Log;
    int m_iOffsetX = 0;
    int m_iOffsetY = 0;
};

}  // namespace zyn::parameters
