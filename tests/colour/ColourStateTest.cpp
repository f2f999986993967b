// The colour state: gamma curve and lookup table, gain tables, gains and
// offsets pushed to the RGB filter and persisted, and the white balance.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <numeric>
#include <vector>

#include "ColourFixture.h"
#include "ColourValues.h"

namespace {

using zyn::test::ColourTest;
using zyn::test::FlatMosaic;
using zyn::test::PollFor;
using zyn::test::Rgb;

// Tests the gamma and gain helpers directly, then the host's colour calls on a loaded camera,
// looking for the results in the device, the RGB filter and the settings file. A gain is a whole
// number of hundredths in parameters 303 to 305 and in the file but a double in the device, so
// many checks are about that conversion losing nothing. The last two tests measure white balance,
// first by hand on one frame, then on the grab thread during capture.
std::array<uint8_t, 256> GammaTable(float gamma) {
    std::array<uint8_t, 256> table{};
    zyn::colour::ColourProcessing::BuildGammaTable(table.data(), gamma);
    return table;
}

// The values fit 255 * (k + 1) / 256 rounded to nearest: k = 127 gives 127.5 and rounds up to 128,
// k = 128 gives 128.496 and rounds down to it, so 128 occurs twice and 0 does not occur.
TEST(GammaTable, GammaOneShiftsTheLowerHalfByOne) {
    const auto table = GammaTable(1.0f);
    // Entry k stands for (k + 1) / 256: k + 1 up to 127, then k.
    for (int k = 0; k <= 127; ++k) EXPECT_EQ(table[k], k + 1) << k;
    for (int k = 128; k <= 254; ++k) EXPECT_EQ(table[k], k) << k;
    EXPECT_EQ(table[255], 255);
}

TEST(GammaTable, KnownEntriesOfOtherCurves) {
    struct Case {
        float gamma;
        std::array<std::pair<int, int>, 8> entries;
    };
    // Reference values computed in single precision as the table is.
    const Case cases[] = {
        {2.2f,
         {{{0, 0}, {1, 0}, {15, 1}, {63, 12}, {127, 55}, {191, 135}, {254, 253}, {255, 255}}}},
        {0.45f,
         {{{0, 21}, {1, 29}, {15, 73}, {63, 137}, {127, 187}, {191, 224}, {254, 255}, {255, 255}}}},
    };
    for (const Case& c : cases) {
        const auto table = GammaTable(c.gamma);
        for (const auto& [k, value] : c.entries) EXPECT_EQ(table[k], value) << c.gamma << " " << k;
        // Equal neighbours are allowed, since rounding merges dark levels: entries 0 and 1 of the
        // 2.2 curve are both 0.
        for (int k = 1; k < 256; ++k) EXPECT_GE(table[k], table[k - 1]) << c.gamma << " " << k;
    }
}

TEST(GammaTable, NonFiniteGammaGivesValidEntries) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const auto table = GammaTable(nan);  // must not be undefined behaviour
    // A NaN exponent gives NaN unless the base is 1, and converting NaN to an integer is undefined
    // in C++, so these entries must be settled as 0 before the conversion.
    for (int k = 0; k < 255; ++k) EXPECT_EQ(table[k], 0) << k;
    EXPECT_EQ(table[255], 255);                                     // 1 to any power is 1
    zyn::colour::ColourProcessing::BuildGammaTable(nullptr, 1.0f);  // ignored
}

TEST(GainHundredths, SetOrStoredValuesComeBackUnchanged) {
    // Plain truncation of the gain times 100 would lose a step on some values: 0.29 * 100 is
    // 28.999999999999996 in double precision and would become 28.
    for (int n = 0; n <= 1600; ++n) {
        EXPECT_EQ(zyn::colour::GainToHundredths(n / 100.0), n) << n;
    }
}

