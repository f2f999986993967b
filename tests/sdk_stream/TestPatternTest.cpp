// The virtual IP engine's test pattern: sizes, the frame index blocks, the
// colour bars after demosaicing, the moving ramp, sample ranges.
#include <gtest/gtest.h>
#include <zynsdk/PvSDK.h>

#include <vector>

#include "virtual/TestPattern.h"

namespace {

using zynsdk::virt::DecodeFrameIndex;
using zynsdk::virt::FrameBytes;
using zynsdk::virt::RenderTestPattern;

// One row per camera pixel type. bytesPerPixel covers the whole pixel, so the packed colour types
// count 3, and maxSample is the highest value one sample can hold at its bit depth, such as 1023
// for 10 bits in 2 bytes.
struct CameraType {
    PvPixelType type;
    uint32_t bytesPerPixel;
    uint32_t maxSample;
};

constexpr CameraType kCameraTypes[] = {
    {PvPixelTypes::Mono8, 1, 255},      {PvPixelTypes::Mono10, 2, 1023},
    {PvPixelTypes::Mono12, 2, 4095},    {PvPixelTypes::Mono16, 2, 65535},
    {PvPixelTypes::BayerGR8, 1, 255},   {PvPixelTypes::BayerRG8, 1, 255},
    {PvPixelTypes::BayerGB8, 1, 255},   {PvPixelTypes::BayerBG8, 1, 255},
    {PvPixelTypes::BayerGR10, 2, 1023}, {PvPixelTypes::BayerRG10, 2, 1023},
    {PvPixelTypes::BayerGB10, 2, 1023}, {PvPixelTypes::BayerBG10, 2, 1023},
    {PvPixelTypes::BayerGR12, 2, 4095}, {PvPixelTypes::BayerRG12, 2, 4095},
    {PvPixelTypes::BayerGB12, 2, 4095}, {PvPixelTypes::BayerBG12, 2, 4095},
    {PvPixelTypes::RGB8Packed, 3, 255}, {PvPixelTypes::BGR8Packed, 3, 255},
};

TEST(TestPatternTest, FrameBytes) {
    for (const CameraType& c : kCameraTypes) {
        // The size has no row padding: Mono10 at 640 x 480 must give 640 * 480 * 2 = 614400 bytes.
        EXPECT_EQ(FrameBytes(640, 480, c.type), 640u * 480u * c.bytesPerPixel) << c.type;
    }
    EXPECT_EQ(FrameBytes(640, 480, PvPixelTypes::Undefined), 0u);
    EXPECT_EQ(FrameBytes(640, 480, PvPixelTypes::RGB32), 0u);           // not a camera type
    // 65535 * 65535 is 4294836225 and still fits 32 bits; only the factor 3 takes it past the
    // limit. The result must be 0 and not a wrapped size, which a caller would allocate too small.
    EXPECT_EQ(FrameBytes(65535, 65535, PvPixelTypes::RGB8Packed), 0u);  // over 4 GiB
}

TEST(TestPatternTest, FrameIndexDecodesForEveryType) {
    for (const CameraType& c : kCameraTypes) {
        std::vector<uint8_t> frame(FrameBytes(96, 48, c.type));
        // Only the low byte of the index travels in the picture, so 256 + 7 = 263 must decode as
        // 7. The value 0xA5 mixes set and clear bits, and 255 sets all eight.
        for (uint64_t index : {0ull, 1ull, 2ull, 0xA5ull, 255ull, 256ull + 7}) {
            // The buffer is reused for each index, so the blocks of the previous frame must be
            // fully overwritten, clear bits included.
            RenderTestPattern(96, 48, c.type, index, frame.data());
            EXPECT_EQ(DecodeFrameIndex(96, 48, c.type, frame.data()), index & 0xFF)
                << c.type << " frame " << index;
        }
    }
    EXPECT_EQ(DecodeFrameIndex(96, 48, PvPixelTypes::Mono8, nullptr), 0u);
}

TEST(TestPatternTest, SamplesStayWithinTheirDepth) {
    for (const CameraType& c : kCameraTypes) {
        // One-byte samples cannot exceed 255, so only types stored in two bytes can leave their
        // range.
        if (c.bytesPerPixel != 2) continue;
        std::vector<uint8_t> frame(FrameBytes(64, 30, c.type));
        RenderTestPattern(64, 30, c.type, 3, frame.data());
        uint32_t highest = 0;
        for (size_t i = 0; i + 1 < frame.size(); i += 2) {
            // Samples are little-endian, low byte first: the bytes 0xFF, 0x03 make 1023.
            highest = std::max<uint32_t>(highest, frame[i] | (frame[i + 1] << 8));
        }
        // Equality checks both sides: a sample above the depth fails, and so does a pattern that
        // never reaches full scale.
        EXPECT_EQ(highest, c.maxSample) << c.type;
    }
}

// After conversion every Bayer order shows the same eight bars, whole
// colours in the middle of each bar, with either Bayer filter.
TEST(TestPatternTest, BarsSurviveDemosaicing) {
    // The rows are in red, green, blue order, left to right across the image.
    const uint8_t bars[8][3] = {{255, 255, 255}, {255, 255, 0}, {0, 255, 255}, {0, 255, 0},
                                {255, 0, 255},   {255, 0, 0},   {0, 0, 255},   {0, 0, 0}};
    const uint32_t width = 160, height = 60, row = 20;
    for (const CameraType& c : kCameraTypes) {
        // Bayer types are found by excluding the others, so a new mono or packed colour type in
        // the table has to be named here too.
        const bool bayer = c.type != PvPixelTypes::RGB8Packed &&
                           c.type != PvPixelTypes::BGR8Packed && c.type != PvPixelTypes::Mono8 &&
                           c.type != PvPixelTypes::Mono10 && c.type != PvPixelTypes::Mono12 &&
                           c.type != PvPixelTypes::Mono16;
        if (!bayer) continue;
        std::vector<uint8_t> frame(FrameBytes(width, height, c.type));
        RenderTestPattern(width, height, c.type, 5, frame.data());
        for (PvBayerFilterType quality : {PvBayerFilterSimple, PvBayerFilter3X3}) {
            PvBuffer source, out;
            ASSERT_TRUE(source.Attach(frame.data(), width, height, c.type).IsOK());
            ASSERT_TRUE(out.Alloc(width, height, PvPixelTypes::RGB24).IsOK());
            PvBufferConverter converter;
            converter.SetBayerFilter(quality);
            ASSERT_TRUE(converter.Convert(&source, &out).IsOK());
            for (uint32_t bar = 0; bar < 8; ++bar) {
                // This is the centre of the bar, away from the edges where the filter mixes
                // neighbouring colours. With width 160 it is bar * 20 + 10, so bar 3 is sampled at
                // x = 70.
                const uint32_t x = bar * width / 8 + width / 16;
                const uint8_t* p = out.GetDataPointer() + 3 * (row * width + x);
                // RGB24 stores blue first, so byte 2 is compared with the red column and byte 0
                // with the blue one.
                EXPECT_EQ(p[2], bars[bar][0]) << c.type << " bar " << bar;
                EXPECT_EQ(p[1], bars[bar][1]) << c.type << " bar " << bar;
                EXPECT_EQ(p[0], bars[bar][2]) << c.type << " bar " << bar;
            }
        }
    }
}

TEST(TestPatternTest, RampMovesBarsStay) {
    const uint32_t width = 64, height = 48;
    std::vector<uint8_t> a(FrameBytes(width, height, PvPixelTypes::Mono8));
    std::vector<uint8_t> b(a.size());
    RenderTestPattern(width, height, PvPixelTypes::Mono8, 10, a.data());
    RenderTestPattern(width, height, PvPixelTypes::Mono8, 11, b.data());
    const uint32_t rampTop = 32;
    // Rows 0 to 7 are left out, because the frame index drawn in the picture differs between
    // frames 10 and 11.
    for (uint32_t y = 8; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            const size_t i = y * width + x;
            if (y < rampTop) {
                ASSERT_EQ(a[i], b[i]) << x << "," << y;
            } else {
                // Constant per 2x2 cell and two levels further each frame.
                ASSERT_EQ(static_cast<uint8_t>(b[i] - a[i]), 2) << x << "," << y;
                // Clearing the lowest bit of x and y gives the top left pixel of the cell: (5, 35)
                // is compared with (4, 34). An equal cell keeps the ramp grey when it is read as a
                // Bayer mosaic.
                ASSERT_EQ(a[i], a[(y & ~1u) * width + (x & ~1u)]);
            }
        }
    }
}

TEST(TestPatternTest, TinyImagesAndBadArguments) {
    for (const CameraType& c : kCameraTypes) {
        for (uint32_t w : {1u, 2u, 3u, 63u}) {
            for (uint32_t h : {1u, 2u, 7u}) {
                // The buffer has exactly the frame's size, so a write or read past a small or
                // odd-sized image leaves the allocation, where a memory checker can see it.
                std::vector<uint8_t> frame(FrameBytes(w, h, c.type));
                RenderTestPattern(w, h, c.type, 9, frame.data());
                // The decoded value is ignored, since images this small need not have room for the
                // index; the call only has to return.
                DecodeFrameIndex(w, h, c.type, frame.data());
            }
        }
    }
    // A null target and an unknown type must both return without drawing.
    RenderTestPattern(4, 4, PvPixelTypes::Mono8, 1, nullptr);
    RenderTestPattern(4, 4, PvPixelTypes::Undefined, 1, nullptr);
}

}  // namespace
