// PvFilterRGB: settings, Apply in place, grey-world white balance.
#include <gtest/gtest.h>
#include <zynsdk/PvSDK.h>

#include <vector>

#include "zynsdk/testing/TestHooks.h"

namespace {

// Checks how PvFilterRGB stores its gains and offsets, applies them to pixels and derives gains
// from a picture. Most images are byte vectors attached to a PvBuffer, so Apply changes the vector
// itself and the test can compare it directly. WhiteBalance only measures the picture and sets the
// gains, with green fixed at 1.0; a separate Apply changes the pixels. Calls that fail are told
// apart by result code: a missing or incomplete image, an unsuitable pixel format, or a picture
// without green.
TEST(FilterRGBTest, DefaultsAndReset) {
    PvFilterRGB filter;
    EXPECT_EQ(filter.GetGainR(), 1.0);
    EXPECT_EQ(filter.GetGainG(), 1.0);
    EXPECT_EQ(filter.GetGainB(), 1.0);
    // These gains are exact in binary, so they can be compared with EXPECT_EQ.
    filter.SetGainR(1.5);
    filter.SetGainG(0.25);
    filter.SetGainB(2.0);
    filter.SetOffsetR(-10);
    filter.SetOffsetG(20);
    filter.SetOffsetB(255);
    EXPECT_EQ(filter.GetGainR(), 1.5);
    EXPECT_EQ(filter.GetGainG(), 0.25);
    EXPECT_EQ(filter.GetGainB(), 2.0);
    EXPECT_EQ(filter.GetOffsetR(), -10);
    EXPECT_EQ(filter.GetOffsetG(), 20);
    EXPECT_EQ(filter.GetOffsetB(), 255);
    filter.Reset();
    EXPECT_EQ(filter.GetGainR(), 1.0);
    EXPECT_EQ(filter.GetGainB(), 1.0);
    EXPECT_EQ(filter.GetOffsetR(), 0);
    EXPECT_EQ(filter.GetOffsetB(), 0);
}

// Gain multiplies and offset adds: R is 100 * 2.0 = 200, G is 100 + 5 = 105, B is 100 * 0.5 = 50.
// The three results differ, so a swapped channel shows up in any layout.
TEST(FilterRGBTest, ApplyInPlaceByLayout) {
    PvFilterRGB filter;
    filter.SetGainR(2.0);
    filter.SetOffsetG(5);
    filter.SetGainB(0.5);
    // One pixel R 100, G 100, B 100 in each layout, bytes in memory order.
    const struct {
        PvPixelType type;
        std::vector<uint8_t> expected;
    } cases[] = {
        {PvPixelTypes::RGB8Packed, {200, 105, 50}},
        {PvPixelTypes::BGR8Packed, {50, 105, 200}},
        {PvPixelTypes::RGB24, {50, 105, 200}},
        {PvPixelTypes::RGB32, {50, 105, 200, 0x33}},  // the fourth byte stays
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> pixel(c.expected.size(), 100);
        // Unlike the colour bytes, so a filter that touched it, or took it for a colour, would be
        // noticed.
        if (pixel.size() == 4) pixel[3] = 0x33;
        PvBuffer buffer;
        ASSERT_TRUE(buffer.Attach(pixel.data(), 1, 1, c.type).IsOK());
        ASSERT_TRUE(filter.Apply(&buffer).IsOK());
        EXPECT_EQ(pixel, c.expected) << c.type;
    }
    std::vector<uint8_t> mono(4, 100);
    PvBuffer buffer;
    // A valid image without colour channels is a format error, while a null pointer and a buffer
    // without an image are parameter errors.
    ASSERT_TRUE(buffer.Attach(mono.data(), 2, 2, PvPixelTypes::Mono8).IsOK());
    EXPECT_EQ(filter.Apply(&buffer).GetCode(), PvResult::INVALID_DATA_FORMAT);
    EXPECT_EQ(filter.Apply(nullptr).GetCode(), PvResult::INVALID_PARAMETER);
    PvBuffer empty;
    EXPECT_EQ(filter.Apply(&empty).GetCode(), PvResult::INVALID_PARAMETER);
}

// A frame whose colours vary but whose average is tinted R 160, G 128,
// B 102: grey world gives the gains that undo the tint.
class WhiteBalanceTest : public ::testing::Test {
  protected:
    // Each gain is the green mean over the channel's own mean: 0.8 for red and about 1.255 for
    // blue.
    static constexpr double kGainR = 128.0 / 160.0;
    static constexpr double kGainB = 128.0 / 102.0;

