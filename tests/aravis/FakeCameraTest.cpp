// The network transport against a third-party device: Aravis's fake GigE
// Vision camera, reached through the SDK's public classes only.
#include <gtest/gtest.h>
#include <zynsdk/PvSDK.h>
#include <zynsdk/transport/Transport.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "PrivateNetwork.h"

namespace {

using gevtest::FakeCamera;

constexpr uint32_t kFakeWidth = 512;
constexpr uint32_t kFakeHeight = 512;

// Records device notifications in order.
class RecordingSink : public PvDeviceEventSink {
  public:
    void OnLinkDisconnected(PvDevice*) override { Add("LinkDisconnected"); }
    void OnLinkReconnected(PvDevice*) override { Add("LinkReconnected"); }
    void OnRestoreConfiguration(PvDevice*) override { Add("RestoreConfiguration"); }
    void OnRestoreAcquisition(PvDevice*) override { Add("RestoreAcquisition"); }

    bool WaitFor(size_t count, std::chrono::seconds patience) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, patience, [&] { return events_.size() >= count; });
    }
    std::vector<std::string> Events() {
        std::lock_guard<std::mutex> lock(mutex_);
        return events_;
    }

  private:
    void Add(const std::string& event) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            events_.push_back(event);
        }
        changed_.notify_all();
    }
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> events_;
};

class FakeCameraTest : public ::testing::Test {
  protected:
    void SetUp() override {
        GEV_REQUIRE_FAKE_CAMERA();
        ASSERT_TRUE(camera_.Start()) << "the fake camera did not answer discovery";
    }

    void Connect() {
        ASSERT_EQ(device_.Connect(FakeCamera::kMac).GetCode(), PvResult::OK);
        ASSERT_TRUE(device_.IsConnected());
        features_ = device_.GetGenParameters();
    }

    int64_t Integer(const char* name) {
        int64_t value = -1;
        PvGenInteger* feature = features_->GetInteger(name);
        EXPECT_NE(feature, nullptr) << name;
        if (feature != nullptr) {
            EXPECT_TRUE(feature->GetValue(value).IsOK()) << name;
        }
        return value;
    }

    // Opens the stream on the IP text, points the camera at it and starts a
    // pipeline of `count` buffers sized for the current image.
    void StartStreaming(PvStream& stream, PvPipeline& pipeline, uint32_t count = 8) {
        ASSERT_EQ(stream.Open(FakeCamera::kIp).GetCode(), PvResult::OK);
        ASSERT_EQ(device_.SetStreamDestination(stream.GetLocalIPAddress(), stream.GetLocalPort())
                      .GetCode(),
                  PvResult::OK);
        const int64_t bytes = Integer("Width") * Integer("Height");
        pipeline.SetBufferSize(static_cast<uint32_t>(bytes));
        pipeline.SetBufferCount(count);
        ASSERT_EQ(pipeline.Start().GetCode(), PvResult::OK);
        ASSERT_NE(features_->GetEnum("AcquisitionMode"), nullptr);
        EXPECT_TRUE(features_->GetEnum("AcquisitionMode")->SetValue("Continuous").IsOK());
        ASSERT_TRUE(features_->GetCommand("AcquisitionStart")->Execute().IsOK());
    }

    void StopStreaming(PvStream& stream, PvPipeline& pipeline) {
        if (PvGenCommand* stop = features_->GetCommand("AcquisitionStop")) stop->Execute();
        pipeline.Stop();
        stream.Close();
    }

    FakeCamera camera_;
    PvDevice device_;
    PvGenParameterArray* features_ = nullptr;
};