// Digits beyond the hundredths are dropped toward zero, so 0.999 gives 99 and -0.505 gives -50.
// Any tolerance that rescues 0.29 must stay too small to lift these.
TEST(GainHundredths, MeasuredGainsTruncate) {
    EXPECT_EQ(zyn::colour::GainToHundredths(1.237), 123);
    EXPECT_EQ(zyn::colour::GainToHundredths(1.2345), 123);
    EXPECT_EQ(zyn::colour::GainToHundredths(0.999), 99);
    EXPECT_EQ(zyn::colour::GainToHundredths(-0.505), -50);
    // NaN and values beyond the int range still get a defined result: 0, and the largest int.
    EXPECT_EQ(zyn::colour::GainToHundredths(std::numeric_limits<double>::quiet_NaN()), 0);
    EXPECT_EQ(zyn::colour::GainToHundredths(1e300), std::numeric_limits<int>::max());
}

TEST_F(ColourTest, SetGammaBuildsTheTableAndReportsItsSwitch) {
    LoadColourCamera();
    ASSERT_EQ(Host()->SetGamma(2.2f, 1), 0);
    float gamma = 0;
    int32_t enable = -1;
    ASSERT_EQ(Host()->GetGamma(&gamma, &enable), 0);
    EXPECT_FLOAT_EQ(gamma, 2.2f);
    EXPECT_EQ(enable, 1);
    const auto expected = GammaTable(2.2f);
    EXPECT_EQ(std::memcmp(device_->Colour().Lut(), expected.data(), 256), 0);

    // Switched off, the curve is still rebuilt.
    ASSERT_EQ(Host()->SetGamma(1.0f, 0), 0);
    ASSERT_EQ(Host()->GetGamma(&gamma, &enable), 0);
    EXPECT_FLOAT_EQ(gamma, 1.0f);
    EXPECT_EQ(enable, 0);
    // Entry 0 tells the curves apart: it is 1 for gamma 1.0 but was 0 for the 2.2 curve set
    // before.
    EXPECT_EQ(device_->Colour().Lut()[0], 1);
    EXPECT_EQ(device_->Colour().Lut()[255], 255);
}

// Of the modes tried, 1 copies the host's table while 0 and 2 leave the device's table alone. The
// mode is stored either way and comes back as the enable value of GetGamma, because both calls
// share one switch.
TEST_F(ColourTest, LookupTableModes) {
    LoadColourCamera();
    std::array<uint8_t, 256> inverted{};
    for (int i = 0; i < 256; ++i) inverted[i] = static_cast<uint8_t>(255 - i);
    std::array<uint8_t, 256> before{};
    std::memcpy(before.data(), device_->Colour().Lut(), 256);

    // Null table: refused, nothing changes.
    EXPECT_EQ(Host()->SetLookupTable(nullptr, 1), 18);
    EXPECT_EQ(std::memcmp(device_->Colour().Lut(), before.data(), 256), 0);

    struct Case {
        int mode;
        bool copies;
    };
    for (const Case c : {Case{0, false}, Case{2, false}, Case{1, true}, Case{0, false}}) {
        std::array<uint8_t, 256> table{};
        // Adding the mode makes the tables differ: entry 0 is 0 for mode 0 and 1 for mode 1. The
        // last pass therefore offers a table unlike the one mode 1 stored, and a wrong copy would
        // show.
        for (int i = 0; i < 256; ++i) table[i] = static_cast<uint8_t>((i * 7 + c.mode) & 0xFF);
        std::memcpy(before.data(), device_->Colour().Lut(), 256);
        ASSERT_EQ(Host()->SetLookupTable(table.data(), c.mode), 0);
        EXPECT_EQ(std::memcmp(device_->Colour().Lut(), (c.copies ? table : before).data(), 256), 0)
            << "mode " << c.mode;
        float gamma = 0;
        int32_t enable = -1;
        ASSERT_EQ(Host()->GetGamma(&gamma, &enable), 0);
        EXPECT_EQ(enable, c.mode);
    }
}

