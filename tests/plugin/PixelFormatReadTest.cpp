// The two readers of "PixelFormat" that finish construction (and serve
// GetParameter): colour mode and bit mode from the format's name.
#include <gtest/gtest.h>
#include <zynsdk/PvBase.h>

#include "DriverFixture.h"
#include "ImagePathSupport.h"

namespace zyn::test {
namespace {

struct FormatCase {
    const char* name;
    int colourMode;
    int bitMode;
};

// The first match also fixes the colour mode: "BGR8Packed" gets 1, the same as "BayerGR10", not
// the 5 of "RGB8Packed". The bit mode follows the digits, so 10 gives 0, 8 gives 2, 12 gives 3 and
// 16 gives 10.
const FormatCase kFormats[] = {
    {"BayerRG12", 2, 3},  {"BayerGR10", 1, 0}, {"Mono16", 4, 10},   {"Mono8", 4, 2},
    {"RGB8Packed", 5, 2}, {"BayerGB8", 0, 2},  {"BayerBG10", 3, 0}, {"Mono12", 4, 3},
    {"BGR8Packed", 1, 2},  // contains "GR": the first matching test decides
};

class PixelFormatReadTest : public DriverTest {
  protected:
    void SetUp() override {
        DriverTest::SetUp();
        AddCamera(ImageConfig(64, 48, "Mono8"));
        ASSERT_NE(Load(0), nullptr);
    }
    void SetFormat(const char* name) {
        ASSERT_TRUE(camera_->Feature("PixelFormat")->SetEnumByName(name).IsOK()) << name;
    }
};

TEST_F(PixelFormatReadTest, ModesFollowTheFormatName) {
    for (const FormatCase& c : kFormats) {
        SCOPED_TRACE(c.name);
        SetFormat(c.name);
        // No row expects -7, so a reader that leaves a field alone cannot pass on a value left by
        // the previous format.
        device_->Format().BayerRGBMode() = -7;
        device_->Format().BitMode() = -7;
        EXPECT_EQ(device_->Format().ReadBitMode(), 0);
        EXPECT_EQ(device_->Format().BitMode(), c.bitMode);
        EXPECT_EQ(device_->Format().BayerRGBMode(), -7);  // ReadBitMode leaves the colour mode
        EXPECT_EQ(device_->Format().CurPixelFormat(),
                  static_cast<int>(PvPixelTypeFromName(c.name)));

        // ReadBitMode has just filled in the bit mode and the current format, so both are spoiled
        // again. The colour mode still holds -7 from above. ReadPixelFormat therefore has to write
        // all three itself.
        device_->Format().BitMode() = -7;
        device_->Format().CurPixelFormat() = 0;
        EXPECT_EQ(device_->Format().ReadPixelFormat(), 0);
        EXPECT_EQ(device_->Format().BayerRGBMode(), c.colourMode);
        EXPECT_EQ(device_->Format().BitMode(), c.bitMode);
        EXPECT_EQ(device_->Format().CurPixelFormat(),
                  static_cast<int>(PvPixelTypeFromName(c.name)));
    }
}

TEST_F(PixelFormatReadTest, CameraWithoutPixelFormatChangesNothing) {
    // The loaded camera is Mono8, which would read as colour mode 4 and bit mode 2. Starting from
    // 3 and 0 makes a stray write visible.
    device_->Format().BayerRGBMode() = 3;
    device_->Format().BitMode() = 0;
    device_->Format().CurPixelFormat() = 1234;
    camera_->RemoveFeature("PixelFormat");
    // The device's feature tree follows the camera's.
    EXPECT_EQ(device_->Format().ReadBitMode(), ZYN_NO_FEATURE);
    EXPECT_EQ(device_->Format().ReadPixelFormat(), ZYN_NO_FEATURE);
    EXPECT_EQ(device_->Format().BayerRGBMode(), 3);
    EXPECT_EQ(device_->Format().BitMode(), 0);
    EXPECT_EQ(device_->Format().CurPixelFormat(), 1234);
    camera_->RestoreFeature("PixelFormat");
}

}  // namespace
}  // namespace zyn::test