    // Per pixel: the tint plus or minus 20, alternating, so the means stay.
    static uint8_t Level(uint8_t mean, uint32_t i) {
        // A mean of 160 gives 180 and 140. The mean holds only if even and odd i occur equally
        // often, so image sizes below are chosen for that. Levels run from 82 to 180 and fit a
        // byte.
        return static_cast<uint8_t>(i % 2 == 0 ? mean + 20 : mean - 20);
    }
};

TEST_F(WhiteBalanceTest, RgbLayouts) {
    for (PvPixelType type : {PvPixelTypes::RGB8Packed, PvPixelTypes::BGR8Packed,
                             PvPixelTypes::RGB24, PvPixelTypes::RGB32}) {
        const size_t step = type == PvPixelTypes::RGB32 ? 4 : 3;
        const bool rgbOrder = type == PvPixelTypes::RGB8Packed;
        // In RGB32 the fourth byte keeps 0xFF, so counting it as a colour would shift the means.
        std::vector<uint8_t> image(8 * 4 * step, 0xFF);
        for (uint32_t i = 0; i < 32; ++i) {
            image[step * i + (rgbOrder ? 0 : 2)] = Level(160, i);
            // Green alternates by row, red and blue by pixel. Either way 16 of the 32 pixels are
            // above the mean and 16 below.
            image[step * i + 1] = Level(128, i / 8);
            image[step * i + (rgbOrder ? 2 : 0)] = Level(102, i);
        }
        PvBuffer buffer;
        ASSERT_TRUE(buffer.Attach(image.data(), 8, 4, type).IsOK());
        PvFilterRGB filter;
        // A non-zero offset, to show that measuring neither uses nor resets it.
        filter.SetOffsetR(7);
        ASSERT_TRUE(filter.WhiteBalance(&buffer).IsOK()) << type;
        EXPECT_NEAR(filter.GetGainR(), kGainR, 1e-9);
        EXPECT_EQ(filter.GetGainG(), 1.0);
        EXPECT_NEAR(filter.GetGainB(), kGainB, 1e-9);
        EXPECT_EQ(filter.GetOffsetR(), 7);  // offsets are left alone
    }
}

// Builds mosaics with one colour per pixel, where the means must be taken from the right sites.
// The four layouts place red differently, and the deeper formats also test two-byte samples.
TEST_F(WhiteBalanceTest, BayerMosaicsAtEachDepth) {
    const struct {
        PvPixelType type;
        // Colours of a 2 x 2 cell, upper row first.
        const char* sites;
        // Moves an 8-bit level up to the format's depth. All channels scale alike, so the expected
        // gains do not change.
        uint32_t shift;
    } cases[] = {
        {PvPixelTypes::BayerRG8, "RGGB", 0},
        {PvPixelTypes::BayerGR8, "GRBG", 0},
        {PvPixelTypes::BayerGB10, "GBRG", 2},
        {PvPixelTypes::BayerBG12, "BGGR", 4},
    };
    for (const auto& c : cases) {
        // Makes 3 x 2 = 6 cells, an even number, so three lie above the mean and three below.
        const uint32_t width = 6, height = 4;
        const size_t bytes = c.shift == 0 ? 1 : 2;
        std::vector<uint8_t> image(width * height * bytes);
        for (uint32_t y = 0; y < height; ++y) {
            for (uint32_t x = 0; x < width; ++x) {
                // The parities of y and x pick the site: in GBRG, x = 0 and y = 1 give index 2,
                // red.
                const char site = c.sites[(y & 1) * 2 + (x & 1)];
                // The four pixels of a cell share one number, so both greens get the same level.
                // Pixel x = 5, y = 3 is in cell 1 * 3 + 2 = 5.
                const uint32_t cell = (y / 2) * (width / 2) + x / 2;
                const uint8_t level = site == 'R'   ? Level(160, cell)
                                      : site == 'G' ? Level(128, cell)
                                                    : Level(102, cell);
                const uint32_t value = uint32_t{level} << c.shift;
                const size_t i = y * width + x;
                if (bytes == 1) {
                    image[i] = static_cast<uint8_t>(value);
                } else {
                    // Low byte first: red level 180 shifted by 2 is 720, stored as 0xD0, 0x02.
                    image[2 * i] = static_cast<uint8_t>(value & 0xFF);
                    image[2 * i + 1] = static_cast<uint8_t>(value >> 8);
                }
            }
        }
        PvBuffer buffer;
        ASSERT_TRUE(buffer.Attach(image.data(), width, height, c.type).IsOK());
        PvFilterRGB filter;
        ASSERT_TRUE(filter.WhiteBalance(&buffer).IsOK()) << c.sites;
        EXPECT_NEAR(filter.GetGainR(), kGainR, 1e-9) << c.sites;
        EXPECT_EQ(filter.GetGainG(), 1.0);
        EXPECT_NEAR(filter.GetGainB(), kGainB, 1e-9) << c.sites;
    }
}

// Runs both steps together: 160 * 0.8 and 102 * 1.255 both land on 128. The tolerance of 1 leaves
// room for rounding to bytes.
TEST_F(WhiteBalanceTest, BalancedFrameConvertsToGrey) {
    std::vector<uint8_t> image(4 * 4 * 3);
    for (size_t i = 0; i < 16; ++i) {
        image[3 * i] = 160;
        image[3 * i + 1] = 128;
        image[3 * i + 2] = 102;
    }
    PvBuffer buffer;
    ASSERT_TRUE(buffer.Attach(image.data(), 4, 4, PvPixelTypes::RGB8Packed).IsOK());
    PvFilterRGB filter;
    ASSERT_TRUE(filter.WhiteBalance(&buffer).IsOK());
    ASSERT_TRUE(filter.Apply(&buffer).IsOK());
    for (size_t i = 0; i < image.size(); ++i) EXPECT_NEAR(image[i], 128, 1) << i;
}

// A picture without colour is no error. The gains set beforehand must be replaced by 1.0, not
// kept.
TEST_F(WhiteBalanceTest, MonochromeGivesNeutralGains) {
    std::vector<uint8_t> image(16, 90);
    PvBuffer buffer;
    ASSERT_TRUE(buffer.Attach(image.data(), 4, 4, PvPixelTypes::Mono8).IsOK());
    PvFilterRGB filter;
    filter.SetGainR(3.0);
    filter.SetGainB(0.5);
    ASSERT_TRUE(filter.WhiteBalance(&buffer).IsOK());
    EXPECT_EQ(filter.GetGainR(), 1.0);
    EXPECT_EQ(filter.GetGainG(), 1.0);
    EXPECT_EQ(filter.GetGainB(), 1.0);
}

TEST_F(WhiteBalanceTest, FramesThatCannotBeMeasured) {
    PvFilterRGB filter;
    filter.SetGainR(2.0);
    // All black: no green to measure against; the gains stay.
    std::vector<uint8_t> black(4 * 4 * 3, 0);
    PvBuffer buffer;
    ASSERT_TRUE(buffer.Attach(black.data(), 4, 4, PvPixelTypes::RGB8Packed).IsOK());
    // A failed measurement must not change the filter, so the red gain set above is still 2.0.
    EXPECT_EQ(filter.WhiteBalance(&buffer).GetCode(), PvResult::GENERIC_ERROR);
    EXPECT_EQ(filter.GetGainR(), 2.0);
    // No red at all: the largest gain, not a division by zero.
    std::vector<uint8_t> greenBlue(4 * 4 * 3, 50);
    // Green and blue stay at 50, so blue needs gain 1.0, while a red mean of 0 is held to the
    // limit of 64.
    for (size_t i = 0; i < 16; ++i) greenBlue[3 * i] = 0;
    ASSERT_TRUE(buffer.Attach(greenBlue.data(), 4, 4, PvPixelTypes::RGB8Packed).IsOK());
    ASSERT_TRUE(filter.WhiteBalance(&buffer).IsOK());
    EXPECT_EQ(filter.GetGainR(), 64.0);
    EXPECT_EQ(filter.GetGainB(), 1.0);

    EXPECT_EQ(filter.WhiteBalance(nullptr).GetCode(), PvResult::INVALID_PARAMETER);
    PvBuffer empty;
    EXPECT_EQ(filter.WhiteBalance(&empty).GetCode(), PvResult::INVALID_PARAMETER);
    std::vector<uint8_t> bytes(16);
    PvBuffer unknown;
    // Attach accepts the pixel type without knowing it; the refusal comes from WhiteBalance.
    ASSERT_TRUE(unknown.Attach(bytes.data(), 4, 4, 0x01080099).IsOK());
    EXPECT_EQ(filter.WhiteBalance(&unknown).GetCode(), PvResult::INVALID_DATA_FORMAT);
    PvBuffer cut;
    ASSERT_TRUE(cut.AllocRaw(10).IsOK());
    // Declares a 4 x 4 Mono8 image, which needs 16 bytes, over only 10. The format alone would be
    // accepted, as the monochrome test shows, so the error comes from the short data.
    zynsdk::TestHooks::SetImage(cut, 4, 4, PvPixelTypes::Mono8, 10);
    EXPECT_EQ(filter.WhiteBalance(&cut).GetCode(), PvResult::INVALID_PARAMETER);
}

}  // namespace