// One null pointer refuses the whole call with 18, so the pointers have to be checked before the
// first write; the valid outputs keep their markers.
TEST_F(ColourTest, NullHostPointersAreRefused) {
    LoadColourCamera();
    float gamma = -1.0f;
    int32_t enable = -1;
    EXPECT_EQ(Host()->GetGamma(nullptr, &enable), 18);
    EXPECT_EQ(Host()->GetGamma(&gamma, nullptr), 18);
    EXPECT_EQ(enable, -1);
    EXPECT_EQ(gamma, -1.0f);

    std::array<uint8_t, 256> r{}, g{}, b{};
    r.fill(7);
    g.fill(7);
    b.fill(7);
    EXPECT_EQ(Host()->GetGainTables(nullptr, g.data(), b.data()), 18);
    EXPECT_EQ(Host()->GetGainTables(r.data(), nullptr, b.data()), 18);
    EXPECT_EQ(Host()->GetGainTables(r.data(), g.data(), nullptr), 18);
    for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(r[i], 7);
        EXPECT_EQ(g[i], 7);
        EXPECT_EQ(b[i], 7);
    }
}

TEST_F(ColourTest, GainTables) {
    LoadColourCamera();
    std::array<uint8_t, 256> r{}, g{}, b{};
    ASSERT_EQ(Host()->GetGainTables(r.data(), g.data(), b.data()), 0);
    for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(r[i], i);
        EXPECT_EQ(g[i], i);
        EXPECT_EQ(b[i], i);
    }

    ASSERT_EQ(Host()->SetParameter(303, 200), 0);  // red 2.00
    ASSERT_EQ(Host()->SetParameter(305, 50), 0);   // blue 0.50
    ASSERT_EQ(Host()->GetGainTables(r.data(), g.data(), b.data()), 0);
    for (int i = 0; i < 256; ++i) {
        // Products are truncated and held at 255: red 127 gives 254 and red 128 gives 255, while
        // blue 255 gives 127.5 and becomes 127.
        EXPECT_EQ(r[i], i <= 127 ? 2 * i : 255) << i;
        EXPECT_EQ(g[i], i) << i;
        EXPECT_EQ(b[i], i / 2) << i;
    }
}

TEST_F(ColourTest, EveryGainRoundTripsThroughTheFile) {
    LoadColourCamera(0);
    const struct {
        uint32_t id;
        const char* key;
    } channels[] = {{303, "RGAIN"}, {304, "GGAIN"}, {305, "BGAIN"}};
    for (const auto& channel : channels) {
        // Red takes all 1601 values; green and blue step by 7, which makes 229 file writes apiece.
        for (uint32_t value = 0; value <= 1600; value += (channel.id == 303 ? 1 : 7)) {
            ASSERT_EQ(Host()->SetParameter(channel.id, value), 0);
            ASSERT_EQ(FileValue("AWB", channel.key), static_cast<int>(value)) << channel.key;
        }
    }
    // Stored values are read back by the next load unchanged (no drift).
    for (int value : {115, 29, 57, 58, 113, 116, 1600, 0}) {
        ASSERT_TRUE(zyn::platform::WritePrivateProfileStringA(
            "AWB", "RGAIN", std::to_string(value).c_str(), device_->Settings().IniFile()));
        // The second load starts from whatever the first left in the file. If a load wrote back a
        // truncated gain, 115 would slip to 114 and then be read as such.
        device_->Settings().LoadCameraSettings(device_->HeadLink().CameraType());
        device_->Settings().LoadCameraSettings(device_->HeadLink().CameraType());
        EXPECT_EQ(FileValue("AWB", "RGAIN"), value);
        EXPECT_DOUBLE_EQ(device_->Colour().GainR().load(), value / 100.0);
    }
}

