// The camera's pixel format as the driver keeps it: the format value in
// force, the bit-depth and Bayer/colour modes it was chosen from (and that
// select the next one), the stream's pixel format and pixel size, and the
// largest image the camera list allows.
#pragma once

#include <zynsdk/PvSDK.h>

#include <atomic>

namespace zyn::camerahead {

class PixelFormat {
  public:
    // "PixelFormat" is read from `device`.
    explicit PixelFormat(PvDevice& device) : m_Device(device) {}
    PixelFormat(const PixelFormat&) = delete;
    PixelFormat& operator=(const PixelFormat&) = delete;

    // Read "PixelFormat": the format value and the bit mode (ReadBitMode),
    // and the colour mode too (ReadPixelFormat). 0, ZYN_NO_FEATURE when the
    // camera has no such enumeration, or the SDK code of a read that failed,
    // which leaves every mode as it was.
    int ReadBitMode();
    int ReadPixelFormat();

    // ---- state other areas read and write (any thread: atomics) ----
    std::atomic<int>& CurPixelFormat() { return m_iCurPixelFormat; }
    std::atomic<int>& BitMode() { return m_iBitMode; }
    std::atomic<int>& BayerRGBMode() { return m_iBayerRGBMode; }
    // The stream's pixel format and bytes per pixel, fixed when the stream
    // opens and when acquisition starts.
    std::atomic<int>& PixelFormatValue() { return m_iPixelFormatValue; }
    std::atomic<int>& PixelSize() { return miPixelSize; }
    // The largest image of the camera list entry (host's thread only).
    int& MaxWidth() { return m_iMaxWidth; }
    int& MaxHeight() { return m_iMaxHeight; }

  private:
    PvDevice& m_Device;
    std::atomic<int> m_iCurPixelFormat{0};
    std::atomic<int> m_iBayerRGBMode{4};
    std::atomic<int> m_iBitMode{2};
    std::atomic<int> m_iPixelFormatValue{0};
    std::atomic<int> miPixelSize{0};
    int m_iMaxWidth = 32768;
    int m_iMaxHeight = 32768;
};

}  // namespace zyn::camerahead
