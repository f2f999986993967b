// The image source: frames to the stream endpoint the destination names.
// Frames are collected by a receiver of the test's own, opened straight on
// the transport.
#include <gtest/gtest.h>
#include <zynsdk/transport/Transport.h>

#include "Helpers.h"

namespace {

using zynsdk::IncomingFrame;
using zynsdk::virt::CameraConfig;

// The fields a test looks at, copied out of the frame during the callback. The image data itself
// is not kept, so nothing here depends on the frame once OnFrame has returned.
struct SeenFrame {
    uint16_t blockId;
    uint32_t width;
    uint32_t height;
    PvPixelType pixelType;
    uint32_t size;
    uint32_t missingPackets;
    uint64_t timestamp;
};

// Gathers frames while the test thread waits or reads. The lock guards the list, and readers get
// copies or counts taken under it, since more frames may arrive at any moment.
class Collector : public zynsdk::FrameReceiver {
  public:
    void OnFrame(const IncomingFrame& frame) override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            frames_.push_back(SeenFrame{frame.blockId, frame.width, frame.height, frame.pixelType,
                                        frame.size, frame.missingPackets, frame.timestamp});
        }
        arrived_.notify_all();
    }
    // Returns once at least this many frames have come since the collector was made, so a test
    // that wants new ones adds to the count it saw before.
    bool WaitForCount(size_t count) {
        std::unique_lock<std::mutex> lock(mutex_);
        return arrived_.wait_for(lock, sdktest::kPatience, [&] { return frames_.size() >= count; });
    }
    std::vector<SeenFrame> Frames() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return frames_;
    }
    size_t Count() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return frames_.size();
    }

  private:
    mutable std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<SeenFrame> frames_;
};

// The addresses of a default camera. The device connects by MAC, while the stream transport is
// looked up by IP, so both have to name the same camera.
constexpr const char* kMac = "00:11:1c:00:00:01";
constexpr const char* kIp = "169.254.10.1";

class ImageSourceTest : public sdktest::VirtualCameraTest {
  protected:
    void Start(CameraConfig config = {}) {
        // Overrides the rate of the configuration passed in; a test that needs a pace sets the
        // feature after Start.
        config.frameRate = 0;  // as fast as the engine goes
        camera = AddCamera(config);
        ASSERT_TRUE(device.Connect(kMac).IsOK());
        features = device.GetGenParameters();
        PvResult result;
        // Port 0 and an empty local address leave both to the transport, so the test has to ask
        // the stream which ones it got.
        stream = zynsdk::FindTransport(kIp)->OpenStream(kIp, 0, 0, "", &collector, result);
        ASSERT_TRUE(result.IsOK());
        ASSERT_NE(stream, nullptr);
        // Comes last because the port is known only once the stream is open. Frames go nowhere
        // until the camera has this destination.
        ASSERT_TRUE(device.SetStreamDestination(stream->LocalIp(), stream->LocalPort()).IsOK());
    }
    void TearDown() override {
        // Closing first ends delivery to the collector before device and camera are taken down.
        // The stream is null if Start failed before opening it.
        if (stream) stream->Close();
        device.Disconnect();
        VirtualCameraTest::TearDown();
    }
    void Execute(const char* command) {
        // A fatal check in a helper leaves only the helper, so the test body goes on after a
        // failed command.
        ASSERT_TRUE(features->GetCommand(command)->Execute().IsOK()) << command;
    }

    std::shared_ptr<zynsdk::virt::VirtualCamera> camera;
    PvDevice device;
    PvGenParameterArray* features = nullptr;
    Collector collector;
    // Declared after the collector and so destroyed before it; the stream holds a pointer to the
    // collector and must not outlive it.
    std::unique_ptr<zynsdk::StreamTransport> stream;
};