TEST_F(ColourTest, GainReadsBackAsSet) {
    // GetParameter of a gain gives back the hundredths that were set.
    LoadColourCamera(0);
    for (uint32_t value : {0u, 29u, 57u, 58u, 100u, 113u, 114u, 115u, 116u, 150u, 1600u}) {
        ASSERT_EQ(Host()->SetParameter(304, value), 0);
        EXPECT_EQ(Get(304), value);
    }
}

TEST_F(ColourTest, OffsetsReachTheFilterAndLeaveTheGainsInTheFile) {
    LoadColourCamera();
    ASSERT_EQ(Host()->SetParameter(303, 115), 0);
    // Offsets are sent with 255 added so that they stay unsigned. The filter gets value - 255: 0
    // becomes -255, 255 becomes 0 and 300 becomes 45.
    const struct {
        uint32_t id;
        uint32_t value;
        int offset;
    } cases[] = {{333, 0, -255}, {334, 510, 255}, {335, 255, 0}, {335, 300, 45}};
    for (const auto& c : cases) {
        ASSERT_EQ(Host()->SetParameter(c.id, c.value), 0);
        EXPECT_EQ(Get(c.id), c.value);
        const int32_t filterOffset = c.id == 333   ? device_->Colour().FilterRGB().GetOffsetR()
                                     : c.id == 334 ? device_->Colour().FilterRGB().GetOffsetG()
                                                   : device_->Colour().FilterRGB().GetOffsetB();
        EXPECT_EQ(filterOffset, c.offset);
        // Setting an offset must not disturb the stored gains. Red is 1.15 because truncating 1.15
        // * 100 would give 114.
        EXPECT_EQ(FileValue("AWB", "RGAIN"), 115);
        EXPECT_EQ(FileValue("AWB", "GGAIN"), 100);
    }
    // 510 is the top of the range; 511 is refused before the filter is touched, so red keeps the
    // -255 of the first case.
    EXPECT_EQ(Host()->SetParameter(333, 511), 18);
    EXPECT_EQ(device_->Colour().FilterRGB().GetOffsetR(), -255);
}

TEST_F(ColourTest, TheFilterReachesEveryConverter) {
    LoadColourCamera();
    // Detaching the filter everywhere first ensures that the pointers found below were put there
    // by ApplyColorFilter.
    device_->Colour().Converter().SetRGBFilter(nullptr);
    device_->Display().MainWindow().GetConverter().SetRGBFilter(nullptr);
    for (int i = 0; i < zyn::display::kSubDisplayCount; ++i)
        device_->Display().SubWindow(i).GetConverter().SetRGBFilter(nullptr);
    // These writes bypass SetParameter, so it takes ApplyColorFilter to carry the values to the
    // filter and the file.
    device_->Colour().GainB() = 1.25;
    device_->Colour().OffsetG() = -3;
    ASSERT_EQ(device_->Colour().ApplyColorFilter(), 0);
    EXPECT_EQ(device_->Colour().Converter().GetRGBFilter(), &device_->Colour().FilterRGB());
    EXPECT_EQ(device_->Display().MainWindow().GetConverter().GetRGBFilter(),
              &device_->Colour().FilterRGB());
    for (int i = 0; i < zyn::display::kSubDisplayCount; ++i)
        EXPECT_EQ(device_->Display().SubWindow(i).GetConverter().GetRGBFilter(),
                  &device_->Colour().FilterRGB());
    EXPECT_DOUBLE_EQ(device_->Colour().FilterRGB().GetGainB(), 1.25);
    EXPECT_EQ(device_->Colour().FilterRGB().GetOffsetG(), -3);
    EXPECT_EQ(FileValue("AWB", "BGAIN"), 125);
    // Lookup-table and gamma calls rewrite the gains too.
    device_->Colour().GainB() = 0.75;
    ASSERT_EQ(Host()->SetGamma(1.0f, 0), 0);
    EXPECT_EQ(FileValue("AWB", "BGAIN"), 75);
    device_->Colour().GainB() = 0.5;
    uint8_t table[256] = {};
    // Mode 0 does not copy this table of zeros, yet the call still stores the gains.
    ASSERT_EQ(Host()->SetLookupTable(table, 0), 0);
    EXPECT_EQ(FileValue("AWB", "BGAIN"), 50);
}

