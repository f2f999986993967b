// A device on a colour camera (model 212, Bayer RG), with helpers to read
// the per-camera settings file and to build small test mosaics.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "DriverFixture.h"

namespace zyn::test {

inline constexpr int kAbsent = -9999;

// Colour of every pixel of a flat test image.
struct Rgb {
    int r, g, b;
};

// Which channel sits at [row parity][column parity] of a Bayer order, by
// the colour mode code (0 GB, 1 GR, 2 RG, 3 BG).
inline char BayerSite(int mode, uint32_t y, uint32_t x) {
    static const char* const kOrders[4] = {"GBRG", "GRBG", "RGGB", "BGGR"};
    return kOrders[mode][(y & 1) * 2 + (x & 1)];
}

// A flat-colour Bayer mosaic: every site holds its channel's value. With
// `bytesPerSample` 2 the samples are little-endian 16-bit words scaled by
// `scale` (4 for 10 bits, 16 for 12 bits).
inline std::vector<uint8_t> FlatMosaic(int mode, uint32_t width, uint32_t height, Rgb colour,
                                       int bytesPerSample = 1, int scale = 1) {
    std::vector<uint8_t> data(size_t{width} * height * bytesPerSample);
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            const char site = BayerSite(mode, y, x);
            const int value = (site == 'R' ? colour.r : site == 'G' ? colour.g : colour.b) * scale;
            const size_t i = size_t{y} * width + x;
            if (bytesPerSample == 1) {
                data[i] = static_cast<uint8_t>(value);
            } else {
                data[2 * i] = static_cast<uint8_t>(value & 0xFF);
                data[2 * i + 1] = static_cast<uint8_t>(value >> 8);
            }
        }
    }
    return data;
}

// Polls in real time until the condition holds or the time is up.
template <typename Condition>
bool PollFor(Condition condition, int timeoutMs = 5000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

class ColourTest : public DriverTest {
  protected:
    void LoadColourCamera(int debug = 1) {
        auto config = UniqueCameraConfig(0x0049);  // model 212, a colour camera
        config.width = 64;
        config.height = 48;
        config.pixelFormat = "BayerRG8";
        config.frameRate = 200.0;
        AddCamera(config);
        ASSERT_NE(Load(debug), nullptr);
        ASSERT_EQ(device_->HeadLink().CameraType(), 212);
        device_->Format().BayerRGBMode() = 2;
    }

    // A key of the per-camera settings file (kAbsent when missing).
    int FileValue(const char* section, const char* key) const {
        return zyn::platform::GetPrivateProfileIntA(section, key, kAbsent,
                                                    device_->Settings().IniFile());
    }

    uint32_t Get(uint32_t id) const {
        uint32_t value = 0xDEADBEEF;
        EXPECT_EQ(Host()->GetParameter(id, &value), 0) << id;
        return value;
    }
};

}  // namespace zyn::test