TEST_F(FakeCameraTest, ConnectsByMacAndReadsTheFeaturesOfTheDevice) {
    Connect();
    EXPECT_STREQ(zynsdk::FindTransport(FakeCamera::kMac)->Name(), "gige");
    EXPECT_EQ(Integer("Width"), kFakeWidth);
    EXPECT_EQ(Integer("Height"), kFakeHeight);
    PvGenEnum* format = features_->GetEnum("PixelFormat");
    ASSERT_NE(format, nullptr);
    PvString name;
    int64_t value = 0;
    EXPECT_TRUE(format->GetValue(name).IsOK());
    EXPECT_TRUE(format->GetValue(value).IsOK());
    EXPECT_STREQ(name.GetAscii(), "Mono8");
    EXPECT_EQ(value, PvPixelTypes::Mono8);
    int64_t entries = 0;
    EXPECT_TRUE(format->GetEntriesCount(entries).IsOK());
    EXPECT_GE(entries, 1);

    // Features are narrowed to their kind: the wrong kind or an unknown
    // name gives null.
    EXPECT_EQ(features_->GetInteger("PixelFormat"), nullptr);
    EXPECT_EQ(features_->GetEnum("Width"), nullptr);
    EXPECT_EQ(features_->GetFloat("Width"), nullptr);
    EXPECT_NE(features_->GetCommand("AcquisitionStart"), nullptr);
    EXPECT_NE(features_->GetFloat("AcquisitionFrameRate"), nullptr);
    EXPECT_NE(features_->GetString("DeviceVendorName"), nullptr);
    EXPECT_EQ(features_->Get("NoSuchFeature"), nullptr);
}

TEST_F(FakeCameraTest, WritesAreRangeCheckedAndReachTheDevice) {
    Connect();
    PvGenInteger* width = features_->GetInteger("Width");
    ASSERT_NE(width, nullptr);
    int64_t min = 0;
    int64_t max = 0;
    ASSERT_TRUE(width->GetMin(min).IsOK());
    ASSERT_TRUE(width->GetMax(max).IsOK());
    EXPECT_LT(min, 256);
    EXPECT_GT(max, 256);

    EXPECT_EQ(width->SetValue(256).GetCode(), PvResult::OK);
    EXPECT_EQ(Integer("Width"), 256);
    EXPECT_EQ(Integer("PayloadSize"), 256 * kFakeHeight);

    // Out of range: refused before it is sent, the value stays.
    EXPECT_EQ(width->SetValue(max + 1).GetCode(), PvResult::OUT_OF_RANGE);
    EXPECT_EQ(width->SetValue(min - 1).GetCode(), PvResult::OUT_OF_RANGE);
    EXPECT_EQ(Integer("Width"), 256);

    PvGenFloat* rate = features_->GetFloat("AcquisitionFrameRate");
    ASSERT_NE(rate, nullptr);
    double rateMax = 0.0;
    ASSERT_TRUE(rate->GetMax(rateMax).IsOK());
    EXPECT_EQ(rate->SetValue(rateMax * 2 + 1).GetCode(), PvResult::OUT_OF_RANGE);
    EXPECT_EQ(rate->SetValue(10.0).GetCode(), PvResult::OK);
    double readRate = 0.0;
    EXPECT_TRUE(rate->GetValue(readRate).IsOK());
    EXPECT_NEAR(readRate, 10.0, 1e-6);

    PvGenEnum* format = features_->GetEnum("PixelFormat");
    ASSERT_NE(format, nullptr);
    EXPECT_EQ(format->SetValue("NoSuchFormat").GetCode(), PvResult::OUT_OF_RANGE);
    EXPECT_EQ(format->SetValue(int64_t{0x7FFF}).GetCode(), PvResult::OUT_OF_RANGE);
    EXPECT_EQ(format->SetValue("Mono8").GetCode(), PvResult::OK);
}

TEST_F(FakeCameraTest, UnknownMacIsNotFoundAndOffLoopbackAddressesAreNotClaimed) {
    EXPECT_EQ(zynsdk::FindTransport("00:11:22:33:44:55"), nullptr);
    PvDevice device;
    EXPECT_EQ(device.Connect("00:11:22:33:44:55").GetCode(), PvResult::NOT_FOUND);
    // Addresses outside the places named for discovery are never asked.
    EXPECT_EQ(zynsdk::FindTransport("10.1.2.3"), nullptr);
    EXPECT_EQ(device.Connect("192.168.7.7").GetCode(), PvResult::NOT_FOUND);
    // The device is also reached by its IP text on loopback.
    EXPECT_NE(zynsdk::FindTransport(FakeCamera::kIp), nullptr);
}

