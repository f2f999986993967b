// Image region parameters 0 to 3: clamping without overflow, and the stop and
// restart of a running acquisition around region and pixel-format changes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>

#include "ParameterFixture.h"

namespace {

using zyn::test::kUntouched;
using zynsdk::virt::RecordEntry;

struct RegionCase {
    const char* label;
    uint32_t id;
    int maxWidth;
    int maxHeight;
    int width;   // m_iWidth before the set (offset X)
    int height;  // m_iHeight before the set (offset Y)
    int bayerMode;
    uint32_t value;
    int stored;
};

void PrintTo(const RegionCase& c, std::ostream* os) {
    *os << c.label << ": SetParameter(" << c.id << ", " << c.value << ") -> " << c.stored;
}

const RegionCase kRegionCases[] = {
    // Width: 8 .. maximum, multiple of 8.
    {"WidthRaisedTo8", 0, 1000, 1000, 640, 480, 4, 5, 8},
    {"WidthRoundedDown", 0, 1024, 1000, 640, 480, 4, 1001, 1000},
    {"WidthLoweredToMax", 0, 1000, 1000, 640, 480, 4, 1500, 1000},
    {"WidthMaxNotMultipleOf8", 0, 1003, 1000, 640, 480, 4, 2000, 1000},
    {"WidthNear2To32", 0, 1024, 1000, 640, 480, 4, 0xFFFFFFFF, 1024},
    {"WidthTopBitSet", 0, 1024, 1000, 640, 480, 4, 0x80000000, 1024},
    {"WidthMaxBelow8", 0, 4, 1000, 640, 480, 4, 100, 8},
    // Height: 1 .. maximum, even unless monochrome.
    {"HeightEvenForBayer", 1, 1000, 1000, 640, 480, 0, 7, 6},
    {"HeightOddForMono", 1, 1000, 1000, 640, 480, 4, 7, 7},
    {"HeightRaisedTo1", 1, 1000, 1000, 640, 480, 4, 0, 1},
    {"HeightOneLineBayerGivesTwo", 1, 1000, 1000, 640, 480, 2, 1, 2},
    {"HeightNear2To32", 1, 1000, 768, 640, 480, 0, 0xFFFFFFFF, 768},
    {"HeightOddMaxBayer", 1, 1000, 767, 640, 480, 3, 0xFFFFFFFF, 766},
    {"HeightNoColourModeRoundsDown", 1, 1000, 1000, 640, 480, -1, 9, 8},
    // Offsets: the window stays inside the maximum; even.
    {"OffsetXKeptInside", 2, 1024, 1000, 1000, 480, 4, 99, 24},
    {"OffsetXRoundedDownToEven", 2, 1024, 1000, 640, 480, 4, 13, 12},
    {"OffsetXNear2To32", 2, 1024, 1000, 1000, 480, 4, 0xFFFFFFF0, 24},
    {"OffsetXWidthAboveMax", 2, 1024, 1000, 1100, 480, 4, 10, 0},
    {"OffsetYKeptInside", 3, 1000, 768, 640, 500, 4, 0xFFFFFFFF, 268},
    {"OffsetYTopBitSet", 3, 1000, 768, 640, 480, 4, 0x80000001, 288},
    {"OffsetYSmall", 3, 1000, 768, 640, 480, 4, 7, 6},
};

const char* const kRegionFeatures[] = {"Width", "Height", "OffsetX", "OffsetY"};

class RegionTest : public zyn::test::ParameterTest,
                   public ::testing::WithParamInterface<RegionCase> {
  protected:
    int Stored(uint32_t id) const {
        switch (id) {
            case 0:
                return device_->Setup().Width().load();
            case 1:
                return device_->Setup().Height().load();
            case 2:
                return device_->Parameters().OffsetX();
            default:
                return device_->Parameters().OffsetY();
        }
    }
};

TEST_P(RegionTest, ClampsAndWritesTheFeature) {
    LoadCamera();
    const RegionCase& c = GetParam();
    device_->Format().MaxWidth() = c.maxWidth;
    device_->Format().MaxHeight() = c.maxHeight;
    device_->Setup().Width() = c.width;
    device_->Setup().Height() = c.height;
    device_->Format().BayerRGBMode() = c.bayerMode;
    camera_->ClearRecord();

    EXPECT_EQ(Host()->SetParameter(c.id, c.value), 0);

    EXPECT_EQ(Stored(c.id), c.stored);
    EXPECT_GE(Stored(c.id), 0);
    const char* feature = kRegionFeatures[c.id];
    EXPECT_EQ(CameraValue(feature), c.stored);
    EXPECT_THAT(FeatureWrites(), ::testing::ElementsAre(feature));
    // Acquisition was not running: nothing else happened.
    EXPECT_EQ(IndexOf(RecordEntry::Kind::CommandExecute, "AcquisitionStop"), -1);
    EXPECT_EQ(Get(c.id), std::make_pair(0, static_cast<uint32_t>(c.stored)));
}

INSTANTIATE_TEST_SUITE_P(Clamps, RegionTest, ::testing::ValuesIn(kRegionCases),
                         [](const auto& info) { return std::string(info.param.label); });

using RegionFeatureTest = zyn::test::ParameterTest;

// Without the feature the region is still stored and 0 is returned; the get
// reports 0 and writes nothing.
TEST_F(RegionFeatureTest, AbsentFeatureIsNotReported) {
    LoadCamera();
    device_->Format().MaxWidth() = 2048;
    for (uint32_t id = 0; id < 4; ++id) camera_->RemoveFeature(kRegionFeatures[id]);

    EXPECT_EQ(Host()->SetParameter(0, 320), 0);
    EXPECT_EQ(device_->Setup().Width().load(), 320);
    for (uint32_t id = 0; id < 4; ++id) {
        SCOPED_TRACE(id);
        EXPECT_EQ(Host()->SetParameter(id, 16), 0);
        EXPECT_EQ(Get(id), std::make_pair(0, kUntouched));
    }
    for (uint32_t id = 0; id < 4; ++id) camera_->RestoreFeature(kRegionFeatures[id]);
}

// A region the IP engine refuses is not reported, and not kept either: the
// stored region goes on describing the frames the camera sends.
TEST_F(RegionFeatureTest, RefusedRegionIsNotReportedNorStored) {
    LoadCamera();
    device_->Format().MaxWidth() = 32768;  // no camera list entry: the sensor's limit decides
    ASSERT_EQ(device_->Setup().Width().load(), 640);
    EXPECT_EQ(Host()->SetParameter(0, 4096), 0);  // above the sensor width
    EXPECT_EQ(device_->Setup().Width().load(), 640);
    EXPECT_EQ(CameraValue("Width"), 640);

    camera_->FailFeature("Height", PvResult::ACCESS_DENIED);
    EXPECT_EQ(Host()->SetParameter(1, 240), 0);
    EXPECT_EQ(device_->Setup().Height().load(), 480);
    camera_->FailFeature("Height", 0);

    // While streaming, the frames keep their size.
    ASSERT_EQ(Host()->StartCapture(), 0);
    EXPECT_EQ(Host()->SetParameter(0, 4096), 0);
    FrameInfo frame{};
    ASSERT_EQ(Host()->CaptureFrame(&frame), 0);
    EXPECT_EQ(frame.Width, 640u);
    EXPECT_EQ(frame.Size, 640u * 480u);
    EXPECT_EQ(Host()->StopCapture(), 0);
}

// ---------------------------------------------------------------------------
// While frames stream, region and pixel-format changes stop acquisition,
// change the feature and start it again; the next frame has the new size.
// ---------------------------------------------------------------------------
struct StreamStep {
    uint32_t id;
    uint32_t value;
    const char* feature;
    uint32_t width;
    uint32_t height;
    uint32_t bitsPerPixel;
};

const StreamStep kStreamSteps[] = {
    {0, 320, "Width", 320, 480, 8},         // width
    {1, 240, "Height", 320, 240, 8},        // height
    {14, 0, "PixelFormat", 320, 240, 16},   // Mono10
    {301, 2, "PixelFormat", 320, 240, 16},  // BayerRG10
    {14, 2, "PixelFormat", 320, 240, 8},    // BayerRG8
    {2, 16, "OffsetX", 320, 240, 8},        // offset: same size
    {301, 4, "PixelFormat", 320, 240, 8},   // Mono8
    {0, 0xFFFFFFFF, "Width", 640, 240, 8},  // back to the maximum
};

TEST_F(RegionFeatureTest, StopsAndRestartsAcquisitionAroundChangesWhileStreaming) {
    LoadCamera();
    device_->Format().MaxWidth() = 640;
    device_->Format().MaxHeight() = 480;
    device_->Format().BitMode() = 2;
    device_->Format().BayerRGBMode() = 4;
    ASSERT_EQ(Host()->StartCapture(), 0);
    FrameInfo frame{};
    ASSERT_EQ(Host()->CaptureFrame(&frame), 0);
    EXPECT_EQ(frame.Size, 640u * 480u);

    for (const StreamStep& step : kStreamSteps) {
        SCOPED_TRACE(std::to_string(step.id) + " = " + std::to_string(step.value));
        camera_->ClearRecord();

        EXPECT_EQ(Host()->SetParameter(step.id, step.value), 0);

        const int stop = IndexOf(RecordEntry::Kind::CommandExecute, "AcquisitionStop");
        const int write = IndexOf(RecordEntry::Kind::FeatureWrite, step.feature);
        const int start = IndexOf(RecordEntry::Kind::CommandExecute, "AcquisitionStart");
        EXPECT_GE(stop, 0);
        EXPECT_GT(write, stop);
        EXPECT_GT(start, write);
        EXPECT_EQ(device_->Acquisition().AcquisitionFlag().load(), 1);

        // A frame the grab thread had already taken before the stop may still
        // be handed out once; the frames after it have the new size.
        const uint32_t size = step.width * step.height * (step.bitsPerPixel / 8);
        FrameInfo next{};
        for (int attempt = 0; attempt < 3; ++attempt) {
            next = FrameInfo{};
            ASSERT_EQ(Host()->CaptureFrame(&next), 0);
            if (next.BitsPerPixel == step.bitsPerPixel && next.Size == size) break;
        }
        EXPECT_EQ(next.Width, step.width);
        EXPECT_EQ(next.Height, step.height);
        EXPECT_EQ(next.BitsPerPixel, step.bitsPerPixel);
        EXPECT_EQ(next.Size, size);
    }
    EXPECT_EQ(Host()->StopCapture(), 0);
}

}  // namespace
