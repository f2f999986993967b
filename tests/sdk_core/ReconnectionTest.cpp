// A device connected and disconnected many times: every ended connection's
// transport is released, and feature pointers the host holds stay valid and
// follow the current connection.
#include <gtest/gtest.h>
#include <zynsdk/transport/Transport.h>

#include <atomic>

#include "Helpers.h"

namespace {

using zynsdk::ValueFeatureNode;

// The one address CountingTransport answers to. Any other gives NOT_FOUND.
constexpr const char* kAddress = "10.9.8.7";

// Goes up in the constructor of CountingDevice and down in its destructor, so 0 means that no
// connection's transport is left. It is atomic because a lost link may release the transport on
// another thread while the test polls it. The tests share it and each expects to leave it at 0.
std::atomic<int> liveTransports{0};

// A device transport that counts its instances; each connection has its
// own "Width" node starting at the connection's number.
class CountingDevice final : public zynsdk::DeviceTransport {
  public:
    explicit CountingDevice(int64_t width) : width_(ValueFeatureNode::Integer("Width", width)) {
        ++liveTransports;
        features_.Add(width_);
    }
    ~CountingDevice() override { --liveTransports; }
    PvGenParameterArray& Features() override { return features_; }
    // The link reports itself as up at all times. A loss is made by calling the observer, not by
    // changing this answer.
    bool IsLinkUp() const override { return true; }
    PvResult NegotiatePacketSize(uint32_t, uint32_t) override { return PvResult::OK; }
    PvResult SetStreamDestination(const std::string&, uint16_t, uint32_t) override {
        return PvResult::OK;
    }
    PvResult ResetStreamDestination(uint32_t) override { return PvResult::OK; }
    PvResult OpenSerial(PvIPEngineSerial, std::unique_ptr<zynsdk::SerialTransport>&) override {
        return PvResult::NOT_SUPPORTED;
    }
    PvResult RestoreConfiguration() override { return PvResult::OK; }
    // The device hands over its observer here, and the test later calls it to play the part of a
    // transport that has lost its link.
    void SetLinkObserver(zynsdk::LinkObserver* observer) override { observer_ = observer; }
    void Disconnect() override {}

    // Gives the test the transport's own node, to compare with the feature pointer that the host
    // got from the device.
    ValueFeatureNode& Width() { return *width_; }
    zynsdk::LinkObserver* Observer() const { return observer_; }