TEST_F(FakeCameraTest, ASecondConnectionIsRefusedControl) {
    Connect();
    PvDevice second;
    EXPECT_EQ(second.Connect(FakeCamera::kMac).GetCode(), PvResult::ACCESS_DENIED);
    EXPECT_FALSE(second.IsConnected());
    // The first connection keeps working.
    EXPECT_EQ(Integer("Width"), kFakeWidth);
}

TEST_F(FakeCameraTest, NegotiatesThePacketSizeWithoutATestPacket) {
    Connect();
    // The fake camera has no test packet: the default size, fitted to the
    // feature's increment, is set.
    EXPECT_EQ(device_.NegotiatePacketSize(0, 1440).GetCode(), PvResult::OK);
    EXPECT_EQ(Integer("GevSCPSPacketSize"), 1440);
    EXPECT_EQ(device_.NegotiatePacketSize(0, 1442).GetCode(), PvResult::OK);
    EXPECT_EQ(Integer("GevSCPSPacketSize") % 4, 0);
    EXPECT_EQ(device_.NegotiatePacketSize(1, 1440).GetCode(), PvResult::INVALID_PARAMETER);
}

TEST_F(FakeCameraTest, StreamsFramesThroughAPipeline) {
    Connect();
    ASSERT_TRUE(device_.NegotiatePacketSize(0, 1440).IsOK());
    PvStream stream;
    PvPipeline pipeline(&stream);
    StartStreaming(stream, pipeline);
    EXPECT_EQ(stream.GetLocalIPAddress(), "127.0.0.1");
    EXPECT_NE(stream.GetLocalPort(), 0);

    constexpr int kFrames = 10;
    uint16_t lastBlock = 0;
    for (int i = 0; i < kFrames; ++i) {
        PvBuffer* buffer = nullptr;
        PvResult operation;
        ASSERT_EQ(pipeline.RetrieveNextBuffer(&buffer, 5000, &operation).GetCode(), PvResult::OK)
            << "frame " << i;
        EXPECT_EQ(operation.GetCode(), PvResult::OK);
        EXPECT_EQ(buffer->GetWidth(), kFakeWidth);
        EXPECT_EQ(buffer->GetHeight(), kFakeHeight);
        EXPECT_EQ(buffer->GetPixelType(), PvPixelTypes::Mono8);
        EXPECT_EQ(buffer->GetSize(), kFakeWidth * kFakeHeight);
        if (i > 0) {
            EXPECT_NE(buffer->GetBlockID(), lastBlock);
        }
        lastBlock = buffer->GetBlockID();
        pipeline.ReleaseBuffer(buffer);
    }
    int64_t images = 0;
    int64_t bad = 0;
    PvGenParameterArray* statistics = stream.GetParameters();
    statistics->GetInteger("ImagesCount")->GetValue(images);
    statistics->GetInteger("BadImages")->GetValue(bad);
    EXPECT_GE(images, kFrames);
    EXPECT_EQ(bad, 0);
    StopStreaming(stream, pipeline);
}

TEST_F(FakeCameraTest, AStreamNeedsADeviceConnectedOnThatAddress) {
    PvStream stream;
    EXPECT_EQ(stream.Open(FakeCamera::kIp).GetCode(), PvResult::NOT_FOUND);
    Connect();
    EXPECT_EQ(stream.Open(FakeCamera::kIp, 0, 1).GetCode(), PvResult::INVALID_PARAMETER);
    EXPECT_EQ(stream.Open(FakeCamera::kIp).GetCode(), PvResult::OK);
}

