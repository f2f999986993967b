// Byte-exact delivery: a virtual camera plays a folder of images, and every
// path of the driver hands the host exactly the frames the camera made from
// them, with the block IDs in order.
#include <gtest/gtest.h>
#include <zynsdk/PvSDK.h>

#include <algorithm>
#include <filesystem>
#include <thread>

#include "DriverFixture.h"
#include "ImageFiles.h"
#include "ImagePathSupport.h"
#include "virtual/ImagePlayer.h"

namespace zyn::test {
namespace {

constexpr uint32_t kImages = 3;

struct DeliveryCase {
    const char* format;
    uint32_t width;
    uint32_t height;
};

// Odd widths where a format has no 2x2 cell.
constexpr DeliveryCase kCases[] = {
    {"Mono8", 63, 17},     {"Mono10", 41, 9},      {"Mono12", 33, 12},   {"Mono16", 40, 10},
    {"BayerGR8", 64, 16},  {"BayerRG8", 42, 18},   {"BayerGB8", 30, 8},  {"BayerBG8", 48, 6},
    {"BayerGR10", 32, 8},  {"BayerRG10", 34, 10},  {"BayerGB10", 36, 6}, {"BayerBG10", 38, 4},
    {"BayerGR12", 40, 12}, {"BayerRG12", 44, 10},  {"BayerGB12", 46, 8}, {"BayerBG12", 50, 14},
    {"RGB8Packed", 31, 7}, {"RGB8Packed", 64, 20},
};

class DeliveryTest : public DriverTest, public ::testing::WithParamInterface<DeliveryCase> {
  protected:
    // A camera playing three 16-bit colour images a little wider and lower
    // than its sensor (so they are cropped and centred), its region one
    // pixel in from the sensor's corner.
    void MakeCamera(const DeliveryCase& c, bool loop = true) {
        for (uint32_t i = 0; i < kImages; ++i) {
            WritePng(folder_.File("frame-" + std::to_string(i) + ".png"),
                     MakeImage(c.width + 5, c.height - 1, 3, 16, i + 1), 16);
        }
        zynsdk::virt::CameraConfig config = ImageConfig(c.width, c.height, c.format);
        config.sensorWidth = c.width + 2;
        config.sensorHeight = c.height + 2;
        config.images = folder_.Path();
        config.loop = loop;
        ASSERT_NE(AddCamera(config), nullptr);
        ASSERT_TRUE(camera_->Feature("OffsetX")->SetInteger(1).IsOK());
        ASSERT_TRUE(camera_->Feature("OffsetY")->SetInteger(1).IsOK());
        ASSERT_NE(Load(0), nullptr);
        // The driver sets the format of its colour mode at load; the case's
        // format is set on the camera afterwards, as a host's parameter does.
        ASSERT_TRUE(camera_->Feature("PixelFormat")->SetEnumByName(c.format).IsOK());
        ASSERT_EQ(device_->Format().ReadPixelFormat(), 0);
        device_->Acquisition().CaptureFrameTimeoutMs() = 2000;
        device_->Acquisition().CaptureSingleTimeoutMs() = 2000;
        device_->Acquisition().SequenceRetrieveTimeoutMs() = 2000;

        // The frames the camera makes, from the images decoded on their own.
        zynsdk::EnumEntry format;
        int64_t width = 0, height = 0, offsetX = 0, offsetY = 0;
        camera_->Feature("PixelFormat")->GetEnum(format);
        camera_->Feature("Width")->GetInteger(width);
        camera_->Feature("Height")->GetInteger(height);
        camera_->Feature("OffsetX")->GetInteger(offsetX);
        camera_->Feature("OffsetY")->GetInteger(offsetY);
        ASSERT_EQ(format.name, c.format);
        ASSERT_EQ(width, c.width);
        zynsdk::virt::FrameGeometry geometry;
        geometry.type = static_cast<PvPixelType>(format.value);
        geometry.width = static_cast<uint32_t>(width);
        geometry.height = static_cast<uint32_t>(height);
        geometry.offsetX = static_cast<uint32_t>(offsetX);
        geometry.offsetY = static_cast<uint32_t>(offsetY);
        geometry.sensorWidth = config.sensorWidth;
        geometry.sensorHeight = config.sensorHeight;
        std::string error;
        auto player = zynsdk::virt::ImagePlayer::Load(folder_.Path(), error);
        ASSERT_TRUE(player) << error;
        ASSERT_EQ(player->Count(), kImages);
        expected_.resize(kImages);
        for (uint32_t i = 0; i < kImages; ++i) {
            ASSERT_TRUE(zynsdk::virt::ConvertImage(player->Image(i), geometry, expected_[i]));
        }
        // Not all black: the images really reach the frame.
        ASSERT_TRUE(std::any_of(expected_[0].begin(), expected_[0].end(),
                                [](uint8_t b) { return b != 0; }));
    }

