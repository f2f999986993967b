// The driver as a host loads it, over the network: ZYN_Load to the daemon's
// camera by its MAC and IP texts, identification over the serial block,
// frames to the host's callback, PLC interrupts to its I/O callback.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <vector>

#include "DaemonProcess.h"
#include "DriverFixture.h"
#include "PrivateNetwork.h"

namespace {

constexpr int32_t kModelOfCameraId0x48 = 211;

class NetworkDriverTest : public zyn::test::DriverTest {
  protected:
    void SetUp() override {
        GEV_REQUIRE_DAEMON();
        // Hides nothing of the base fixture's preparation: this override replaces the base SetUp,
        // so it has to be called by hand.
        zyn::test::DriverTest::SetUp();
        ASSERT_TRUE(daemon_.Start(",FrameRate=50,PlcInterruptEveryMs=50"));
    }

    // Stores the result in the fixture's device_ as well as returning it. A failed load gives null
    // in both places, so the tests assert on the pointer before using it.
    CZYNSPECDEVICE* LoadOverTheNetwork() {
        CZYNSPECDEVICE* device =
            ZYN_Load(0, 0, zyn::test::MakeOpenInfo(gevtest::kDaemonMac, gevtest::kDaemonIp),
                     zyn::test::MakeOpenParam(1440));
        device_ = static_cast<CZYNGEV*>(device);  // unloaded by the fixture
        return device;
    }

    gevtest::Daemon daemon_;
};

// The driver takes plain functions as callbacks, so their results live in globals. They are atomic
// because the test polls them while callbacks write, and they outlast a test, so each test resets
// the ones it counts with.
std::atomic<int> g_frames{0};
std::atomic<uint32_t> g_lastWidth{0};
std::atomic<int> g_interrupts{0};

void ZYN_CALL CountFrame(uint32_t, FrameInfo frame, void*) {
    // Stored before the count goes up, so a test that sees the tenth frame counted also sees a
    // width from that frame or a later one.
    g_lastWidth = frame.Width;
    ++g_frames;
}

void ZYN_CALL CountInterrupt(uint32_t, uint32_t, uint32_t, void*) { ++g_interrupts; }

std::mutex g_lostMutex;
std::vector<int> g_lost;

void ZYN_CALL RecordLost(uint32_t, int lost, void*) {
    std::lock_guard<std::mutex> lock(g_lostMutex);
    g_lost.push_back(lost);
}

// Returns a copy made under the lock, so callers can check its size or compare it while further
// reports come in.
std::vector<int> LostReports() {
    std::lock_guard<std::mutex> lock(g_lostMutex);
    return g_lost;
}

TEST_F(NetworkDriverTest, LoadsIdentifiesTheHeadAndStreamsOverTheNetwork) {
    CZYNSPECDEVICE* device = LoadOverTheNetwork();
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->GetCameraType(), kModelOfCameraId0x48);

    // Cleared before the callbacks are set, so the counts hold nothing from an earlier test.
    g_frames = 0;
    g_interrupts = 0;
    EXPECT_EQ(device->SetFrameCallback(CountFrame, nullptr), 0);
    EXPECT_EQ(device->SetGpioCallback(CountInterrupt, nullptr), 0);
    ASSERT_EQ(device->StartCapture(), 0);
    EXPECT_TRUE(gevtest::Eventually([] { return g_frames >= 10; }));
    EXPECT_EQ(g_lastWidth, 640u);
    EXPECT_TRUE(gevtest::Eventually([] { return g_interrupts >= 2; }));
    EXPECT_EQ(device->StopCapture(), 0);
}

// The daemon stopped and started again: the host hears 1, then 0, and the
// frames flow again.
TEST_F(NetworkDriverTest, ALinkLossAndReturnReachTheHostAndStreamingResumes) {
    CZYNSPECDEVICE* device = LoadOverTheNetwork();
    ASSERT_NE(device, nullptr);
    {
        // The inner scope releases the mutex before the callback is set; RecordLost and
        // LostReports both need it.
        std::lock_guard<std::mutex> lock(g_lostMutex);
        g_lost.clear();
    }
    g_frames = 0;
    EXPECT_EQ(device->SetDeviceLostCallback(RecordLost, nullptr), 0);
    EXPECT_EQ(device->SetFrameCallback(CountFrame, nullptr), 0);
    ASSERT_EQ(device->StartCapture(), 0);
    // Frames must be flowing first, so that stopping the daemon breaks a live stream.
    ASSERT_TRUE(gevtest::Eventually([] { return g_frames >= 5; }));

    daemon_.Stop();
    // Waits for the loss to be reported before starting the daemon again; a quick restart might
    // otherwise pass without any report.
    ASSERT_TRUE(
        gevtest::Eventually([] { return LostReports().size() >= 1; }, std::chrono::seconds(20)));
    ASSERT_TRUE(daemon_.Start(",FrameRate=50"));
    ASSERT_TRUE(
        gevtest::Eventually([] { return LostReports().size() >= 2; }, std::chrono::seconds(20)));
    EXPECT_EQ(LostReports(), (std::vector<int>{1, 0}));
    // Frames from before the loss are already in the count, so only growth from here proves that
    // streaming resumed: with 40 counted, the test waits for 45.
    const int before = g_frames;
    EXPECT_TRUE(gevtest::Eventually([&] { return g_frames >= before + 5; }));
    EXPECT_EQ(device->StopCapture(), 0);
}

}  // namespace