TEST_F(FakeCameraTest, AWiderImageAfterAStopGetsBuffersThatFit) {
    Connect();
    PvGenInteger* width = features_->GetInteger("Width");
    ASSERT_TRUE(width->SetValue(128).IsOK());
    PvStream stream;
    PvPipeline pipeline(&stream);
    StartStreaming(stream, pipeline, 4);
    PvBuffer* buffer = nullptr;
    ASSERT_TRUE(pipeline.RetrieveNextBuffer(&buffer, 5000).IsOK());
    EXPECT_EQ(buffer->GetWidth(), 128u);
    pipeline.ReleaseBuffer(buffer);

    // Stopped, widened, started again: the stream's own buffers grow.
    ASSERT_TRUE(features_->GetCommand("AcquisitionStop")->Execute().IsOK());
    pipeline.Stop();
    ASSERT_TRUE(width->SetValue(kFakeWidth).IsOK());
    pipeline.SetBufferSize(kFakeWidth * kFakeHeight);
    ASSERT_TRUE(pipeline.Start().IsOK());
    ASSERT_TRUE(features_->GetCommand("AcquisitionStart")->Execute().IsOK());
    bool wideSeen = false;
    for (int i = 0; i < 20 && !wideSeen; ++i) {
        PvResult operation;
        if (!pipeline.RetrieveNextBuffer(&buffer, 5000, &operation).IsOK()) break;
        wideSeen = operation.IsOK() && buffer->GetWidth() == kFakeWidth &&
                   buffer->GetSize() == kFakeWidth * kFakeHeight;
        pipeline.ReleaseBuffer(buffer);
    }
    EXPECT_TRUE(wideSeen);
    StopStreaming(stream, pipeline);
}

class LossyFakeCameraTest : public FakeCameraTest {
  protected:
    void SetUp() override {
        GEV_REQUIRE_FAKE_CAMERA();
        // 5 % of the stream packets are lost: nearly every frame misses some.
        ASSERT_TRUE(camera_.Start({"-r", "50"}));
    }
};

TEST_F(LossyFakeCameraTest, IncompleteFramesAreDeliveredAndCounted) {
    Connect();
    PvStream stream;
    PvPipeline pipeline(&stream);
    StartStreaming(stream, pipeline);
    PvGenParameterArray* statistics = stream.GetParameters();
    ASSERT_TRUE(statistics->GetBoolean("IgnoreMissingPackets")->SetValue(true).IsOK());

    int incomplete = 0;
    for (int i = 0; i < 10; ++i) {
        PvBuffer* buffer = nullptr;
        PvResult operation;
        ASSERT_TRUE(pipeline.RetrieveNextBuffer(&buffer, 5000, &operation).IsOK());
        // Delivered as it came, with the geometry of the device's image.
        EXPECT_EQ(operation.GetCode(), PvResult::OK);
        if (buffer->GetMissingPacketCount() > 0) {
            ++incomplete;
            EXPECT_EQ(buffer->GetWidth(), kFakeWidth);
            EXPECT_EQ(buffer->GetSize(), kFakeWidth * kFakeHeight);
        }
        pipeline.ReleaseBuffer(buffer);
    }
    EXPECT_GT(incomplete, 0);
    int64_t bad = 0;
    int64_t lost = 0;
    statistics->GetInteger("BadImages")->GetValue(bad);
    statistics->GetInteger("LostPacket")->GetValue(lost);
    EXPECT_GE(bad, incomplete);
    EXPECT_GE(lost, incomplete);
    StopStreaming(stream, pipeline);
}