    // The frame of block ID `blockId` (the camera's n-th frame is block n
    // and image (n - 1) mod 3).
    ::testing::AssertionResult IsFrameOfBlock(uint32_t blockId, const uint8_t* data,
                                              uint32_t size) const {
        if (blockId == 0) return ::testing::AssertionFailure() << "block ID 0";
        const std::vector<uint8_t>& want = expected_[(blockId - 1) % kImages];
        if (data == nullptr || size != want.size()) {
            return ::testing::AssertionFailure()
                   << "block " << blockId << ": " << size << " bytes, want " << want.size();
        }
        const auto diff = std::mismatch(want.begin(), want.end(), data);
        if (diff.first != want.end()) {
            return ::testing::AssertionFailure()
                   << "block " << blockId << " differs at byte " << (diff.first - want.begin());
        }
        return ::testing::AssertionSuccess();
    }

    // One of the images' frames (for calls that give no block ID).
    ::testing::AssertionResult IsAnImagesFrame(const uint8_t* data, uint32_t size) const {
        for (const auto& want : expected_) {
            if (data != nullptr && size == want.size() &&
                std::equal(want.begin(), want.end(), data))
                return ::testing::AssertionSuccess();
        }
        return ::testing::AssertionFailure()
               << "a frame of " << size << " bytes none of the images";
    }

    void TearDown() override {
        held_.hold = false;
        DriverTest::TearDown();
    }

