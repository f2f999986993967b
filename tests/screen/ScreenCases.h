// What the window tests of both platforms share: uniform frames of every
// pixel type, the table of paint cases (a frame as given, the colour
// settings of the window's converter, the colour the window must show), a
// bounded wait and the rule for a test without a screen.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "zynsdk/PvBuffer.h"
#include "zynsdk/PvImageProcessing.h"

namespace zyn::test {

struct Rgb {
    int r = 0, g = 0, b = 0;
};

// A frame of one colour: for mono types every sample is `r` (in the
// type's range), for Bayer types each 2x2 cell holds r, g, b at the
// type's sites, for RGB8Packed every pixel is r, g, b.
inline std::vector<uint8_t> UniformFrame(PvPixelType type, uint32_t width, uint32_t height, int r,
                                         int g, int b) {
    const uint32_t bits = PvGetPixelBitCount(type);
    const uint32_t bytesPerSample = bits > 8 && bits <= 16 ? 2 : 1;
    std::vector<uint8_t> bytes;
    if (type == PvPixelTypes::RGB8Packed) {
        for (uint32_t i = 0; i < width * height; ++i) {
            bytes.insert(bytes.end(), {static_cast<uint8_t>(r), static_cast<uint8_t>(g),
                                       static_cast<uint8_t>(b)});
        }
        return bytes;
    }
    // Site colours of the cell, row by row: 0 red, 1 green, 2 blue.
    int sites[4] = {0, 0, 0, 0};
    const bool bayer = (type & 0xFF) >= 0x08 && (type & 0xFF) <= 0x13;
    if (bayer) {
        static const int kOrders[4][4] = {{1, 0, 2, 1}, {0, 1, 1, 2}, {1, 2, 0, 1}, {2, 1, 1, 0}};
        std::memcpy(sites, kOrders[((type & 0xFF) - 0x08) % 4], sizeof sites);
    }
    const int values[3] = {r, g, b};
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            const int v = bayer ? values[sites[(y % 2) * 2 + x % 2]] : r;
            bytes.push_back(static_cast<uint8_t>(v & 0xFF));
            if (bytesPerSample == 2) bytes.push_back(static_cast<uint8_t>(v >> 8));
        }
    }
    return bytes;
}

struct PaintCase {
    const char* name;
    PvPixelType type;
    Rgb given;  // samples in the type's range
    double gainR, gainG, gainB;
    int offsetR, offsetG, offsetB;
    PvBayerFilterType filter;
    Rgb shown;
};

inline const PaintCase kPaintCases[] = {
    {"Mono8",
     PvPixelTypes::Mono8,
     {128, 0, 0},
     1,
     1,
     1,
     0,
     0,
     0,
     PvBayerFilterSimple,
     {128, 128, 128}},
    {"Mono10",
     PvPixelTypes::Mono10,
     {512, 0, 0},
     1,
     1,
     1,
     0,
     0,
     0,
     PvBayerFilterSimple,
     {128, 128, 128}},
    {"Mono12",
     PvPixelTypes::Mono12,
     {2048, 0, 0},
     1,
     1,
     1,
     0,
     0,
     0,
     PvBayerFilterSimple,
     {128, 128, 128}},
    {"Mono16",
     PvPixelTypes::Mono16,
     {32768, 0, 0},
     1,
     1,
     1,
     0,
     0,
     0,
     PvBayerFilterSimple,
     {128, 128, 128}},
    {"RGB8Packed",
     PvPixelTypes::RGB8Packed,
     {10, 200, 30},
     1,
     1,
     1,
     0,
     0,
     0,
     PvBayerFilterSimple,
     {10, 200, 30}},
    {"BayerRG8",
     PvPixelTypes::BayerRG8,
     {200, 100, 50},
     1,
     1,
     1,
     0,
     0,
     0,
     PvBayerFilterSimple,
     {200, 100, 50}},
    {"BayerGB8Gains",
     PvPixelTypes::BayerGB8,
     {200, 100, 50},
     1.2,
     1.0,
     0.5,
     0,
     10,
     0,
     PvBayerFilter3X3,
     {240, 110, 25}},
    {"BayerBG12Offsets",
     PvPixelTypes::BayerBG12,
     {3200, 1600, 800},
     1,
     1,
     1,
     -100,
     0,
     60,
     PvBayerFilter3X3,
     {100, 100, 110}},
    {"BayerGR10",
     PvPixelTypes::BayerGR10,
     {800, 400, 200},
     1,
     1,
     1,
     0,
     0,
     0,
     PvBayerFilterSimple,
     {200, 100, 50}},
};

// Polls `done` up to a bounded number of times (a frame takes a few ms).
inline bool WaitFor(const std::function<bool()>& done) {
    for (int i = 0; i < 2000; ++i) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return done();
}

// A window test needs a screen (`present`): without one it is skipped, or
// fails where ZYN_REQUIRE_SCREEN=1 says there must be one (`what`: the X
// server, the desktop). False when the test is marked so; the caller returns.
inline bool HaveScreen(bool present, const std::string& what) {
    if (present) return true;
    const char* require = std::getenv("ZYN_REQUIRE_SCREEN");
    if (require != nullptr && std::string(require) == "1") {
        [&] { FAIL() << "no " << what << " although ZYN_REQUIRE_SCREEN=1"; }();
    } else {
        [&] { GTEST_SKIP() << "no " << what; }();
    }
    return false;
}

}  // namespace zyn::test
