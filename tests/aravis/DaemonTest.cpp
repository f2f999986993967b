// The network transport against our own IP engine daemon (zyn-gevd),
// started as a separate process so that the camera is reached over the
// network only: serial block, streaming with packet resend, PLC interrupts
// on the message channel, link loss and return.
#include <gtest/gtest.h>
#include <unistd.h>
#include <zynsdk/PvSDK.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "DaemonProcess.h"
#include "PrivateNetwork.h"

namespace {

using gevtest::Daemon;
using gevtest::kDaemonCameraId;
constexpr const char* kMac = gevtest::kDaemonMac;
constexpr const char* kIp = gevtest::kDaemonIp;
constexpr uint16_t kCameraId = kDaemonCameraId;

using Bytes = std::vector<uint8_t>;

// Counts the PLC interrupt notifications and keeps what the features said.
class InterruptSink : public PvGenEventSink {
  public:
    // Only a reference is kept, so the device must outlive the sink.
    explicit InterruptSink(PvDevice& device) : device_(device) {}
    void OnParameterUpdate(PvGenParameter* parameter) override {
        // Acting on one name alone counts an interrupt once, even if the sink were also registered
        // on the block ID. Null is tested first because GetName needs an object.
        if (parameter == nullptr || parameter->GetName() != "PLC_Interrupt_FIFO0_Timestamp") return;
        PvGenParameterArray* features = device_.GetGenParameters();
        int64_t blockId = 0;
        int64_t timestamp = 0;
        features->GetInteger("PLC_Interrupt_FIFO0_BlockID")->GetValue(blockId);
        features->GetInteger("PLC_Interrupt_FIFO0_Timestamp")->GetValue(timestamp);
        {
            // Both values are read before the lock is taken, so the mutex covers just the append.
            // It is released again before the notify, so a woken waiter can take it at once.
            std::lock_guard<std::mutex> lock(mutex_);
            seen_.push_back({blockId, timestamp});
        }
        changed_.notify_all();
    }
    // The count covers everything since the sink was made, so interrupts that came before the call
    // satisfy it too. False means that ten seconds passed with fewer.
    bool WaitFor(size_t count) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(10),
                                 [&] { return seen_.size() >= count; });
    }
    // Returns a copy made under the lock, so the caller can walk it while notifications still
    // append.
    std::vector<std::pair<int64_t, int64_t>> Seen() {
        std::lock_guard<std::mutex> lock(mutex_);
        return seen_;
    }

  private:
    PvDevice& device_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::pair<int64_t, int64_t>> seen_;
};