  private:
    PvGenParameterArray features_;
    std::shared_ptr<ValueFeatureNode> width_;
    std::atomic<zynsdk::LinkObserver*> observer_{nullptr};
};

class CountingTransport final : public zynsdk::Transport {
  public:
    const char* Name() const override { return "counting"; }
    bool Knows(const std::string& address) override { return address == kAddress; }
    std::unique_ptr<zynsdk::DeviceTransport> Connect(const std::string& address, PvAccessType,
                                                     PvResult& result) override {
        if (address != kAddress) {
            result = PvResult::NOT_FOUND;
            return nullptr;
        }
        result = PvResult::OK;
        // Counts up before use, so the first connection's Width starts at 1 and the n-th one's at
        // n. A value read by the host thus tells which connection answered.
        auto device = std::make_unique<CountingDevice>(++connects);
        // The caller owns the device. This plain pointer dangles once the connection has been
        // released, so it may be used only while that connection lasts.
        last = device.get();
        return device;
    }
    std::unique_ptr<zynsdk::StreamTransport> OpenStream(const std::string&, uint16_t, uint16_t,
                                                        const std::string&, zynsdk::FrameReceiver*,
                                                        PvResult& result) override {
        result = PvResult::NOT_SUPPORTED;
        return nullptr;
    }
    int connects = 0;
    CountingDevice* last = nullptr;
};

class CountingSink : public PvGenEventSink {
  public:
    void OnParameterUpdate(PvGenParameter* parameter) override {
        last = parameter;
        ++updates;
    }
    std::atomic<PvGenParameter*> last{nullptr};
    std::atomic<int> updates{0};
};

class ReconnectionTest : public ::testing::Test {
  protected:
    // Each test registers its own transport and takes it off again, so the connection count starts
    // at 0 and no earlier instance still answers for the address.
    void SetUp() override { zynsdk::RegisterTransport(transport_); }
    void TearDown() override { zynsdk::UnregisterTransport(transport_); }
    std::shared_ptr<CountingTransport> transport_ = std::make_shared<CountingTransport>();
};

TEST_F(ReconnectionTest, EndedConnectionsAreReleasedAndHeldFeaturesFollowTheCurrentOne) {
    PvDevice device;
    ASSERT_TRUE(device.Connect(kAddress).IsOK());
    // Taken from the first connection and never fetched anew. All later reads and writes go
    // through this pointer.
    PvGenInteger* width = device.GetGenParameters()->GetInteger("Width");
    ASSERT_NE(width, nullptr);
    CountingSink sink;
    ASSERT_TRUE(width->RegisterEventSink(&sink).IsOK());

    // Starts at 2 because the connect above was number 1. Each pass connects once, so in round 2
    // the new node holds 2, and the value read has to equal the round up to 300.
    for (int round = 2; round <= 300; ++round) {
        ASSERT_TRUE(device.Disconnect().IsOK());
        // Checked without waiting: the transport has to be gone by the time Disconnect returns.
        ASSERT_EQ(liveTransports.load(), 0) << "round " << round;
        int64_t value = 0;
        EXPECT_EQ(width->GetValue(value), PvResult::NOT_CONNECTED);
        EXPECT_EQ(device.GetGenParameters()->Get("Width"), nullptr);
        EXPECT_EQ(device.GetGenParameters()->GetCount(), 0u);

        ASSERT_TRUE(device.Connect(kAddress).IsOK());
        ASSERT_EQ(liveTransports.load(), 1);
        // The same pointer answers for the new connection.
        EXPECT_EQ(device.GetGenParameters()->GetInteger("Width"), width);
        ASSERT_TRUE(width->GetValue(value).IsOK());
        ASSERT_EQ(value, round);
        EXPECT_EQ(device.GetGenParameters()->GetCount(), 1u);
        EXPECT_EQ(device.GetGenParameters()->Get(0u), width);
    }
    // Updates of the current connection's node reach the held feature's
    // sinks, named by the held feature.
    int before = sink.updates.load();
    // Stores on the transport's side, as a camera would change its own feature. The counter is
    // read straight afterwards, so the update has to reach the sink within this call.
    transport_->last->Width().StoreInteger(7, true);
    EXPECT_EQ(sink.updates.load(), before + 1);
    EXPECT_EQ(sink.last.load(), width);
    // The opposite direction: a write through the held pointer must land in the current
    // connection's node, where 9 replaces the 7 stored above.
    ASSERT_TRUE(width->SetValue(9).IsOK());
    int64_t stored = 0;
    transport_->last->Width().GetInteger(stored);
    EXPECT_EQ(stored, 9);

    EXPECT_TRUE(width->UnregisterEventSink(&sink).IsOK());
    device.Disconnect();
    EXPECT_EQ(liveTransports.load(), 0);
}

TEST_F(ReconnectionTest, LinkLossWithoutRecoveryReleasesTheTransport) {
    PvDevice device;
    sdktest::RecordingDeviceSink sink;
    ASSERT_TRUE(device.RegisterEventSink(&sink).IsOK());
    // The sink stays registered over all rounds and its list keeps growing, so round n waits for
    // the n-th notification. The recovery flags are left at their defaults, which must mean no
    // recovery.
    for (size_t drop = 1; drop <= 200; ++drop) {
        ASSERT_TRUE(device.Connect(kAddress).IsOK());
        ASSERT_NE(transport_->last->Observer(), nullptr);
        transport_->last->Observer()->OnLinkLost();
        ASSERT_TRUE(sink.WaitForCount(drop));
        // Polled, unlike after Disconnect, because the notification may reach the sink before the
        // lost connection's transport has been destroyed.
        ASSERT_TRUE(sdktest::Eventually([&] { return liveTransports.load() == 0; }))
            << "drop " << drop << ": " << liveTransports.load() << " transports alive";
        EXPECT_FALSE(device.IsConnected());
    }
    device.UnregisterEventSink(&sink);
}

}  // namespace
