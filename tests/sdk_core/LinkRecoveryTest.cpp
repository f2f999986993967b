// Link loss and return, recovery notifications, PLC interrupt events.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>

#include "Helpers.h"
#include "zynsdk/testing/TestHooks.h"

namespace {

using sdktest::RecordingDeviceSink;
using zynsdk::virt::CameraConfig;

// Address that the devices in these tests connect to. AddCamera is called without naming one, so
// the virtual camera it creates has to answer to this address.
constexpr const char* kMac = "00:11:1c:00:00:01";

class LinkRecoveryTest : public sdktest::VirtualCameraTest {
  protected:
    // Connects first and sets the flags afterwards, because the link's own features are in the
    // tree only once a connection was made: the tree is empty again after Disconnect. An ASSERT
    // that fails here returns from this helper only, so the calling test carries on with the
    // failure recorded.
    void Connect(PvDevice& device, bool linkRecovery, bool streamRecovery) {
        ASSERT_TRUE(device.Connect(kMac).IsOK());
        ASSERT_TRUE(
            device.GetGenLink()->GetBoolean("LinkRecoveryEnabled")->SetValue(linkRecovery).IsOK());
        ASSERT_TRUE(device.GetGenLink()
                        ->GetBoolean("StreamRecoveryEnabled")
                        ->SetValue(streamRecovery)
                        .IsOK());
    }
};

// One row of the flag table. The first notification, LinkDisconnected, is the same for every
// combination, so afterReturn leaves it out and the test adds 1 when it waits for the total.
struct RecoveryCase {
    bool linkRecovery;
    bool streamRecovery;
    std::vector<std::string> afterReturn;  // notifications after LinkDisconnected
};

class RecoveryFlagsTest : public LinkRecoveryTest,
                          public ::testing::WithParamInterface<RecoveryCase> {};

TEST_P(RecoveryFlagsTest, DropAndReturnRaiseTheNotificationsTheFlagsAskFor) {
    const RecoveryCase& expected = GetParam();
    auto camera = AddCamera();
    PvDevice device;
    RecordingDeviceSink sink;
    Connect(device, expected.linkRecovery, expected.streamRecovery);
    ASSERT_TRUE(device.RegisterEventSink(&sink).IsOK());
    // A second device that always recovers tells when the return has been
    // passed on to every device.
    PvDevice witness;
    // The witness has link recovery on and stream recovery off, so one drop and return give it
    // exactly three notifications, whichever flags the device under test has.
    RecordingDeviceSink witnessSink;
    Connect(witness, true, false);
    witness.RegisterEventSink(&witnessSink);
    // Fetched before the drop because, without recovery, a later lookup of Width gives null. The
    // held pointer stays usable and then reports NOT_CONNECTED.
    PvGenInteger* width = device.GetGenParameters()->GetInteger("Width");

    camera->DropLink();
    ASSERT_TRUE(sink.WaitForCount(1));
    EXPECT_EQ(sink.Events()[0], "LinkDisconnected");
    // With link recovery the device goes on calling itself connected during the outage, although
    // its features cannot be read. IsConnected therefore does not tell whether the camera can be
    // reached.
    EXPECT_EQ(device.IsConnected(), expected.linkRecovery);
    int64_t value = 0;
    EXPECT_EQ(width->GetValue(value), PvResult::NOT_CONNECTED);
    EXPECT_FALSE(camera->IsLinkUp());
    // The link's own features stay while the link is down, recovered or not.
    PvGenParameterArray* link = device.GetGenLink();
    // The four are the three names looked up below and the RestoreConfiguration command.
    EXPECT_EQ(link->GetCount(), 4u);
    for (const char* name : {"LinkRecoveryEnabled", "StreamRecoveryEnabled", "HeartbeatTimeout"}) {
        EXPECT_NE(link->Get(name), nullptr) << name;
    }
    ASSERT_NE(link->GetCommand("RestoreConfiguration"), nullptr);
    EXPECT_EQ(link->GetCommand("RestoreConfiguration")->Execute(), PvResult::NOT_CONNECTED);

    camera->RestoreLink();
    // Waiting for the witness matters most when afterReturn is empty: the wait on sink then asks
    // for 1 notification, which has already arrived, and returns at once. By the witness's third
    // one the return has been handled, so an unwanted notification has had its chance to show up.
    ASSERT_TRUE(witnessSink.WaitForCount(3));  // disconnected, reconnected, configuration
    ASSERT_TRUE(sink.WaitForCount(1 + expected.afterReturn.size()));
    std::vector<std::string> events = sink.Events();
    // Entry 0 was checked before the return. With both flags set, 1 + 3 = 4 entries arrive and the
    // 3 left over are compared with afterReturn.
    events.erase(events.begin());
    EXPECT_EQ(events, expected.afterReturn);
    EXPECT_EQ(device.IsConnected(), expected.linkRecovery);
    if (expected.linkRecovery) {
        EXPECT_TRUE(width->GetValue(value).IsOK());
        EXPECT_EQ(value, 640);
    } else {
        // Dropped without recovery: disconnected for good, trees empty.
        EXPECT_EQ(device.GetGenParameters()->Get("Width"), nullptr);
        EXPECT_EQ(width->GetValue(value), PvResult::NOT_CONNECTED);
        EXPECT_EQ(camera->ConnectedDevices(), 1u);  // only the witness
        EXPECT_EQ(device.GetGenLink()->GetCount(), 4u);
        device.Disconnect();  // the host's own disconnect empties the link's tree too
        EXPECT_EQ(device.GetGenLink()->GetCount(), 0u);
        EXPECT_TRUE(device.Connect(kMac).IsOK());  // the host may reconnect
        EXPECT_EQ(device.GetGenLink()->GetCount(), 4u);
    }
    for (PvDevice* notified : sink.Devices()) EXPECT_EQ(notified, &device);
    // The sinks are declared after their devices and so are destroyed before them; they have to be
    // taken off first, or a device would be left with a pointer to a dead sink.
    device.UnregisterEventSink(&sink);
    witness.UnregisterEventSink(&witnessSink);
}

// RestoreAcquisition needs both flags. Stream recovery without link recovery adds nothing, because
// the connection has ended by the time the camera returns.
INSTANTIATE_TEST_SUITE_P(
    Flags, RecoveryFlagsTest,
    ::testing::Values(
        RecoveryCase{true, true, {"LinkReconnected", "RestoreConfiguration", "RestoreAcquisition"}},
        RecoveryCase{true, false, {"LinkReconnected", "RestoreConfiguration"}},
        RecoveryCase{false, true, {}}, RecoveryCase{false, false, {}}));

TEST_F(LinkRecoveryTest, NotificationsRunOnAnSdkThreadInOrder) {
    auto camera = AddCamera();
    PvDevice device;
    RecordingDeviceSink sink;
    Connect(device, true, true);
    device.RegisterEventSink(&sink);
    // The rounds follow each other without waiting for the sink, so the device has to keep each
    // loss and return as its own event, even if the link has changed again before the sink hears
    // of it.
    for (int i = 0; i < 3; ++i) {
        camera->DropLink();
        camera->DropLink();  // a second drop while down changes nothing
        camera->RestoreLink();
    }
    // Three rounds of four notifications. A second LinkDisconnected from the repeated drop would
    // shift the list and break the comparison below.
    ASSERT_TRUE(sink.WaitForCount(12));
    std::vector<std::string> expected;
    for (int i = 0; i < 3; ++i) {
        expected.insert(expected.end(), {"LinkDisconnected", "LinkReconnected",
                                         "RestoreConfiguration", "RestoreAcquisition"});
    }
    EXPECT_EQ(sink.Events(), expected);
    const auto threads = sink.Threads();
    for (std::thread::id thread : threads) {
        EXPECT_NE(thread, std::this_thread::get_id());
        EXPECT_EQ(thread, threads.front());  // one dispatch thread per device
    }
    device.UnregisterEventSink(&sink);
}

TEST_F(LinkRecoveryTest, EveryRegisteredSinkIsNotifiedOnceAndUnregisteredOnesNotAtAll) {
    auto camera = AddCamera();
    PvDevice device;
    RecordingDeviceSink first;
    RecordingDeviceSink second;
    RecordingDeviceSink removed;
    Connect(device, false, false);
    ASSERT_TRUE(device.RegisterEventSink(&first).IsOK());
    ASSERT_TRUE(device.RegisterEventSink(&second).IsOK());
    ASSERT_TRUE(device.RegisterEventSink(&removed).IsOK());
    // A sink can be registered once only. The refused call leaves the first registration in place,
    // which is why first still gets exactly one notification.
    EXPECT_EQ(device.RegisterEventSink(&first), PvResult::STATE_ERROR);
    ASSERT_TRUE(device.UnregisterEventSink(&removed).IsOK());
    EXPECT_EQ(device.UnregisterEventSink(&removed), PvResult::NOT_FOUND);
    EXPECT_EQ(device.RegisterEventSink(nullptr), PvResult::INVALID_PARAMETER);
    camera->DropLink();
    // Only second is waited for, and first is then read directly. This relies on sinks being
    // notified in the order they were registered.
    ASSERT_TRUE(second.WaitForCount(1));
    EXPECT_EQ(first.Events(), std::vector<std::string>{"LinkDisconnected"});
    EXPECT_TRUE(removed.Events().empty());
    device.UnregisterEventSink(&first);
    device.UnregisterEventSink(&second);
}

// Holds the SDK's dispatch thread inside a callback until the test lets it go. Opening entered
// shows that the callback is running, and finished is set only after release, so it shows that the
// callback got to its end.
class BlockingDeviceSink : public PvDeviceEventSink {
  public:
    void OnLinkDisconnected(PvDevice*) override {
        entered.Open();
        release.Wait();
        finished = true;
    }
    sdktest::Gate entered;
    sdktest::Gate release;
    std::atomic<bool> finished{false};
};

TEST_F(LinkRecoveryTest, UnregisterWaitsForARunningNotification) {
    auto camera = AddCamera();
    PvDevice device;
    BlockingDeviceSink sink;
    Connect(device, true, false);
    device.RegisterEventSink(&sink);
    camera->DropLink();
    ASSERT_TRUE(sink.entered.Wait());
    std::atomic<bool> unregistered{false};
    // Unregistering needs its own thread: it blocks until the callback returns, and the callback
    // returns only after the test thread opens release.
    std::thread remover([&] {
        device.UnregisterEventSink(&sink);
        unregistered = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // The sleep gives the remover time to get into the call. If it starts late the flag is still
    // false, so a slow machine cannot make this check fail.
    EXPECT_FALSE(unregistered);
    sink.release.Open();
    remover.join();
    // The remover has been joined, so a true value here means that UnregisterEventSink did not
    // return ahead of the callback. A host may therefore destroy its sink once the call is back.
    EXPECT_TRUE(sink.finished);
}

// Takes itself off from within its own callback. The call runs on the thread that delivers
// notifications, so waiting for the running callback there would mean waiting for itself. The
// result is written before done opens, so the test can read it after the wait.
class SelfUnregisteringSink : public PvDeviceEventSink {
  public:
    void OnLinkDisconnected(PvDevice* device) override {
        result = device->UnregisterEventSink(this);
        done.Open();
    }
    void OnLinkReconnected(PvDevice*) override { ++later; }
    PvResult result;
    sdktest::Gate done;
    std::atomic<int> later{0};
};

TEST_F(LinkRecoveryTest, SinkMayUnregisterOrDisconnectFromInsideANotification) {
    auto camera = AddCamera();
    PvDevice device;
    SelfUnregisteringSink sink;
    RecordingDeviceSink other;
    Connect(device, true, false);
    device.RegisterEventSink(&sink);
    device.RegisterEventSink(&other);
    camera->DropLink();
    ASSERT_TRUE(sink.done.Wait());
    EXPECT_TRUE(sink.result.IsOK());
    camera->RestoreLink();
    // The third notification of other is RestoreConfiguration, which comes after LinkReconnected.
    // By then a reconnect meant for the removed sink would have been counted in later. It also
    // shows that a sink leaving in mid-delivery does not cost the next one its notification.
    ASSERT_TRUE(other.WaitForCount(3));
    EXPECT_EQ(sink.later, 0);
    device.UnregisterEventSink(&other);
}

// Ends the connection from the thread that is reporting its loss, which must not wait for itself
// to finish.
class DisconnectingSink : public PvDeviceEventSink {
  public:
    void OnLinkDisconnected(PvDevice* device) override {
        result = device->Disconnect();
        done.Open();
    }
    PvResult result;
    sdktest::Gate done;
};

TEST_F(LinkRecoveryTest, DisconnectFromInsideANotificationDoesNotDeadlock) {
    auto camera = AddCamera();
    DisconnectingSink sink;
    {
        // The device lives in an inner scope so that its destructor has run before the camera's
        // connections are counted. The sink is declared outside and outlives it.
        PvDevice device;
        Connect(device, true, true);
        device.RegisterEventSink(&sink);
        camera->DropLink();
        ASSERT_TRUE(sink.done.Wait());
        EXPECT_TRUE(sink.result.IsOK());
        // Both recovery flags are on, yet the explicit Disconnect wins: the device does not stay
        // connected to wait for the link.
        EXPECT_FALSE(device.IsConnected());
        device.UnregisterEventSink(&sink);
    }
    EXPECT_EQ(camera->ConnectedDevices(), 0u);
}

TEST_F(LinkRecoveryTest, ConfiguredLinkDropsComeBackOnTheirOwn) {
    CameraConfig config;
    config.linkDropEveryMs = 5;
    config.linkDownMs = 5;
    auto camera = AddCamera(config);
    PvDevice device;
    RecordingDeviceSink sink;
    // The link is down half of the time, and a device cannot be found while it
    // is: connect in one of the windows where it is up.
    bool connected = false;
    // A failed attempt is expected while the link is down, so it is only repeated. The bound of 50
    // turns a camera that never comes up into a failure instead of an endless loop.
    for (int attempt = 0; attempt < 50 && !connected; ++attempt) {
        connected = device.Connect(kMac).IsOK();
    }
    ASSERT_TRUE(connected);
    ASSERT_TRUE(device.GetGenLink()->GetBoolean("LinkRecoveryEnabled")->SetValue(true).IsOK());
    ASSERT_TRUE(device.GetGenLink()->GetBoolean("StreamRecoveryEnabled")->SetValue(true).IsOK());
    device.RegisterEventSink(&sink);
    // The drops run from the camera's creation on, so the sink may join in the
    // middle of a cycle: the two full cycles are read from its first loss.
    ASSERT_TRUE(sink.WaitForCount(12));
    const auto all = sink.Events();
    // A cycle has four notifications, so a sink that joins in the middle of one sees at most three
    // before the next LinkDisconnected. Of 12 entries at least 9 are then left, enough for the 8
    // compared below.
    const auto first = std::find(all.begin(), all.end(), std::string("LinkDisconnected"));
    ASSERT_LE(std::distance(first, all.end()), static_cast<std::ptrdiff_t>(all.size()));
    // Must hold before the range is built, as first + 8 would otherwise run past the end of the
    // list.
    ASSERT_GE(std::distance(first, all.end()), 8);
    EXPECT_EQ(
        std::vector<std::string>(first, first + 8),
        (std::vector<std::string>{"LinkDisconnected", "LinkReconnected", "RestoreConfiguration",
                                  "RestoreAcquisition", "LinkDisconnected", "LinkReconnected",
                                  "RestoreConfiguration", "RestoreAcquisition"}));
    device.UnregisterEventSink(&sink);
}

TEST_F(LinkRecoveryTest, ConnectFailsWhileTheLinkIsDown) {
    auto camera = AddCamera();
    camera->DropLink();
    PvDevice device;
    // A camera whose link is down gives the same result as an address nobody answers to.
    EXPECT_EQ(device.Connect(kMac), PvResult::NOT_FOUND);
    camera->RestoreLink();
    EXPECT_TRUE(device.Connect(kMac).IsOK());
}

TEST_F(LinkRecoveryTest, StreamTimeoutsWithStreamRecoveryFindALinkTheTransportHasNotReported) {
    auto camera = AddCamera();
    PvDevice device;
    RecordingDeviceSink sink;
    Connect(device, true, true);
    // Detach the transport's own link reports: only the device's check is left.
    zynsdk::TestHooks::Transport(device)->SetLinkObserver(nullptr);
    device.RegisterEventSink(&sink);
    camera->DropLink();
    // The drop comes first, so the timeouts are reported while the link is already down and the
    // device's own check has something to find.
    for (int i = 0; i < 3; ++i) device.ReportStreamTimeout();
    ASSERT_TRUE(sink.WaitForCount(1));
    EXPECT_EQ(sink.Events()[0], "LinkDisconnected");
    device.UnregisterEventSink(&sink);
}

// --- PLC interrupt --------------------------------------------------------

class InterruptSink : public PvGenEventSink {
  public:
    explicit InterruptSink(PvDevice& device) : device_(device) {}
    // The sink is registered on the timestamp only and reads the block ID itself, so the ID has to
    // be stored before the timestamp's update is raised. Both are read before the lock is taken,
    // which then covers just the lists the test shares.
    void OnParameterUpdate(PvGenParameter* parameter) override {
        int64_t blockId = 0;
        int64_t timestamp = 0;
        device_.GetGenParameters()->GetInteger("PLC_Interrupt_FIFO0_BlockID")->GetValue(blockId);
        device_.GetGenParameters()
            ->GetInteger("PLC_Interrupt_FIFO0_Timestamp")
            ->GetValue(timestamp);
        {
            std::lock_guard<std::mutex> lock(mutex);
            values.emplace_back(blockId, timestamp);
            parameters.push_back(parameter);
            threads.push_back(std::this_thread::get_id());
        }
        changed.notify_all();
    }
    // Returns at once if enough values are there already, and false when the patience runs out.
    // The comparison is >= because further interrupts may arrive before the waiting thread wakes
    // up.
    bool WaitForCount(size_t count) {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, sdktest::kPatience, [&] { return values.size() >= count; });
    }
    // Guards the three lists below. Entries with the same index belong to one notification, so
    // they are appended under a single lock, and tests hold it while reading them.
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::pair<int64_t, int64_t>> values;
    std::vector<PvGenParameter*> parameters;
    std::vector<std::thread::id> threads;

  private:
    PvDevice& device_;
};

TEST_F(LinkRecoveryTest, PlcInterruptNotifiesTheTimestampSinkWith64BitValues) {
    auto camera = AddCamera();
    PvDevice device;
    ASSERT_TRUE(device.Connect(kMac).IsOK());
    InterruptSink sink(device);
    PvGenParameter* timestamp = device.GetGenParameters()->Get("PLC_Interrupt_FIFO0_Timestamp");
    ASSERT_NE(timestamp, nullptr);
    ASSERT_TRUE(timestamp->RegisterEventSink(&sink).IsOK());

    // Both values need more than 32 bits. Cut to 32 bits they would read 5 and 7, so a narrowing
    // anywhere on the way fails the comparison.
    camera->RaisePlcInterrupt(0x100000005ull, 0x2000000000000007ull);
    // The second interrupt waits for the first to be recorded, because the callback reads the
    // features' current values and could otherwise find 6 and 8 twice.
    ASSERT_TRUE(sink.WaitForCount(1));
    camera->RaisePlcInterrupt(6, 8);
    ASSERT_TRUE(sink.WaitForCount(2));
    {
        std::lock_guard<std::mutex> lock(sink.mutex);
        EXPECT_EQ(sink.values[0], (std::pair<int64_t, int64_t>{0x100000005, 0x2000000000000007}));
        EXPECT_EQ(sink.values[1], (std::pair<int64_t, int64_t>{6, 8}));
        EXPECT_EQ(sink.parameters[0], timestamp);
        EXPECT_NE(sink.threads[0], std::this_thread::get_id());
    }
    // The interrupt features are the device's: the host cannot write them.
    EXPECT_EQ(device.GetGenParameters()->GetInteger("PLC_Interrupt_FIFO0_BlockID")->SetValue(1),
              PvResult::WRITE_PROTECTED);
    timestamp->UnregisterEventSink(&sink);
}

TEST_F(LinkRecoveryTest, ConfiguredPlcInterruptsArriveWithRisingBlockIds) {
    CameraConfig config;
    config.plcInterruptEveryMs = 2;
    auto camera = AddCamera(config);
    PvDevice device;
    ASSERT_TRUE(device.Connect(kMac).IsOK());
    InterruptSink sink(device);
    device.GetGenParameters()->Get("PLC_Interrupt_FIFO0_Timestamp")->RegisterEventSink(&sink);
    ASSERT_TRUE(sink.WaitForCount(3));
    // Unregistering comes before the lock. A callback takes the same mutex, so an unregister that
    // waits for a running callback could not return while the test holds it.
    device.GetGenParameters()->Get("PLC_Interrupt_FIFO0_Timestamp")->UnregisterEventSink(&sink);
    std::lock_guard<std::mutex> lock(sink.mutex);
    // Starts at 1 to compare each entry with the one before. Block IDs must rise strictly but may
    // leave gaps, while two timestamps may be equal.
    for (size_t i = 1; i < sink.values.size(); ++i) {
        EXPECT_GT(sink.values[i].first, sink.values[i - 1].first);
        EXPECT_GE(sink.values[i].second, sink.values[i - 1].second);
    }
}

}  // namespace