// Link supervision: the fake camera is paused (it answers nothing, as a
// pulled cable) until the SDK reports the loss, then resumed.
TEST_F(FakeCameraTest, ALostDeviceIsReportedAndFoundAgain) {
    Connect();
    RecordingSink sink;
    ASSERT_TRUE(device_.RegisterEventSink(&sink).IsOK());
    PvGenParameterArray* link = device_.GetGenLink();
    link->GetBoolean("LinkRecoveryEnabled")->SetValue(true);
    link->GetBoolean("StreamRecoveryEnabled")->SetValue(true);

    camera_.Pause();
    ASSERT_TRUE(sink.WaitFor(1, std::chrono::seconds(20)));
    EXPECT_EQ(sink.Events().front(), "LinkDisconnected");
    EXPECT_TRUE(device_.IsConnected());  // recovering
    int64_t value = 0;
    EXPECT_EQ(features_->GetInteger("Width")->GetValue(value).GetCode(), PvResult::NOT_CONNECTED);

    camera_.Resume();
    ASSERT_TRUE(sink.WaitFor(4, std::chrono::seconds(20)))
        << ::testing::PrintToString(sink.Events());
    EXPECT_EQ(sink.Events(),
              (std::vector<std::string>{"LinkDisconnected", "LinkReconnected",
                                        "RestoreConfiguration", "RestoreAcquisition"}));
    EXPECT_EQ(Integer("Width"), kFakeWidth);
    device_.UnregisterEventSink(&sink);
}

// A device that comes back as a new process has lost its configuration;
// the link command "RestoreConfiguration" writes it again.
TEST_F(FakeCameraTest, RestoreConfigurationReplaysTheWritesAfterARestart) {
    Connect();
    RecordingSink sink;
    ASSERT_TRUE(device_.RegisterEventSink(&sink).IsOK());
    device_.GetGenLink()->GetBoolean("LinkRecoveryEnabled")->SetValue(true);
    ASSERT_TRUE(features_->GetInteger("Width")->SetValue(320).IsOK());
    ASSERT_TRUE(features_->GetInteger("Height")->SetValue(200).IsOK());

    camera_.Stop();
    ASSERT_TRUE(sink.WaitFor(1, std::chrono::seconds(20)));
    ASSERT_TRUE(camera_.Start());
    ASSERT_TRUE(sink.WaitFor(3, std::chrono::seconds(20)));
    EXPECT_EQ(Integer("Width"), kFakeWidth);  // the new process starts afresh
    PvGenCommand* restore = device_.GetGenLink()->GetCommand("RestoreConfiguration");
    ASSERT_NE(restore, nullptr);
    EXPECT_EQ(restore->Execute().GetCode(), PvResult::OK);
    EXPECT_EQ(Integer("Width"), 320);
    EXPECT_EQ(Integer("Height"), 200);
    device_.UnregisterEventSink(&sink);
}

}  // namespace

// Frames that come while the only buffer is held find none: each counts
// once in "FramesDropped" (not once per packet), and the frame numbers
// step over them as the block IDs do.
TEST_F(FakeCameraTest, FramesWithoutABufferAreCountedOnceEach) {
    Connect();
    PvStream stream;
    PvPipeline pipeline(&stream);
    StartStreaming(stream, pipeline, 1);
    PvBuffer* held = nullptr;
    ASSERT_TRUE(pipeline.RetrieveNextBuffer(&held, 5000).IsOK());
    const uint16_t heldBlock = held->GetBlockID();
    const uint64_t heldId = held->GetID();
    // Some frames go by meanwhile (the fake camera sends 25 a second).
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    pipeline.ReleaseBuffer(held);
    PvBuffer* next = nullptr;
    ASSERT_TRUE(pipeline.RetrieveNextBuffer(&next, 5000).IsOK());
    int64_t dropped = -1;
    stream.GetParameters()->GetInteger("FramesDropped")->GetValue(dropped);
    const auto skipped = static_cast<uint16_t>(next->GetBlockID() - heldBlock - 1);
    EXPECT_GT(skipped, 0);
    // Each frame that found no buffer counts once, not once per packet (one
    // frame's packets may be split between the held and the next buffer).
    // Packets the kernel itself dropped on a loaded machine never reach the
    // count, so it may stay below the frames skipped.
    EXPECT_GE(dropped, 1);
    EXPECT_LE(dropped, static_cast<int64_t>(skipped) + 1);
    EXPECT_EQ(next->GetID() - heldId - 1, static_cast<uint64_t>(dropped));
    pipeline.ReleaseBuffer(next);
    StopStreaming(stream, pipeline);
}