TEST_F(ImageSourceTest, FramesFlowOnlyWhileAcquiringWithImageGeometryAndCountingBlockIds) {
    Start();
    EXPECT_EQ(stream->LocalIp(), "127.0.0.1");
    EXPECT_NE(stream->LocalPort(), 0);
    EXPECT_EQ(collector.Count(), 0u);
    EXPECT_FALSE(camera->IsAcquiring());

    Execute("AcquisitionStart");
    EXPECT_TRUE(camera->IsAcquiring());
    ASSERT_TRUE(collector.WaitForCount(5));
    Execute("AcquisitionStop");
    EXPECT_FALSE(camera->IsAcquiring());
    const auto frames = collector.Frames();
    for (size_t i = 0; i < frames.size(); ++i) {
        // Ids start at 1, so the frame at index 0 has id 1 and a gap or a repeated frame would
        // show at once.
        EXPECT_EQ(frames[i].blockId, i + 1);
        EXPECT_EQ(frames[i].width, 640u);
        EXPECT_EQ(frames[i].height, 480u);
        EXPECT_EQ(frames[i].pixelType, PvPixelTypes::Mono8);
        EXPECT_EQ(frames[i].size, 640u * 480u);
        EXPECT_EQ(frames[i].missingPackets, 0u);
        if (i > 0) {
            // Equal timestamps are allowed, because frames sent without a pause may fall on the
            // same clock reading.
            EXPECT_GE(frames[i].timestamp, frames[i - 1].timestamp);
        }
    }
    // The list was copied a moment earlier, so the camera may have sent more than it holds, but
    // never fewer.
    EXPECT_GE(camera->FramesSent(), frames.size());
}

// The size follows from 320 by 200, that is 64000 pixels, times the bytes per pixel: Mono16 and
// the unpacked BayerRG12 take two, 128000 in all, RGB8Packed takes three, 192000, and BayerGB8
// one.
TEST_F(ImageSourceTest, FramesFollowTheCurrentFormat) {
    CameraConfig config;
    config.sensorWidth = 1024;
    Start(config);
    ASSERT_TRUE(features->GetInteger("Width")->SetValue(320).IsOK());
    ASSERT_TRUE(features->GetInteger("Height")->SetValue(200).IsOK());
    const struct {
        const char* format;
        uint32_t size;
    } kFormats[] = {{"Mono16", 320 * 200 * 2},
                    {"BayerRG12", 320 * 200 * 2},
                    {"RGB8Packed", 320 * 200 * 3},
                    {"BayerGB8", 320 * 200}};
    for (const auto& row : kFormats) {
        ASSERT_TRUE(features->GetEnum("PixelFormat")->SetValue(row.format).IsOK());
        // The collector keeps the frames of earlier rows, so the wait counts from here. Three more
        // are asked for and only the last is examined.
        const size_t before = collector.Count();
        Execute("AcquisitionStart");
        ASSERT_TRUE(collector.WaitForCount(before + 3));
        Execute("AcquisitionStop");
        // A frame of the previous format may still have been on its way.
        const auto frames = collector.Frames();
        const SeenFrame& frame = frames.back();
        EXPECT_EQ(frame.pixelType, PvPixelTypeFromName(row.format)) << row.format;
        EXPECT_EQ(frame.size, row.size) << row.format;
        EXPECT_EQ(frame.width, 320u);
        EXPECT_EQ(frame.height, 200u);
    }
}

// The id is a 16-bit number, and plain counting would follow 65535 with 0. The source has to step
// over 0: starting at 65534 the ids are 65534, 65535, 1 and 2.
TEST_F(ImageSourceTest, BlockIdsWrapFrom65535ToOneSkippingZero) {
    Start();
    // Set before acquisition starts, so that the very first frame already carries this id and no
    // long run is needed.
    camera->SetNextBlockId(65534);
    Execute("AcquisitionStart");
    ASSERT_TRUE(collector.WaitForCount(4));
    Execute("AcquisitionStop");
    const auto frames = collector.Frames();
    EXPECT_EQ(frames[0].blockId, 65534);
    EXPECT_EQ(frames[1].blockId, 65535);
    EXPECT_EQ(frames[2].blockId, 1);
    EXPECT_EQ(frames[3].blockId, 2);
}

TEST_F(ImageSourceTest, EveryNthFrameMissesPackets) {
    CameraConfig config;
    config.incompleteEvery = 3;
    Start(config);
    Execute("AcquisitionStart");
    ASSERT_TRUE(collector.WaitForCount(9));
    Execute("AcquisitionStop");
    const auto frames = collector.Frames();
    for (size_t i = 0; i < 9; ++i) {
        // With every third frame incomplete, the ones at index 2, 5 and 8 miss packets and the
        // others are whole.
        EXPECT_EQ(frames[i].missingPackets > 0, (i + 1) % 3 == 0) << i;
    }
    camera->SetIncompleteEvery(0);
}