// A frame tinted (200, 100, 50): the measured gains, fed back as the grab
// thread does, make the converted frame grey.
TEST_F(ColourTest, WhiteBalanceNeutralisesATintedFrame) {
    LoadColourCamera();
    constexpr uint32_t kWidth = 16, kHeight = 8;
    // Mode 2 is the RG order and has to agree with the BayerRG8 given to Attach, or the channels
    // would be measured at the wrong sites.
    std::vector<uint8_t> mosaic = FlatMosaic(2, kWidth, kHeight, Rgb{200, 100, 50});
    PvBuffer frame;
    ASSERT_TRUE(frame.Attach(mosaic.data(), kWidth, kHeight, PvPixelTypes::BayerRG8).IsOK());
    ASSERT_TRUE(device_->Colour().FilterRGB().WhiteBalance(&frame).IsOK());
    frame.Detach();
    const double gains[3] = {device_->Colour().FilterRGB().GetGainR(),
                             device_->Colour().FilterRGB().GetGainG(),
                             device_->Colour().FilterRGB().GetGainB()};
    // Green is the reference: red needs 100 / 200 = 0.50 and blue 100 / 50 = 2.00. Parameters 303,
    // 304 and 305 follow the order of the array.
    for (int c = 0; c < 3; ++c)
        ASSERT_EQ(Host()->SetParameter(303 + c, zyn::colour::GainToHundredths(gains[c])), 0);
    EXPECT_EQ(FileValue("AWB", "RGAIN"), 50);
    EXPECT_EQ(FileValue("AWB", "GGAIN"), 100);
    EXPECT_EQ(FileValue("AWB", "BGAIN"), 200);

    FrameInfo source{1, static_cast<uint32_t>(mosaic.size()), kWidth, kHeight, 8, mosaic.data()};
    std::vector<uint8_t> out(kWidth * kHeight * 3, 0xEE);
    FrameInfo destination{0, static_cast<uint32_t>(out.size()), 0, 0, 24, out.data()};
    ASSERT_EQ(Host()->ConvertImage(&source, &destination, 1), 0);
    // 200 * 0.50, 100 * 1.00 and 50 * 2.00 are all 100.
    for (size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], 100) << i;
}

TEST_F(ColourTest, RequestedWhiteBalanceIsServedWhileAcquiring) {
    LoadColourCamera();
    ASSERT_EQ(Host()->RequestWhiteBalance(1, 2, 3, 4, 5), 0);
    EXPECT_EQ(device_->Colour().WhiteBalanceRequested(), 1);
    device_->Colour().GainR() = 3.0;  // replaced by the measurement
    ASSERT_EQ(Host()->StartCapture(), 0);
    ASSERT_TRUE(PollFor([&] { return device_->Colour().WhiteBalanceRequested() == 0; }));
    // The measured gains end up, in hundredths, in the device and the file.
    ASSERT_TRUE(PollFor([&] {
        // A cleared request flag need not mean that the file is written yet, hence this second
        // wait.
        return zyn::colour::GainToHundredths(device_->Colour().GainR().load()) ==
               FileValue("AWB", "RGAIN");
    }));
    Host()->StopCapture();
    EXPECT_EQ(FileValue("AWB", "RGAIN"),
              zyn::colour::GainToHundredths(device_->Colour().FilterRGB().GetGainR()));
    EXPECT_EQ(FileValue("AWB", "BGAIN"),
              zyn::colour::GainToHundredths(device_->Colour().FilterRGB().GetGainB()));
    // 300 is the gain of 3.00 planted above; finding it would mean that the old gain was saved
    // instead of the measured one.
    EXPECT_NE(FileValue("AWB", "RGAIN"), 300);
}

}  // namespace
