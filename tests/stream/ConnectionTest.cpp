// Connection and stream set-up: packet size, pipeline sizing, the stream
// destination, and the stream-open retry.
#include <gtest/gtest.h>

#include <ostream>
#include <thread>

#include "DriverFixture.h"
#include "ImagePathSupport.h"

namespace zyn::test {
namespace {

const char* const kPacketSizeRefused = "FATAL ERROR: Unable to read packet size\n";

struct PipelineCase {
    const char* format;
    uint32_t bufferSize;
    int pixelSize;
};

void PrintTo(const PipelineCase& c, std::ostream* os) { *os << c.format; }

class PipelineSizeTest : public DriverTest, public ::testing::WithParamInterface<PipelineCase> {};

TEST_P(PipelineSizeTest, OneImagePerBuffer) {
    const PipelineCase& c = GetParam();
    auto camera = AddCamera(ImageConfig(640, 480, c.format));
    ASSERT_NE(Load(0), nullptr);
    EXPECT_EQ(device_->Setup().Width(), 640);
    EXPECT_EQ(device_->Setup().Height(), 480);
    EXPECT_EQ(device_->Format().PixelFormatValue(),
              static_cast<int>(PvPixelTypeFromName(c.format)));
    EXPECT_EQ(device_->Format().PixelSize(), c.pixelSize);
    EXPECT_EQ(device_->Pipeline().GetBufferSize(), c.bufferSize);
    EXPECT_EQ(device_->Pipeline().GetBufferCount(), 16u);
    EXPECT_TRUE(device_->Pipeline().IsStarted());
    EXPECT_TRUE(device_->Stream().IsOpen());
    EXPECT_EQ(debug_->Count("===>miPixelSize is " + std::to_string(c.pixelSize)), 1u);
    // The camera streams to the stream's own address and port.
    const auto destination = camera->StreamDestination();
    EXPECT_EQ(destination.first, device_->Stream().GetLocalIPAddress().str());
    EXPECT_EQ(destination.second, device_->Stream().GetLocalPort());
}

INSTANTIATE_TEST_SUITE_P(Formats, PipelineSizeTest,
                         ::testing::Values(PipelineCase{"Mono8", 307200, 1},
                                           PipelineCase{"RGB8Packed", 921600, 3},
                                           PipelineCase{"BayerRG12", 614400, 2}),
                         [](const auto& info) { return std::string(info.param.format); });

class ConnectionTest : public DriverTest {};

TEST_F(ConnectionTest, PacketSizeFromTheOpenParameters) {
    auto camera = AddCamera();
    ASSERT_NE(Load(1, 0, 1440), nullptr);
    EXPECT_EQ(camera->PacketSize(), 1440u);
    EXPECT_EQ(debug_->Count(kPacketSizeRefused), 0u);
    // The packet size is set before the stream is set up (which turns the
    // test image off).
    const auto record = camera->Record();
    int packetWrite = -1;
    int testImageWrite = -1;
    for (size_t i = 0; i < record.size(); ++i) {
        if (record[i].name == "GevSCPSPacketSize" && record[i].value == "1440")
            packetWrite = static_cast<int>(i);
        if (record[i].name == "TestImageSelector" && record[i].value == "Off" && testImageWrite < 0)
            testImageWrite = static_cast<int>(i);
    }
    ASSERT_GE(packetWrite, 0);
    ASSERT_GE(testImageWrite, 0);
    EXPECT_LT(packetWrite, testImageWrite);
}

// A size the camera refuses is logged; the negotiated size stays and the
// device works.
TEST_F(ConnectionTest, RefusedPacketSizeKeepsTheNegotiatedOne) {
    for (int32_t refused : {0, 100000}) {
        SCOPED_TRACE(refused);
        auto camera = AddCamera(ImageConfig(64, 48, "Mono8"));
        debug_->Clear();
        ASSERT_NE(Load(1, 0, refused), nullptr);
        EXPECT_EQ(debug_->Count(kPacketSizeRefused), 1u);
        EXPECT_GE(camera->PacketSize(), 576u);
        EXPECT_NE(camera->PacketSize(), static_cast<uint32_t>(refused));
        FrameInfo frame{};
        ASSERT_EQ(Host()->StartCapture(), 0);
        EXPECT_EQ(Host()->CaptureFrame(&frame), 0);
        EXPECT_EQ(frame.Size, 64u * 48u);
        Unload();
        zynsdk::virt::RemoveCamera(camera->Config().mac);
    }
}

// A second OpenStreaming (as after a link recovery) follows the camera's
// current image.
TEST_F(ConnectionTest, OpeningAgainFollowsTheCameraImage) {
    auto camera = AddCamera(ImageConfig(640, 480, "Mono8"));
    ASSERT_NE(Load(0), nullptr);
    device_->Setup().StopStreaming();
    ASSERT_TRUE(camera->Feature("Width")->SetInteger(320).IsOK());
    ASSERT_TRUE(camera->Feature("Height")->SetInteger(240).IsOK());
    ASSERT_TRUE(camera->Feature("PixelFormat")->SetEnumByName("BayerGR10").IsOK());
    EXPECT_EQ(device_->Setup().OpenStreaming(), 0);
    EXPECT_EQ(device_->Setup().Width(), 320);
    EXPECT_EQ(device_->Setup().Height(), 240);
    EXPECT_EQ(device_->Format().PixelSize(), 2);
    EXPECT_EQ(device_->Pipeline().GetBufferSize(), 320u * 240u * 2u);
    EXPECT_TRUE(device_->Pipeline().IsStarted());
    // Also with the stream still open (a restore without a loss).
    ASSERT_TRUE(camera->Feature("Width")->SetInteger(160).IsOK());
    EXPECT_EQ(device_->Setup().OpenStreaming(), 0);
    EXPECT_EQ(device_->Pipeline().GetBufferSize(), 160u * 240u * 2u);
    EXPECT_TRUE(device_->Stream().IsOpen());
}

// Without a bound the open is retried while the device stays connected, and
// the retry ends once the device is being closed.
TEST_F(ConnectionTest, UnboundedRetryEndsWhenTheDeviceCloses) {
    auto camera = AddCamera(ImageConfig(64, 48, "Mono8"));
    ASSERT_NE(Load(0), nullptr);
    device_->Setup().StopStreaming();
    camera->FailStreamOpen(1000000);
    const uint32_t before = camera->StreamOpenAttempts();
    std::atomic<int> result{-1};
    std::thread opener([&] { result = device_->Setup().OpenStreaming(); });
    EXPECT_TRUE(WaitFor([&] { return camera->StreamOpenAttempts() > before + 5; }));
    EXPECT_EQ(result.load(), -1);
    device_->Setup().Connected() = 0;
    opener.join();
    EXPECT_NE(result.load(), 0);
    EXPECT_FALSE(device_->Stream().IsOpen());
    camera->FailStreamOpen(0);
    device_->Setup().Connected() = 1;
}

}  // namespace
}  // namespace zyn::test