TEST_F(ImageSourceTest, SingleFrameModeSendsOneFrameAndStops) {
    Start();
    ASSERT_TRUE(features->GetEnum("AcquisitionMode")->SetValue("SingleFrame").IsOK());
    Execute("AcquisitionStart");
    // Nobody sends AcquisitionStop here. The source ends the acquisition itself on its own time,
    // so the state is polled.
    ASSERT_TRUE(sdktest::Eventually([&] { return !camera->IsAcquiring(); }));
    EXPECT_EQ(collector.Count(), 1u);
}

// Each way of ending the flow: afterwards no frame arrives any more.
struct StopCase {
    const char* name;
    std::function<void(zynsdk::virt::VirtualCamera&, PvDevice&)> stop;
    // Whether the camera still counts as acquiring after the flow has ended; true where only the
    // destination is taken away.
    bool stillAcquiring;
};

class StopTest : public ImageSourceTest, public ::testing::WithParamInterface<StopCase> {};

TEST_P(StopTest, NoFramesAfterTheFlowEnds) {
    Start();
    // Enables link recovery for all the cases, so that a dropped link is also tested with it: the
    // flow has to end all the same.
    device.GetGenLink()->GetBoolean("LinkRecoveryEnabled")->SetValue(true);
    Execute("AcquisitionStart");
    ASSERT_TRUE(collector.WaitForCount(2));
    GetParam().stop(*camera, device);
    // One frame may have been on its way while the flow was ended.
    const size_t settled = collector.Count() + 1;
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_LE(collector.Count(), settled);
    EXPECT_EQ(camera->IsAcquiring(), GetParam().stillAcquiring);
}

