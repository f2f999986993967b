// Colour processing of one device: the channel gains and offsets pushed into
// the SDK's RGB filter (and persisted), the gamma curve and lookup table, the
// one-shot white-balance request, and the conversion of host images between
// pixel layouts.
#pragma once

#include <zynsdk/PvSDK.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "CZYNSPECDEVICE.h"
#include "DisplayWindows.h"
#include "ZYN_Types.h"

namespace zyn::colour {

class ColourProcessing {
  public:
    // Writes one integer of the per-camera settings file (section, key, value).
    using SettingWriter = std::function<int(const char*, const char*, int)>;

    // `host` is the device's own interface (ConvertImage asks it for
    // parameter 100); the filter goes to the converters of `display`; the
    // gains are written back through `writeSetting`. The colour mode and the
    // camera's pixel format are the pixel-format state, read here.
    ColourProcessing(CZYNSPECDEVICE& host, zyn::display::DisplayWindows& display,
                     SettingWriter writeSetting, const std::atomic<int>& bayerRGBMode,
                     const std::atomic<int>& curPixelFormat);
    ColourProcessing(const ColourProcessing&) = delete;
    ColourProcessing& operator=(const ColourProcessing&) = delete;

    // ---- the colour slots ----
    int32_t SetLookupTable(uint8_t* table, int32_t mode);
    int32_t SetGamma(float gamma, int32_t enable);
    int32_t GetGamma(float* gamma, int32_t* enable) const;
    int32_t GetGainTables(uint8_t* red, uint8_t* green, uint8_t* blue) const;
    int32_t RequestWhiteBalance();
    int32_t ConvertImage(FrameInfo* source, FrameInfo* destination, int32_t bayerQuality);

    int ApplyColorFilter();
    static void BuildGammaTable(uint8_t* table, float gamma);

    // Grab thread: serves a pending one-shot white balance on `buffer`; true
    // (and the new gains) when it did.
    bool ServeWhiteBalance(PvBuffer& buffer, double& red, double& green, double& blue);
    // Destruction: the conversion buffers and output memory go.
    void ReleaseBuffers();

    // ---- state the parameters and settings read and write ----
    std::atomic<double>& GainR() { return m_dGainR; }
    std::atomic<double>& GainG() { return m_dGainG; }
    std::atomic<double>& GainB() { return m_dGainB; }
    std::atomic<int>& OffsetR() { return m_iOffsetR; }
    std::atomic<int>& OffsetG() { return m_iOffsetG; }
    std::atomic<int>& OffsetB() { return m_iOffsetB; }
    int BayerFilter() const { return m_iBayerFilter; }
    void SetBayerFilter(int filter) { m_iBayerFilter = filter; }

    // ---- inspection (tests, tools) ----
    PvFilterRGB& FilterRGB() { return m_FilterRGB; }
    PvBufferConverter& Converter() { return m_Converter; }
    const uint8_t* Lut() const { return m_byLut; }
    int WhiteBalanceRequested() const { return m_bWhiteBalanceOnce.load(); }
    uint8_t* ConvertOutput() const { return m_pConvertOutput.get(); }
    uint32_t ConvertOutputSize() const { return m_nConvertOutputSize; }
    void ForgetConvertOutput() {
        m_pConvertOutput.reset();
        m_nConvertOutputSize = 0;
    }

  private:
    CZYNSPECDEVICE& m_Host;
    zyn::display::DisplayWindows& m_Display;
    SettingWriter m_WriteSetting;
    const std::atomic<int>& m_iBayerRGBMode;
    const std::atomic<int>& m_iCurPixelFormat;

    PvFilterRGB m_FilterRGB;
    PvBufferConverter m_Converter{-1};
    std::unique_ptr<PvBuffer> m_pConvertBuffer1;
    std::unique_ptr<PvBuffer> m_pConvertBuffer2;
    uint32_t m_nConvertOutputSize = 0;
    std::unique_ptr<uint8_t[]> m_pConvertOutput;
    std::atomic<int> m_bWhiteBalanceOnce{0};
    int m_iBayerFilter = 1;
    int m_iLutMode = 0;
    float m_fGamma = 1.0f;
    uint8_t m_byLut[256] = {};
    std::atomic<double> m_dGainR{1.0};
    std::atomic<double> m_dGainG{1.0};
    std::atomic<double> m_dGainB{1.0};
    std::atomic<int> m_iOffsetR{0};
    std::atomic<int> m_iOffsetG{0};
    std::atomic<int> m_iOffsetB{0};
};

}  // namespace zyn::colour