// Keeps the names of the link notifications in order of arrival. The callbacks append through Add,
// while the test thread blocks in WaitFor and then compares the whole list from Events.
class LinkSink : public PvDeviceEventSink {
  public:
    void OnLinkDisconnected(PvDevice*) override { Add("LinkDisconnected"); }
    void OnLinkReconnected(PvDevice*) override { Add("LinkReconnected"); }
    void OnRestoreConfiguration(PvDevice*) override { Add("RestoreConfiguration"); }
    void OnRestoreAcquisition(PvDevice*) override { Add("RestoreAcquisition"); }
    // The count is a total, not an increment: WaitFor(1) followed by WaitFor(4) waits for three
    // more events.
    bool WaitFor(size_t count) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(20),
                                 [&] { return events_.size() >= count; });
    }
    std::vector<std::string> Events() {
        std::lock_guard<std::mutex> lock(mutex_);
        return events_;
    }

  private:
    void Add(const char* event) {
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

// Gives each test its own daemon and a connected device. Members are destroyed in reverse order,
// so the device goes before the daemon process is stopped.
class DaemonTest : public ::testing::Test {
  protected:
    void SetUp() override {
        GEV_REQUIRE_PRIVATE_NETWORK();
        GEV_REQUIRE_DAEMON();
        // Keys is virtual and is called here rather than in a constructor, so a derived fixture's
        // camera keys take effect.
        ASSERT_TRUE(daemon_.Start(Keys())) << "zyn-gevd did not come up";
        ASSERT_EQ(device_.Connect(kMac).GetCode(), PvResult::OK);
        features_ = device_.GetGenParameters();
    }
    // Also runs when SetUp failed or skipped, so the device may never have been connected.
    void TearDown() override { device_.Disconnect(); }
    virtual std::string Keys() const { return ""; }

    // One exchange on an open port: send, then read `answerSize` bytes.
    Bytes Exchange(PvSerialPortIPEngine& port, const Bytes& request, uint32_t answerSize) {
        uint32_t written = 0;
        EXPECT_TRUE(
            port.Write(request.data(), static_cast<uint32_t>(request.size()), written).IsOK());
        EXPECT_EQ(written, request.size());
        Bytes answer(answerSize);
        uint32_t read = 0;
        port.Read(answer.data(), answerSize, read, 1000);
        answer.resize(read);
        return answer;
    }

    // Gives -1 when the feature does not exist, which fails the callers' comparisons instead of
    // dereferencing null.
    int64_t Integer(const char* name) {
        int64_t value = -1;
        if (PvGenInteger* feature = features_->GetInteger(name)) feature->GetValue(value);
        return value;
    }

    Daemon daemon_;
    PvDevice device_;
    PvGenParameterArray* features_ = nullptr;
};

TEST_F(DaemonTest, IdentifiesTheCameraHeadOverTheSerialBlock) {
    PvSerialPortIPEngine head;
    ASSERT_EQ(head.Open(&device_, PvIPEngineSerial0).GetCode(), PvResult::OK);
    EXPECT_TRUE(head.IsOpened());
    // The camera ID is expected high byte first: 0x0048 gives 0x00, 0x48, so the full answer is 00
    // 00 00 48 55 AA.
    EXPECT_EQ(Exchange(head, {0xC1, 0x1D, 0x1A}, 6),
              (Bytes{0x00, 0x00, kCameraId >> 8, kCameraId & 0xFF, 0x55, 0xAA}));
    // A register written and read back.
    EXPECT_EQ(
        Exchange(head, {0xA0, 0, 0, 0x01, 0x23, 0x0D, 0x0A, 0xA1, 0, 0, 0x12, 0x34, 0x0D, 0x0A}, 2),
        (Bytes{0x55, 0xAA}));
    // The bytes 12 34 come back from the previous exchange. All six would be shifted if that
    // exchange had left anything unread.
    EXPECT_EQ(Exchange(head, {0xB0, 0, 0, 0x01, 0x23, 0x1D, 0x1A}, 6),
              (Bytes{0x00, 0x00, 0x12, 0x34, 0x55, 0xAA}));
    // Nothing more waits; a read for more than came ends with what came.
    uint32_t waiting = 99;
    // The start values 99 here and 9 below differ from the expected 0, so the checks prove that
    // the calls wrote their results.
    EXPECT_TRUE(head.GetRxBytesReady(waiting).IsOK());
    EXPECT_EQ(waiting, 0u);
    uint8_t none[4];
    uint32_t read = 9;
    EXPECT_EQ(head.Read(none, sizeof none, read, 20).GetCode(), PvResult::TIMEOUT);
    EXPECT_EQ(read, 0u);
    EXPECT_TRUE(head.Close().IsOK());
    EXPECT_FALSE(head.IsOpened());
    EXPECT_EQ(head.Open(&device_, PvIPEngineSerialInvalid).GetCode(), PvResult::INVALID_PARAMETER);
}

TEST_F(DaemonTest, PortOneCarriesLongTransmissionsBothWays) {
    PvSerialPortIPEngine port;
    ASSERT_EQ(port.Open(&device_, PvIPEngineSerial1).GetCode(), PvResult::OK);
    // Longer than one transmission: split, and echoed back whole.
    Bytes text(1200);
    // The pattern wraps at 256 (i = 36 gives 252, i = 37 gives 3) and repeats only after 256
    // bytes, so a lost or swapped piece is noticed unless it shifts the data by a multiple of
    // that.
    for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<uint8_t>(i * 7);
    EXPECT_EQ(Exchange(port, text, static_cast<uint32_t>(text.size())), text);
    // Reads nothing on purpose: the three echoed bytes must stay in the port for the count and the
    // flush below.
    EXPECT_EQ(Exchange(port, {1, 2, 3}, 0), Bytes{});
    uint32_t waiting = 0;
    // The echo arrives some time after the write, so the count is polled until all three bytes are
    // there.
    ASSERT_TRUE(
        gevtest::Eventually([&] { return port.GetRxBytesReady(waiting).IsOK() && waiting == 3; }));
    EXPECT_TRUE(port.FlushRxBuffer().IsOK());
    EXPECT_TRUE(port.GetRxBytesReady(waiting).IsOK());
    EXPECT_EQ(waiting, 0u);
}

class StreamingDaemonTest : public DaemonTest {
  protected:
    // Every 4th frame goes out without its last payload packet.
    std::string Keys() const override { return ",FrameRate=100,IncompleteEvery=4"; }
};

TEST_F(StreamingDaemonTest, StreamsWithTestPacketNegotiationAndPacketResend) {
    ASSERT_EQ(device_.NegotiatePacketSize(0, 1440).GetCode(), PvResult::OK);
    EXPECT_GT(Integer("GevSCPSPacketSize"), 1440);  // loopback carries more than the default
    PvStream stream;
    PvPipeline pipeline(&stream);
    // The stream is opened before the destination is set, because its local address and port are
    // what the camera is told to send to.
    ASSERT_EQ(stream.Open(kIp).GetCode(), PvResult::OK);
    ASSERT_TRUE(
        device_.SetStreamDestination(stream.GetLocalIPAddress(), stream.GetLocalPort()).IsOK());
    const int64_t width = Integer("Width");
    const int64_t height = Integer("Height");
    // Width times height is enough for one byte per pixel, and the size check in the loop expects
    // exactly this product.
    pipeline.SetBufferSize(static_cast<uint32_t>(width * height));
    pipeline.SetBufferCount(8);
    // The pipeline runs before acquisition starts, so buffers are ready for the first frame.
    ASSERT_TRUE(pipeline.Start().IsOK());
    ASSERT_TRUE(features_->GetCommand("AcquisitionStart")->Execute().IsOK());

    constexpr int kFrames = 12;
    for (int i = 0; i < kFrames; ++i) {
        PvBuffer* buffer = nullptr;
        PvResult operation;
        // Two results are checked: the returned one says whether a buffer came within five
        // seconds, and operation says how its frame was received.
        ASSERT_TRUE(pipeline.RetrieveNextBuffer(&buffer, 5000, &operation).IsOK()) << i;
        EXPECT_EQ(operation.GetCode(), PvResult::OK) << i;  // resent packets complete them
        EXPECT_EQ(buffer->GetWidth(), width);
        EXPECT_EQ(buffer->GetSize(), width * height);
        // With eight buffers and twelve frames, keeping them would leave the pipeline without a
        // free one.
        pipeline.ReleaseBuffer(buffer);
    }
    features_->GetCommand("AcquisitionStop")->Execute();
    // Starting at -1 makes a counter that was never read fail its check.
    int64_t bad = -1;
    int64_t resends = -1;
    stream.GetParameters()->GetInteger("BadImages")->GetValue(bad);
    stream.GetParameters()->GetInteger("ExpectedResend")->GetValue(resends);
    EXPECT_EQ(bad, 0);
    // Twelve frames in a row include three sent short; 12 / 4 - 1 = 2 asks for one resend fewer
    // than that.
    EXPECT_GE(resends, kFrames / 4 - 1);
    // The pipeline works on the stream, so it is stopped before the stream closes.
    pipeline.Stop();
    stream.Close();
}

class InterruptingDaemonTest : public DaemonTest {
  protected:
    // At one interrupt every 50 ms, the three awaited below take about 150 ms, far less than the
    // sink's ten-second limit.
    std::string Keys() const override { return ",PlcInterruptEveryMs=50"; }
};

TEST_F(InterruptingDaemonTest, PlcInterruptsUpdateTheFeaturesAndNotifyTheSinks) {
    InterruptSink sink(device_);
    PvGenParameter* timestamp = features_->Get("PLC_Interrupt_FIFO0_Timestamp");
    ASSERT_NE(timestamp, nullptr);
    ASSERT_TRUE(timestamp->RegisterEventSink(&sink).IsOK());
    ASSERT_TRUE(sink.WaitFor(3));
    // The sink is a local object, so it is taken off the feature before it goes out of scope.
    timestamp->UnregisterEventSink(&sink);
    const auto seen = sink.Seen();
    // Starts at 1 because each entry is compared with the one before it. Equal timestamps pass,
    // while a repeated block ID fails.
    for (size_t i = 1; i < seen.size(); ++i) {
        EXPECT_GT(seen[i].first, seen[i - 1].first);    // block IDs count up
        EXPECT_GE(seen[i].second, seen[i - 1].second);  // so do the timestamps
    }
    EXPECT_GT(seen.back().second, 0);
}

TEST_F(DaemonTest, ADaemonStoppedAndStartedAgainIsFoundAgain) {
    LinkSink sink;
    ASSERT_TRUE(device_.RegisterEventSink(&sink).IsOK());
    // Recovery is switched on before the daemon goes away, so that the loss is followed by a
    // search for the camera.
    device_.GetGenLink()->GetBoolean("LinkRecoveryEnabled")->SetValue(true);
    device_.GetGenLink()->GetBoolean("StreamRecoveryEnabled")->SetValue(true);
    daemon_.Stop();
    // The loss must be reported before the restart; a daemon back too early might leave no
    // disconnection to see.
    ASSERT_TRUE(sink.WaitFor(1));
    // The same keys, MAC and IP are used, so the new process appears as the same camera.
    ASSERT_TRUE(daemon_.Start(Keys()));
    ASSERT_TRUE(sink.WaitFor(4));
    EXPECT_EQ(sink.Events(),
              (std::vector<std::string>{"LinkDisconnected", "LinkReconnected",
                                        "RestoreConfiguration", "RestoreAcquisition"}));
    // The head answers again on the new connection.
    PvSerialPortIPEngine head;
    // The port is opened only after all four events, so its exchange runs over the recovered link.
    ASSERT_TRUE(head.Open(&device_, PvIPEngineSerial0).IsOK());
    EXPECT_EQ(Exchange(head, {0xC1, 0x1D, 0x1A}, 6).size(), 6u);
    head.Close();
    // The device belongs to the fixture and outlives this local sink, so the registration must end
    // here.
    device_.UnregisterEventSink(&sink);
}

}  // namespace