// The last argument builds the test names from the case names. Those have to be unique and made of
// letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Ways, StopTest,
    ::testing::Values(
        StopCase{"AcquisitionStop",
                 [](zynsdk::virt::VirtualCamera&, PvDevice& device) {
                     device.GetGenParameters()->GetCommand("AcquisitionStop")->Execute();
                 },
                 false},
        StopCase{"LinkDrop",
                 [](zynsdk::virt::VirtualCamera& camera, PvDevice&) { camera.DropLink(); }, false},
        StopCase{
            "DestinationReset",
            [](zynsdk::virt::VirtualCamera&, PvDevice& device) { device.ResetStreamDestination(); },
            true},
        StopCase{"Disconnect",
                 [](zynsdk::virt::VirtualCamera&, PvDevice& device) { device.Disconnect(); },
                 false},
        StopCase{"CameraRemoved",
                 [](zynsdk::virt::VirtualCamera&, PvDevice&) { zynsdk::virt::RemoveAllCameras(); },
                 false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ImageSourceTest, LinkDropResetsTheStreamChannelAndTheHostSetsItUpAgain) {
    Start();
    device.GetGenLink()->GetBoolean("LinkRecoveryEnabled")->SetValue(true);
    Execute("AcquisitionStart");
    ASSERT_TRUE(collector.WaitForCount(1));
    camera->DropLink();
    // Port 0 means no destination: the camera forgets it when the link drops, and restoring the
    // link does not bring it back.
    EXPECT_EQ(camera->StreamDestination().second, 0);
    EXPECT_EQ(features->GetCommand("AcquisitionStart")->Execute(), PvResult::NOT_CONNECTED);
    camera->RestoreLink();
    // The stream itself stayed open through the break, so the same address and port serve again;
    // only the camera has to be told.
    ASSERT_TRUE(device.SetStreamDestination(stream->LocalIp(), stream->LocalPort()).IsOK());
    Execute("AcquisitionStart");
    // Counted after the restart, so the two further frames can only come from the new flow.
    const size_t before = collector.Count();
    EXPECT_TRUE(collector.WaitForCount(before + 2));
}

// Close is stricter than the other ways of ending the flow. When it returns, no callback is
// running and none follows, so the count must match exactly, with no allowance for a frame on its
// way. The owner may then destroy the receiver.
TEST_F(ImageSourceTest, CloseGuaranteesThatNoFrameFollows) {
    Start();
    Execute("AcquisitionStart");
    ASSERT_TRUE(collector.WaitForCount(2));
    stream->Close();
    const size_t closed = collector.Count();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(collector.Count(), closed);
    EXPECT_TRUE(camera->IsAcquiring());  // the camera goes on; nobody listens
}

TEST_F(ImageSourceTest, StreamOpenFailsTheGivenNumberOfTimes) {
    Start();
    // Start has already opened a stream on this camera, so attempts are counted from here.
    const uint32_t before = camera->StreamOpenAttempts();
    camera->FailStreamOpen(2);
    // Declared before the streams that point to it, so that they are destroyed first.
    Collector other;
    auto transport = zynsdk::FindTransport(kIp);
    for (int attempt = 0; attempt < 2; ++attempt) {
        PvResult result;
        EXPECT_EQ(transport->OpenStream(kIp, 0, 0, "", &other, result), nullptr);
        EXPECT_EQ(result, PvResult::CANNOT_OPEN);
    }
    PvResult result;
    auto opened = transport->OpenStream(kIp, 0, 0, "", &other, result);
    EXPECT_TRUE(result.IsOK());
    EXPECT_NE(opened, nullptr);
    // Two failed attempts and the one that succeeded: failures count as well.
    EXPECT_EQ(camera->StreamOpenAttempts(), before + 3);

    // Ports: a chosen one is taken as asked, a taken one refused.
    auto chosen = transport->OpenStream(kIp, 45678, 0, "10.1.1.1", &other, result);
    ASSERT_NE(chosen, nullptr);
    EXPECT_EQ(chosen->LocalPort(), 45678);
    EXPECT_EQ(chosen->LocalIp(), "10.1.1.1");
    // The earlier stream still holds this address and port, so the same pair cannot be opened
    // twice.
    EXPECT_EQ(transport->OpenStream(kIp, 45678, 0, "10.1.1.1", &other, result), nullptr);
    EXPECT_EQ(result, PvResult::CANNOT_OPEN);
    // Without a receiver there is nobody to deliver to; this is a parameter error and not a
    // failure to open.
    EXPECT_EQ(transport->OpenStream(kIp, 0, 0, "", nullptr, result), nullptr);
    EXPECT_EQ(result, PvResult::INVALID_PARAMETER);
}

TEST_F(ImageSourceTest, OnlyTheEndpointTheDestinationNamesReceives) {
    Start();
    Collector bystander;
    PvResult result;
    auto other = zynsdk::FindTransport(kIp)->OpenStream(kIp, 0, 0, "", &bystander, result);
    ASSERT_NE(other, nullptr);
    Execute("AcquisitionStart");
    ASSERT_TRUE(collector.WaitForCount(3));
    EXPECT_EQ(bystander.Count(), 0u);
    // The destination is changed in the middle of an acquisition, and the source takes it up
    // without a new start.
    ASSERT_TRUE(device.SetStreamDestination(other->LocalIp(), other->LocalPort()).IsOK());
    // The bystander had received nothing until now, so both frames result from the change.
    EXPECT_TRUE(bystander.WaitForCount(2));
    other->Close();
}

}  // namespace

namespace {

// A host may write any rate the feature's range allows, also one so small
// that its period would not fit the engine's clock: frames then come at most
// once an hour and the source still stops at once.
TEST_F(ImageSourceTest, TinyFrameRateKeepsTheSourcePacedAndStoppable) {
    Start();
    PvGenFloat* rate = features->GetFloat("AcquisitionFrameRate");
    ASSERT_NE(rate, nullptr);
    // One divided by this rate is a period of 1e300 seconds. Converting that to an integer clock
    // type is undefined, so the period has to be limited beforehand.
    ASSERT_TRUE(rate->SetValue(1e-300).IsOK());
    Execute("AcquisitionStart");
    ASSERT_TRUE(collector.WaitForCount(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // The first frame comes without waiting for a period, and the second is an hour away, so the
    // count stays at one.
    EXPECT_EQ(collector.Count(), 1u);
    // The source is in the middle of its long wait now, and stopping has to end that wait at once.
    Execute("AcquisitionStop");
    EXPECT_FALSE(camera->IsAcquiring());
}

}  // namespace
