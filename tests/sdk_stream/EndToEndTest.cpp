// A virtual camera streaming through device, stream and pipeline, as the
// driver uses them; the frames carry the test pattern.
#include <gtest/gtest.h>
#include <zynsdk/PvSDK.h>
#include <zynsdk/VirtualIPEngine.h>

#include <vector>

#include "virtual/TestPattern.h"

namespace {

// Drives one virtual camera through the whole receive path and checks what comes out of the
// pipeline. SetUp registers the camera, connects the device, opens the stream, points the camera
// at the stream's port, starts the pipeline and only then starts acquisition, so a test body
// begins with frames on their way. TearDown undoes this from the source down: camera, pipeline,
// stream, device. Tests retrieve a buffer, look at it and release it to the pipeline.
class EndToEndTest : public ::testing::Test {
  protected:
    void SetUp() override {
        config_.mac = "00:11:1c:00:5e:01";
        config_.ip = "169.254.94.1";
        config_.width = 64;
        config_.height = 48;
        config_.pixelFormat = "BayerRG8";
        // One frame every 2 ms, so ten frames take about 20 ms.
        config_.frameRate = 500.0;
        camera_ = zynsdk::virt::AddCamera(config_);
        ASSERT_NE(camera_, nullptr);
        ASSERT_TRUE(device_.Connect(config_.mac.c_str()).IsOK());
        ASSERT_TRUE(stream_.Open(config_.ip.c_str()).IsOK());
        // Needs the open stream: the local address and port sent to the device come from it.
        ASSERT_TRUE(
            device_.SetStreamDestination(stream_.GetLocalIPAddress(), stream_.GetLocalPort())
                .IsOK());
        // 64 x 48 pixels at one byte each give 3072 bytes, the size of each pipeline buffer.
        bytes_ = zynsdk::virt::FrameBytes(config_.width, config_.height, PvPixelTypes::BayerRG8);
        pipeline_.SetBufferCount(8);
        pipeline_.SetBufferSize(bytes_);
        ASSERT_TRUE(pipeline_.Start().IsOK());
        PvGenCommand* start = device_.GetGenParameters()->GetCommand("AcquisitionStart");
        ASSERT_NE(start, nullptr);
        ASSERT_TRUE(start->Execute().IsOK());
    }
    void TearDown() override {
        if (PvGenCommand* stop = device_.GetGenParameters()->GetCommand("AcquisitionStop")) {
            stop->Execute();
        }
        pipeline_.Stop();
        stream_.Close();
        device_.Disconnect();
        zynsdk::virt::RemoveCamera(config_.mac);
    }

    zynsdk::virt::CameraConfig config_;
    std::shared_ptr<zynsdk::virt::VirtualCamera> camera_;
    PvDevice device_;
    PvStream stream_;
    // Holds a pointer to stream_, so it is declared after it and destroyed before it.
    PvPipeline pipeline_{&stream_};
    uint32_t bytes_ = 0;
};

TEST_F(EndToEndTest, FramesArriveInOrderWithThePattern) {
    uint16_t lastBlock = 0;
    for (int i = 0; i < 10; ++i) {
        PvBuffer* buffer = nullptr;
        PvResult op;
        // The return value tells whether a buffer came within 5000 ms, op how that buffer's
        // reception ended.
        ASSERT_TRUE(pipeline_.RetrieveNextBuffer(&buffer, 5000, &op).IsOK()) << i;
        EXPECT_TRUE(op.IsOK());
        EXPECT_EQ(buffer->GetWidth(), config_.width);
        EXPECT_EQ(buffer->GetHeight(), config_.height);
        EXPECT_EQ(buffer->GetPixelType(), PvPixelTypes::BayerRG8);
        EXPECT_EQ(buffer->GetSize(), bytes_);
        EXPECT_EQ(buffer->GetBitsPerPixel(), 8u);
        if (i == 0) {
            EXPECT_EQ(buffer->GetBlockID(), 1);
        } else {
            EXPECT_GT(buffer->GetBlockID(), lastBlock);
        }
        lastBlock = buffer->GetBlockID();
        // The pattern numbers frames from 0, block IDs count from 1.
        EXPECT_EQ(zynsdk::virt::DecodeFrameIndex(config_.width, config_.height,
                                                 PvPixelTypes::BayerRG8, buffer->GetDataPointer()),
                  static_cast<uint64_t>(buffer->GetBlockID() - 1) & 0xFF);
        // Ten frames pass through eight buffers, so the loop depends on buffers going back.
        ASSERT_TRUE(pipeline_.ReleaseBuffer(buffer).IsOK());
    }
    int64_t images = 0;
    ASSERT_TRUE(stream_.GetParameters()->GetInteger("ImagesCount")->GetValue(images).IsOK());
    // A lower bound, because the camera keeps sending while the test reads.
    EXPECT_GE(images, 10);
}

TEST_F(EndToEndTest, AFrameConvertsToTheColourBars) {
    PvBuffer* buffer = nullptr;
    ASSERT_TRUE(pipeline_.RetrieveNextBuffer(&buffer, 5000).IsOK());
    PvBufferConverter converter;
    // The pixel checked below is column 44, inside bar 5 (columns 40 to 47), so its 3 x 3
    // neighbourhood holds no other bar.
    converter.SetBayerFilter(PvBayerFilter3X3);
    PvBuffer rgb;
    // Starts as a single pixel; the read at byte 3972 below relies on Convert having resized it to
    // the frame.
    ASSERT_TRUE(rgb.Alloc(1, 1, PvPixelTypes::RGB24).IsOK());
    ASSERT_TRUE(converter.Convert(buffer, &rgb).IsOK());
    ASSERT_TRUE(pipeline_.ReleaseBuffer(buffer).IsOK());
    // Bar 5 of 8 (red) at row 20: B, G, R = 0, 0, 255.
    const uint8_t* p = rgb.GetDataPointer() + 3 * (20 * config_.width + 5 * 8 + 4);
    EXPECT_EQ(p[0], 0);
    EXPECT_EQ(p[1], 0);
    EXPECT_EQ(p[2], 255);
}

TEST_F(EndToEndTest, StopAndRestartTheStream) {
    PvBuffer* held = nullptr;
    ASSERT_TRUE(pipeline_.RetrieveNextBuffer(&held, 5000).IsOK());
    const std::vector<uint8_t> copy(held->GetDataPointer(), held->GetDataPointer() + bytes_);
    // As the driver's link recovery: stop and close while a frame is held.
    ASSERT_TRUE(pipeline_.Stop().IsOK());
    ASSERT_TRUE(stream_.Close().IsOK());
    EXPECT_EQ(std::vector<uint8_t>(held->GetDataPointer(), held->GetDataPointer() + bytes_), copy);
    ASSERT_TRUE(pipeline_.ReleaseBuffer(held).IsOK());
    ASSERT_TRUE(stream_.Open(config_.ip.c_str()).IsOK());
    // The reopened stream may have another port, so the device is told again. Acquisition was not
    // stopped and needs no new start.
    ASSERT_TRUE(
        device_.SetStreamDestination(stream_.GetLocalIPAddress(), stream_.GetLocalPort()).IsOK());
    ASSERT_TRUE(pipeline_.Start().IsOK());
    PvBuffer* buffer = nullptr;
    ASSERT_TRUE(pipeline_.RetrieveNextBuffer(&buffer, 5000).IsOK());
    EXPECT_EQ(buffer->GetSize(), bytes_);
    ASSERT_TRUE(pipeline_.ReleaseBuffer(buffer).IsOK());
}

}  // namespace