    TempFolder folder_;
    std::vector<std::vector<uint8_t>> expected_;
    FrameLog frames_;
    HeldCallback held_;
};

TEST_P(DeliveryTest, EveryPathGivesTheCamerasBytes) {
    const DeliveryCase c = GetParam();
    MakeCamera(c);

    // The frame callback: blocks in order, each its image's frame. It comes
    // first, while the camera has sent nothing yet, so that it gets the
    // frames of this run alone (after a single-frame capture the grab thread
    // may still hand it frames left in the stream, and the run's start
    // discards the rest of them).
    ASSERT_EQ(Host()->SetFrameCallback(&FrameLog::Callback, &frames_), 0);
    ASSERT_EQ(Host()->StartCapture(), 0);
    ASSERT_TRUE(WaitFor([&] { return frames_.Count() >= 7; }));

    // CaptureFrame into the driver's buffer and into host memory.
    FrameInfo driver{};
    ASSERT_EQ(Host()->CaptureFrame(&driver), 0);
    EXPECT_EQ(driver.Data, device_->Acquisition().CaptureBuffer());
    EXPECT_TRUE(IsFrameOfBlock(driver.BlockId, driver.Data, driver.Size)) << "CaptureFrame";
    std::vector<uint8_t> host(expected_[0].size() + 8, 0xEE);
    FrameInfo into{};
    into.Data = host.data();
    into.Size = static_cast<uint32_t>(expected_[0].size());
    ASSERT_EQ(Host()->CaptureFrame(&into), 0);
    EXPECT_EQ(into.Data, host.data());
    EXPECT_TRUE(IsFrameOfBlock(into.BlockId, into.Data, into.Size)) << "CaptureFrame, host memory";
    EXPECT_TRUE(std::all_of(host.end() - 8, host.end(), [](uint8_t b) { return b == 0xEE; }));
    EXPECT_GT(into.BlockId, driver.BlockId);

    // A block the callback did not see is one that found every buffer of
    // the stream taken (a host held up for longer than the buffers last, as
    // on a loaded machine): the stream counts each of those as dropped
    // before any later frame comes, so it is counted by now.
    ASSERT_EQ(Host()->SetFrameCallback(nullptr, nullptr), 0);
    const std::vector<FrameInfo> seen = frames_.Frames();
    int64_t dropped = -1;
    ASSERT_TRUE(
        device_->Stream().GetParameters()->GetInteger("FramesDropped")->GetValue(dropped).IsOK());
    int64_t skipped = 0;
    std::string blocks;
    for (const FrameInfo& frame : seen) blocks += " " + std::to_string(frame.BlockId);
    for (size_t i = 0; i < seen.size(); ++i) {
        std::vector<uint8_t> pixels;
        ASSERT_TRUE(frames_.PixelsOf(seen[i].BlockId, static_cast<int>(i), pixels));
        EXPECT_TRUE(
            IsFrameOfBlock(seen[i].BlockId, pixels.data(), static_cast<uint32_t>(pixels.size())))
            << "frame callback, call " << i;
        if (i > 0) {
            EXPECT_GT(seen[i].BlockId, seen[i - 1].BlockId) << "call " << i;
            skipped += static_cast<int64_t>(seen[i].BlockId) - seen[i - 1].BlockId - 1;
        }
    }
    EXPECT_LE(skipped, dropped) << "blocks missing from the frame callback that the stream had;"
                                << " the callback saw" << blocks;

    // CaptureSequence: a buffer taken from the stream while the grab thread
    // is held.
    ASSERT_EQ(Host()->SetFrameCallback(&HeldCallback::Callback, &held_), 0);
    ASSERT_TRUE(WaitFor([&] { return held_.calls.load() >= 1; }));
    FrameInfo sequence{};
    sequence.Size = static_cast<uint32_t>(expected_[0].size());
    const int32_t result = Host()->CaptureSequence(0, 2 * sequence.Size, 2, &sequence);
    held_.hold = false;
    ASSERT_EQ(result, 0);
    EXPECT_TRUE(IsAnImagesFrame(sequence.Data, sequence.Size)) << "CaptureSequence";
    ASSERT_EQ(Host()->StopCapture(), 0);
    ASSERT_EQ(Host()->SetFrameCallback(nullptr, nullptr), 0);

    // Without acquisition: CaptureSingleFrame into the driver's copy.
    FrameInfo single{};
    ASSERT_EQ(
        Host()->CaptureSingleFrame(&single, 0, device_->Acquisition().CaptureSingleTimeoutMs(), 0),
        0);
    EXPECT_TRUE(IsAnImagesFrame(single.Data, single.Size)) << "CaptureSingleFrame";
}

std::string CaseName(const ::testing::TestParamInfo<DeliveryCase>& info) {
    return std::string(info.param.format) + "_" + std::to_string(info.param.width) + "x" +
           std::to_string(info.param.height);
}

INSTANTIATE_TEST_SUITE_P(Formats, DeliveryTest, ::testing::ValuesIn(kCases), CaseName);

// Without Loop the images play once: three frames, then nothing more.
TEST_F(DeliveryTest, WithoutLoopTheImagesPlayOnce) {
    MakeCamera({"Mono8", 32, 8}, false);
    ASSERT_EQ(Host()->SetFrameCallback(&FrameLog::Callback, &frames_), 0);
    ASSERT_EQ(Host()->StartCapture(), 0);
    ASSERT_TRUE(WaitFor([&] { return frames_.Count() >= static_cast<int>(kImages); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // 20 frame periods
    EXPECT_EQ(frames_.Count(), static_cast<int>(kImages));
    EXPECT_EQ(camera_->FramesSent(), kImages);
    Host()->SetFrameCallback(nullptr, nullptr);
    const std::vector<FrameInfo> seen = frames_.Frames();
    for (size_t i = 0; i < seen.size(); ++i) {
        std::vector<uint8_t> pixels;
        ASSERT_TRUE(frames_.PixelsOf(seen[i].BlockId, static_cast<int>(i), pixels));
        EXPECT_EQ(seen[i].BlockId, i + 1);
        EXPECT_TRUE(
            IsFrameOfBlock(seen[i].BlockId, pixels.data(), static_cast<uint32_t>(pixels.size())));
    }
}

// The images are decoded when the camera is made: removing the files
// afterwards changes nothing.
TEST_F(DeliveryTest, ImagesAreDecodedOnceWhenTheCameraIsMade) {
    MakeCamera({"BayerRG8", 32, 8});
    for (uint32_t i = 0; i < kImages; ++i) {
        std::filesystem::remove(folder_.File("frame-" + std::to_string(i) + ".png"));
    }
    ASSERT_EQ(Host()->SetFrameCallback(&FrameLog::Callback, &frames_), 0);
    ASSERT_EQ(Host()->StartCapture(), 0);
    ASSERT_TRUE(WaitFor([&] { return frames_.Count() >= 4; }));
    Host()->SetFrameCallback(nullptr, nullptr);
    const std::vector<FrameInfo> seen = frames_.Frames();
    for (size_t i = 0; i < seen.size(); ++i) {
        std::vector<uint8_t> pixels;
        ASSERT_TRUE(frames_.PixelsOf(seen[i].BlockId, static_cast<int>(i), pixels));
        EXPECT_TRUE(
            IsFrameOfBlock(seen[i].BlockId, pixels.data(), static_cast<uint32_t>(pixels.size())));
    }
}

}  // namespace
}  // namespace zyn::test
