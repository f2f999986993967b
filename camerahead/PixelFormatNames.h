// The "PixelFormat" entry names chosen by bit mode and Bayer/colour mode, the
// Bayer phase of head register 7, and the sensor timing table of the
// tap-based heads.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zyn::camerahead {

// Bit mode codes (m_iBitMode).
inline constexpr int kBitMode8 = 2;
inline constexpr int kBitMode10 = 0;
inline constexpr int kBitMode12 = 3;
inline constexpr int kBitMode16 = 10;  // monochrome only

// Bayer/colour mode codes (m_iBayerRGBMode).
inline constexpr int kBayerGB = 0;
inline constexpr int kBayerGR = 1;
inline constexpr int kBayerRG = 2;
inline constexpr int kBayerBG = 3;
inline constexpr int kMonochrome = 4;
inline constexpr int kRGBPacked = 5;

// The entry name for the pair, or null when the pair selects no format.
const char* PixelFormatName(int bitMode, int bayerMode);

// Bayer mode from the read-out phase in bits 7 and 6 of head register 7
// (models 502 and 513): phase 0 gives BG, 1 GR, 2 GB, 3 RG.
int BayerModeFromPhase(uint32_t register7);

// One head register of the tap sensor timing, with its value for timing
// mode 1, mode 2 and any other mode.
struct TapTimingRow {
    uint16_t address;
    uint16_t mode1;
    uint16_t mode2;
    uint16_t other;
};
inline constexpr size_t kTapTimingRows = 21;
extern const TapTimingRow kTapTiming[kTapTimingRows];

}  // namespace zyn::camerahead
