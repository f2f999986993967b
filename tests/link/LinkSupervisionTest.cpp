// Link supervision, recovery and I/O events: the event sink, the check
// thread, the GPIO thread and slots 43 and 50, driven by the virtual IP
// engine's link and PLC events.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "DriverFixture.h"
#include "LinkTestSupport.h"
#include "zynsdk/testing/TestHooks.h"

namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using zyn::test::link::GpioRecorder;
using zyn::test::link::LostRecorder;
using zyn::test::link::WaitUntil;
using zyn::test::link::Watchdog;

const std::string kDisconnectedLine = "=====> Recovery callback: OnLinkDisconnected\n";
const std::string kReconnectedLine = "=====> Recovery callback: OnLinkReconnected\n";
const std::string kRestoreAcquisitionLine = "=====> Recovery callback: OnRestoreAcquisition\n";
const std::string kRestoreConfigurationLine = "=====> Recovery callback: OnRestoreConfiguration\n";
const std::string kParameterUpdateLine = "\n====================>>OnParameterUpdate EventSink!\n";
// GBK texts: "camera may be lost" and "camera restored".
const std::string kLostLine =
    "\nLost Device (\xcf\xe0\xbb\xfa\xbf\xc9\xc4\xdc\xb6\xaa\xca\xa7) !\n";
const std::string kRefindLine = "\nRefind OK(\xcf\xe0\xbb\xfa\xbb\xd6\xb8\xb4) !\n";
const std::string kCheckExitLine = "\n----->>>>@Thread 1 Break Check Thread Exited!\n";
const std::string kGpioExitLine = "\n----->>>>@Thread 2 Break GPIO Thread Exited!\n";
const std::string kDisplayDisabledLine = "\n--------->>>Display Disabled<<<--------------";

constexpr char kPlcTimestamp[] = "PLC_Interrupt_FIFO0_Timestamp";

// ---------------------------------------------------------------------------
// The sink on its own: every notification writes its line whatever the
// debug switch says and raises only its own flag.
// ---------------------------------------------------------------------------

struct SinkCase {
    const char* name;
    void (*notify)(ZYN_EventSink& sink);
    const char* line;                           // null: the notification writes nothing
    std::atomic<uint8_t> ZYN_EventSink::*flag;  // null: raises no flag
};

const SinkCase kSinkCases[] = {
    {"LinkDisconnected", [](ZYN_EventSink& s) { s.OnLinkDisconnected(nullptr); },
     "=====> Recovery callback: OnLinkDisconnected\n", &ZYN_EventSink::m_bLinkDisconnected},
    {"RestoreAcquisition", [](ZYN_EventSink& s) { s.OnRestoreAcquisition(nullptr); },
     "=====> Recovery callback: OnRestoreAcquisition\n", &ZYN_EventSink::m_bRestoreAcquisition},
    {"RestoreConfiguration", [](ZYN_EventSink& s) { s.OnRestoreConfiguration(nullptr); },
     "=====> Recovery callback: OnRestoreConfiguration\n", &ZYN_EventSink::m_bRestoreConfiguration},
    {"LinkReconnected", [](ZYN_EventSink& s) { s.OnLinkReconnected(nullptr); },
     "=====> Recovery callback: OnLinkReconnected\n", nullptr},
    {"LinkReconnectionFailed", [](ZYN_EventSink& s) { s.OnLinkReconnectionFailed(nullptr); },
     nullptr, nullptr},
    {"NullParameterUpdate", [](ZYN_EventSink& s) { s.OnParameterUpdate(nullptr); },
     "\n====================>>OnParameterUpdate EventSink!\n", nullptr},
};

class SinkNotificationTest : public ::testing::TestWithParam<SinkCase> {};

TEST_P(SinkNotificationTest, WritesItsLineAndRaisesOnlyItsFlag) {
    zyn::platform::DebugCapture debug;
    ZYN_EventSink sink;
    const SinkCase& c = GetParam();
    c.notify(sink);
    c.notify(sink);  // a second one before the thread served the first merges into it

    if (c.line != nullptr) {
        EXPECT_THAT(debug.Lines(), ElementsAre(c.line, c.line));
    } else {
        EXPECT_TRUE(debug.Lines().empty());
    }
    for (auto flag : {&ZYN_EventSink::m_bLinkDisconnected, &ZYN_EventSink::m_bRestoreAcquisition,
                      &ZYN_EventSink::m_bRestoreConfiguration, &ZYN_EventSink::m_bGpioPending}) {
        EXPECT_EQ((sink.*flag).load(), flag == c.flag ? 1 : 0);
    }
    // Nothing for the GPIO thread.
    EXPECT_EQ(zyn::platform::WaitForEvent(sink.m_hGpioEvent, 0),
              zyn::platform::WaitResult::Timeout);
}

INSTANTIATE_TEST_SUITE_P(EachNotification, SinkNotificationTest, ::testing::ValuesIn(kSinkCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// A loaded device with both host callbacks installed.
// ---------------------------------------------------------------------------

class LinkTest : public zyn::test::DriverTest {
  protected:
    void SetUp() override {
        DriverTest::SetUp();
        AddCamera();
    }

    CZYNGEV* LoadWatched(int debug = 1, int cameraIndex = 0) {
        CZYNGEV* device = Load(debug, cameraIndex);
        if (device != nullptr) {
            EXPECT_EQ(Host()->SetDeviceLostCallback(&LostRecorder::Callback, &lost_), 0);
            EXPECT_EQ(Host()->SetGpioCallback(&GpioRecorder::Callback, &gpio_), 0);
        }
        return device;
    }

    ZYN_EventSink& Sink() { return device_->Link().EventSink(); }
    uint64_t CheckThreadId() const {
        return zyn::platform::GetThreadId(device_->Connection().CheckThreadHandle());
    }
    uint64_t GpioThreadId() const {
        return zyn::platform::GetThreadId(device_->Connection().GpioThreadHandle());
    }

    // Returns once the check thread has finished a whole pass that began
    // after the call: the configuration restore is served last in a pass, so
    // seeing a second one taken proves the pass of the first has ended.
    void WaitCheckPass() {
        for (int i = 0; i < 2; ++i) {
            Sink().m_bRestoreConfiguration.store(1);
            ASSERT_TRUE(WaitUntil([&] { return Sink().m_bRestoreConfiguration.load() == 0; }))
                << "the check thread does not run";
        }
    }

    void DropAndWaitLost(size_t expectedCalls) {
        camera_->DropLink();
        ASSERT_TRUE(lost_.WaitCount(expectedCalls)) << "the loss never reached the host";
    }

    void RestoreAndWaitFound(size_t expectedCalls) {
        camera_->RestoreLink();
        ASSERT_TRUE(lost_.WaitCount(expectedCalls)) << "the return never reached the host";
    }

    PvGenParameter* DeviceFeature(const char* name) {
        return device_->Device().GetGenParameters()->Get(name);
    }

    LostRecorder lost_;
    GpioRecorder gpio_;
};

// Loss with acquisition stopped or running; the camera comes back with a new
// image size while it is away. Either way acquisition runs afterwards.
class LossAndReturnTest : public LinkTest, public ::testing::WithParamInterface<bool> {};

TEST_P(LossAndReturnTest, StopsStreamingReportsLostThenReopensWithTheNewImageSize) {
    const bool acquiringBefore = GetParam();
    ASSERT_NE(LoadWatched(), nullptr);
    if (acquiringBefore) {
        ASSERT_EQ(Host()->StartCapture(), 0);
        ASSERT_TRUE(WaitUntil([&] { return camera_->IsAcquiring(); }));
    }
    ASSERT_TRUE(device_->Pipeline().IsStarted());
    ASSERT_TRUE(device_->Stream().IsOpen());
    camera_->ClearRecord();
    debug_->Clear();

    DropAndWaitLost(1);
    EXPECT_EQ(device_->Link().DeviceLost().load(), 1);
    EXPECT_EQ(device_->Acquisition().AcquisitionFlag().load(), 0);
    EXPECT_FALSE(device_->Pipeline().IsStarted());
    EXPECT_FALSE(device_->Stream().IsOpen());
    EXPECT_TRUE(debug_->Contains(kDisconnectedLine));
    EXPECT_TRUE(debug_->Contains(kLostLine));
    // StopCapture ran through the interface: it stopped a running
    // acquisition, and answered 102 (nothing done) to a stopped one.
    EXPECT_EQ(debug_->Contains(kDisplayDisabledLine), acquiringBefore);
    // While lost, single-frame capture is refused.
    FrameInfo frame{};
    EXPECT_EQ(Host()->CaptureSingleFrame(&frame, 0, 50, 0), ZYN_NOT_READY);

    camera_->Feature("Width")->StoreInteger(320);
    camera_->Feature("Height")->StoreInteger(240);
    RestoreAndWaitFound(2);

    EXPECT_THAT(lost_.Flags(), ElementsAre(1, 0));
    for (const auto& call : lost_.Calls()) {
        EXPECT_EQ(call.cameraIndex, 0u);
        EXPECT_EQ(call.threadId, CheckThreadId()) << "host callback not on the check thread";
    }
    EXPECT_EQ(device_->Link().DeviceLost().load(), 0);
    EXPECT_TRUE(debug_->Contains(kRefindLine));
    EXPECT_TRUE(device_->Stream().IsOpen());
    EXPECT_TRUE(device_->Pipeline().IsStarted());
    EXPECT_EQ(device_->Setup().Width().load(), 320);
    EXPECT_EQ(device_->Setup().Height().load(), 240);
    EXPECT_EQ(device_->Pipeline().GetBufferSize(), 320u * 240u);
    EXPECT_EQ(device_->Acquisition().CurFrameSize().load(), 320u * 240u);
    EXPECT_EQ(device_->Acquisition().AcquisitionFlag().load(), 1);
    EXPECT_TRUE(WaitUntil([&] { return camera_->IsAcquiring(); }));
    const auto destination = camera_->StreamDestination();
    EXPECT_EQ(destination.second, device_->Stream().GetLocalPort());
}

INSTANTIATE_TEST_SUITE_P(AcquisitionBeforeLoss, LossAndReturnTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Running" : "Stopped"; });

// While the camera cannot be reached, a parameter read from one of its
// features is reported as failed and writes nothing; nor does a capture
// report a frame it did not get.
TEST_F(LinkTest, ReadsAndCapturesOfALostCameraReportTheirFailure) {
    ASSERT_NE(LoadWatched(), nullptr);
    ASSERT_EQ(Host()->StartCapture(), 0);
    DropAndWaitLost(1);
    constexpr uint32_t kUntouched = 0xA5A5A5A5;
    // Image region, grabber and pixel-bus features: rows that report a
    // feature's absence and rows that do not.
    // The bit mode (14) is read from "PixelFormat": a failed read must not
    // change the stored bit and colour modes either.
    const int bitMode = device_->Format().BitMode().load();
    const int colourMode = device_->Format().BayerRGBMode().load();
    for (const uint32_t id : {0u, 1u, 2u, 3u, 14u, 37u, 101u, 306u, 320u, 500u, 501u, 512u}) {
        SCOPED_TRACE(id);
        uint32_t value = kUntouched;
        EXPECT_EQ(Host()->GetParameter(id, &value), static_cast<int>(PvResult::NOT_CONNECTED));
        EXPECT_EQ(value, kUntouched);
    }
    EXPECT_EQ(device_->Format().BitMode().load(), bitMode);
    EXPECT_EQ(device_->Format().BayerRGBMode().load(), colourMode);
    FrameInfo frame{1, 2, 3, 4, 5, nullptr};
    EXPECT_EQ(Host()->CaptureFrame(&frame), ZYN_NOT_READY);
    EXPECT_EQ(frame.Size, 2u);
    EXPECT_EQ(frame.Data, nullptr);
    // Back again, the same reads give the camera's values.
    RestoreAndWaitFound(2);
    uint32_t width = kUntouched;
    EXPECT_EQ(Host()->GetParameter(0, &width), 0);
    EXPECT_EQ(width, static_cast<uint32_t>(device_->Setup().Width().load()));
}

// The host starts acquisition while the check thread is restoring it: the
// test of the acquisition flag and the start are one step, so the host's
// start waits for the restore and is then refused, instead of starting the
// camera a second time beside it.
TEST_F(LinkTest, HostStartDuringAnAcquisitionRestoreIsRefusedOnceTheRestoreHasStarted) {
    ASSERT_NE(LoadWatched(), nullptr);
    std::atomic<int> hostResult{-1};
    std::atomic<bool> hostStarted{false};
    std::thread hostThread;
    const uint64_t checkThread = CheckThreadId();
    // Inside the restore's StartAcquisition (its transport lock, before the
    // acquisition flag is set), on the check thread: the host calls now.
    camera_->Feature("TLParamsLocked")->SetWriteHook([&](zynsdk::ValueFeatureNode&) {
        if (zyn::platform::CurrentThreadId() == checkThread && !hostStarted.exchange(true)) {
            hostThread = std::thread([&] { hostResult = Host()->StartCapture(); });
            WaitUntil([&] { return hostResult.load() != -1; }, 300ms);
        }
        return PvResult();
    });
    Sink().OnRestoreAcquisition(&device_->Device());
    ASSERT_TRUE(lost_.WaitCount(1)) << "the restore never reached the host";
    ASSERT_TRUE(WaitUntil([&] { return hostStarted.load(); }));
    if (hostThread.joinable()) hostThread.join();
    camera_->Feature("TLParamsLocked")->SetWriteHook(nullptr);

    EXPECT_EQ(hostResult.load(), ZYN_NOT_READY);
    EXPECT_EQ(device_->Acquisition().AcquisitionFlag().load(), 1);
    EXPECT_TRUE(WaitUntil([&] { return camera_->IsAcquiring(); }));
}

TEST_F(LinkTest, ReconnectionWithoutAcquisitionRestoreLeavesTheDeviceLost) {
    ASSERT_NE(LoadWatched(), nullptr);
    // Without stream recovery the SDK announces the return but asks for no
    // acquisition restore.
    PvGenBoolean* streamRecovery =
        device_->Device().GetGenLink()->GetBoolean("StreamRecoveryEnabled");
    ASSERT_NE(streamRecovery, nullptr);
    ASSERT_TRUE(streamRecovery->SetValue(false).IsOK());
    DropAndWaitLost(1);

    camera_->RestoreLink();
    ASSERT_TRUE(WaitUntil([&] { return debug_->Contains(kReconnectedLine); }));
    WaitCheckPass();

    EXPECT_THAT(lost_.Flags(), ElementsAre(1));
    EXPECT_EQ(device_->Link().DeviceLost().load(), 1);
    EXPECT_FALSE(device_->Stream().IsOpen());
    EXPECT_FALSE(debug_->Contains(kRefindLine));
    FrameInfo frame{};
    EXPECT_EQ(Host()->CaptureSingleFrame(&frame, 0, 50, 0), ZYN_NOT_READY);
}

TEST_F(LinkTest, LossAndRestoreRaisedBetweenTwoPassesReachTheHostAsOneThenZero) {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<int> calls{0};
    // The first report holds the check thread, so the loss and restore that
    // follow are both raised before its next pass.
    lost_.hook = [&](int) {
        if (calls.fetch_add(1) == 0) released.wait();
    };
    ASSERT_NE(LoadWatched(), nullptr);

    // A restore without an earlier loss: reported as found (0).
    Sink().OnRestoreAcquisition(&device_->Device());
    ASSERT_TRUE(lost_.WaitCount(1));

    camera_->DropLink();
    camera_->RestoreLink();
    // The sink writes its line and then raises its flag: wait for both.
    ASSERT_TRUE(WaitUntil([&] {
        return debug_->Count(kRestoreAcquisitionLine) == 2 &&
               Sink().m_bRestoreAcquisition.load() == 1;
    }));
    EXPECT_EQ(Sink().m_bLinkDisconnected.load(), 1);
    release.set_value();

    ASSERT_TRUE(lost_.WaitCount(3));
    WaitCheckPass();
    EXPECT_THAT(lost_.Flags(), ElementsAre(0, 1, 0));
    EXPECT_EQ(device_->Link().DeviceLost().load(), 0);
    EXPECT_EQ(device_->Acquisition().AcquisitionFlag().load(), 1);
    EXPECT_TRUE(device_->Stream().IsOpen());
    EXPECT_TRUE(device_->Pipeline().IsStarted());
}

TEST_F(LinkTest, ConfigurationRestoreExecutesTheLinkCommand) {
    ASSERT_NE(LoadWatched(), nullptr);
    PvGenParameter* command = device_->Device().GetGenLink()->Get("RestoreConfiguration");
    ASSERT_NE(command, nullptr);
    auto* node = dynamic_cast<zynsdk::ValueFeatureNode*>(&zynsdk::TestHooks::Node(*command));
    ASSERT_NE(node, nullptr);
    std::atomic<int> executed{0};
    node->SetChangedHook([&](zynsdk::ValueFeatureNode&) { executed.fetch_add(1); });

    Sink().OnRestoreConfiguration(&device_->Device());
    EXPECT_TRUE(WaitUntil([&] { return executed.load() == 1; }));
    node->SetChangedHook(nullptr);
    EXPECT_EQ(lost_.Count(), 0u);
    EXPECT_EQ(device_->Link().DeviceLost().load(), 0);
}

TEST_F(LinkTest, PlcInterruptReachesTheHostAsLow32BitsOnTheGpioThread) {
    struct Case {
        uint64_t blockId;
        uint64_t timestamp;
    };
    const Case cases[] = {
        {5, 1000},
        {0xFFFFFFFFull, 0xFFFFFFFFull},
        {0x100000007ull, 0xFFFFFFFF00000001ull},
        {0xFFFFFFFFFFFFFFFFull, 0x8000000000000000ull},
    };
    ASSERT_NE(LoadWatched(1, 70000), nullptr);  // index above 65535: modulo 65536

    for (size_t i = 0; i < std::size(cases); ++i) {
        camera_->RaisePlcInterrupt(cases[i].blockId, cases[i].timestamp);
        ASSERT_TRUE(gpio_.WaitCount(i + 1)) << "interrupt " << i << " never reached the host";
        const auto call = gpio_.Calls()[i];
        EXPECT_EQ(call.cameraIndex, 70000u % 65536u);
        EXPECT_EQ(call.blockId, static_cast<uint32_t>(cases[i].blockId)) << i;
        EXPECT_EQ(call.timestamp, static_cast<uint32_t>(cases[i].timestamp)) << i;
        EXPECT_EQ(call.threadId, GpioThreadId());
        EXPECT_EQ(Sink().m_dwGpioBlockID.load(), static_cast<uint32_t>(cases[i].blockId));
        EXPECT_EQ(Sink().m_dwGpioTimestamp.load(), static_cast<uint32_t>(cases[i].timestamp));
    }
    EXPECT_EQ(debug_->Count(kParameterUpdateLine), std::size(cases));
    EXPECT_EQ(lost_.Count(), 0u);
}

TEST_F(LinkTest, ParameterUpdatesOfOtherFeaturesAreOnlyLogged) {
    ASSERT_NE(LoadWatched(), nullptr);
    const char* others[] = {"Width", "PLC_Interrupt_FIFO0_BlockID", "PixelFormat"};
    for (const char* name : others) {
        PvGenParameter* feature = DeviceFeature(name);
        ASSERT_NE(feature, nullptr) << name;
        Sink().OnParameterUpdate(feature);
    }
    EXPECT_EQ(debug_->Count(kParameterUpdateLine), std::size(others));
    EXPECT_EQ(Sink().m_bGpioPending.load(), 0);

    // The next real interrupt is the only one the host hears of.
    camera_->RaisePlcInterrupt(77, 88);
    ASSERT_TRUE(gpio_.WaitCount(1));
    std::this_thread::sleep_for(50ms);  // room for a wrong second call to show
    ASSERT_EQ(gpio_.Count(), 1u);
    EXPECT_EQ(gpio_.Calls()[0].blockId, 77u);
    EXPECT_EQ(gpio_.Calls()[0].timestamp, 88u);
}

TEST_F(LinkTest, ParameterUpdateAfterTheDevicePointerIsClearedIsDropped) {
    ASSERT_NE(LoadWatched(), nullptr);
    PvGenParameter* timestamp = DeviceFeature(kPlcTimestamp);
    ASSERT_NE(timestamp, nullptr);
    PvDevice* device = Sink().m_pDevice.exchange(nullptr);
    ASSERT_EQ(device, &device_->Device());

    Sink().OnParameterUpdate(timestamp);
    EXPECT_TRUE(debug_->Contains(kParameterUpdateLine));
    EXPECT_EQ(Sink().m_bGpioPending.load(), 0);

    Sink().m_pDevice.store(device);
    camera_->RaisePlcInterrupt(3, 4);
    ASSERT_TRUE(gpio_.WaitCount(1));
    EXPECT_EQ(gpio_.Calls()[0].blockId, 3u);
}

TEST_F(LinkTest, NullCallbacksSwitchReportsOffWhileFlagsAreStillServed) {
    ASSERT_NE(LoadWatched(), nullptr);
    EXPECT_EQ(Host()->SetDeviceLostCallback(nullptr, &lost_), 0);
    EXPECT_EQ(Host()->SetGpioCallback(nullptr, &gpio_), 0);

    camera_->DropLink();
    ASSERT_TRUE(WaitUntil([&] { return device_->Link().DeviceLost().load() == 1; }));
    EXPECT_EQ(Sink().m_bLinkDisconnected.load(), 0);
    camera_->RestoreLink();
    ASSERT_TRUE(WaitUntil([&] { return device_->Link().DeviceLost().load() == 0; }));
    camera_->RaisePlcInterrupt(0x1234, 0x5678);
    ASSERT_TRUE(WaitUntil([&] {
        return Sink().m_dwGpioBlockID.load() == 0x1234 && Sink().m_bGpioPending.load() == 0;
    }));
    WaitCheckPass();
    EXPECT_EQ(lost_.Count(), 0u);
    EXPECT_EQ(gpio_.Count(), 0u);

    // Switched on again, the next events are reported.
    EXPECT_EQ(Host()->SetDeviceLostCallback(&LostRecorder::Callback, &lost_), 0);
    EXPECT_EQ(Host()->SetGpioCallback(&GpioRecorder::Callback, &gpio_), 0);
    camera_->RaisePlcInterrupt(9, 10);
    ASSERT_TRUE(gpio_.WaitCount(1));
    DropAndWaitLost(1);
    EXPECT_THAT(lost_.Flags(), ElementsAre(1));
}

TEST_F(LinkTest, CheckEndEventWhileConnectedEndsOnlyTheCheckThread) {
    ASSERT_NE(LoadWatched(), nullptr);
    ASSERT_TRUE(zyn::platform::SetEvent(device_->Link().CheckEndEvent()));
    ASSERT_EQ(zyn::platform::WaitForThread(device_->Connection().CheckThreadHandle(), 20000),
              zyn::platform::WaitResult::Signaled);
    uint32_t exitCode = 1;
    EXPECT_TRUE(
        zyn::platform::GetThreadExitCode(device_->Connection().CheckThreadHandle(), &exitCode));
    EXPECT_EQ(exitCode, 0u);
    EXPECT_TRUE(debug_->Contains(kCheckExitLine));
    EXPECT_FALSE(debug_->Contains(kGpioExitLine));
    EXPECT_EQ(device_->Setup().Connected().load(), 1);

    camera_->RaisePlcInterrupt(1, 2);
    EXPECT_TRUE(gpio_.WaitCount(1)) << "the GPIO thread ended too";

    // Nobody serves a loss any more.
    camera_->DropLink();
    ASSERT_TRUE(WaitUntil([&] { return Sink().m_bLinkDisconnected.load() == 1; }));
    EXPECT_EQ(device_->Link().DeviceLost().load(), 0);
    EXPECT_EQ(lost_.Count(), 0u);

    Watchdog watchdog("ZYN_UnLoad after the check thread ended", 60s);
    Unload();
    EXPECT_EQ(debug_->Count(kCheckExitLine), 1u);
    EXPECT_EQ(debug_->Count(kGpioExitLine), 1u);
}

// The check-thread and thread-exit lines are debug only; the sink's are not.
class DebugSwitchTest : public LinkTest, public ::testing::WithParamInterface<int> {};

TEST_P(DebugSwitchTest, SinkLinesAlwaysCheckThreadLinesOnlyInDebug) {
    const int debug = GetParam();
    ASSERT_NE(LoadWatched(debug), nullptr);
    DropAndWaitLost(1);
    RestoreAndWaitFound(2);
    Unload();
    EXPECT_TRUE(debug_->Contains(kDisconnectedLine));
    EXPECT_TRUE(debug_->Contains(kReconnectedLine));
    EXPECT_TRUE(debug_->Contains(kRestoreConfigurationLine));
    EXPECT_TRUE(debug_->Contains(kRestoreAcquisitionLine));
    for (const std::string& line : {kLostLine, kRefindLine, kCheckExitLine, kGpioExitLine})
        EXPECT_EQ(debug_->Count(line), debug != 0 ? 1u : 0u) << line;
}

INSTANTIATE_TEST_SUITE_P(Debug, DebugSwitchTest, ::testing::Values(0, 1),
                         [](const auto& info) { return info.param ? "On" : "Off"; });

// ---------------------------------------------------------------------------
// Device close against running supervision.
// ---------------------------------------------------------------------------

TEST_F(LinkTest, CloseDuringTheStreamReopenRetryEndsPromptly) {
    ASSERT_NE(LoadWatched(), nullptr);
    DropAndWaitLost(1);
    camera_->FailStreamOpen(0xFFFFFFFFu);
    const uint32_t attemptsBefore = camera_->StreamOpenAttempts();
    camera_->RestoreLink();
    ASSERT_TRUE(WaitUntil([&] { return camera_->StreamOpenAttempts() >= attemptsBefore + 3; }))
        << "the check thread never tried to re-open the stream";

    {
        Watchdog watchdog("ZYN_UnLoad during the stream re-open retry", 60s);
        Unload();
    }
    // The camera never came back as far as the host is concerned.
    EXPECT_THAT(lost_.Flags(), ElementsAre(1));
    EXPECT_FALSE(debug_->Contains(kRefindLine));
    EXPECT_EQ(camera_->ConnectedDevices(), 0u);
    EXPECT_FALSE(camera_->IsAcquiring());
}

TEST_F(LinkTest, CloseRacingABurstOfEventsIsSafeAndSilentAfterwards) {
    constexpr int kRounds = 8;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(round);
        LostRecorder lost;
        GpioRecorder gpio;
        ASSERT_NE(Load(1, round), nullptr);
        Host()->SetDeviceLostCallback(&LostRecorder::Callback, &lost);
        Host()->SetGpioCallback(&GpioRecorder::Callback, &gpio);
        ASSERT_EQ(Host()->StartCapture(), 0);
        PvGenParameter* timestamp = DeviceFeature(kPlcTimestamp);
        ASSERT_NE(timestamp, nullptr);
        ZYN_EventSink& sink = Sink();

        std::atomic<bool> stop{false};
        std::vector<std::thread> burst;
        burst.emplace_back([&] {  // PLC interrupts from the camera
            for (uint64_t n = 1; !stop.load(); ++n) {
                camera_->RaisePlcInterrupt(n, n << 32 | n);
                std::this_thread::sleep_for(100us);
            }
        });
        burst.emplace_back([&] {  // link flapping
            while (!stop.load()) {
                camera_->DropLink();
                std::this_thread::sleep_for(1ms);
                camera_->RestoreLink();
                std::this_thread::sleep_for(1ms);
            }
        });
        burst.emplace_back([&] {  // late notifications of the I/O feature
            while (!stop.load()) {
                sink.OnParameterUpdate(timestamp);
                std::this_thread::sleep_for(100us);
            }
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(5 + 7 * round));

        size_t lostAtClose = 0;
        size_t gpioAtClose = 0;
        {
            Watchdog watchdog("CloseDevice during an event burst", 60s);
            device_->Connection().CloseDevice();
            lostAtClose = lost.Count();
            gpioAtClose = gpio.Count();
        }
        EXPECT_EQ(sink.m_pDevice.load(), nullptr);
        EXPECT_EQ(device_->Connection().CheckThreadHandle(), nullptr);
        EXPECT_EQ(device_->Connection().GpioThreadHandle(), nullptr);
        std::this_thread::sleep_for(20ms);  // the burst goes on against the closed device
        stop.store(true);
        for (auto& thread : burst) thread.join();

        EXPECT_EQ(lost.Count(), lostAtClose) << "device-lost callback after the close";
        EXPECT_EQ(gpio.Count(), gpioAtClose) << "GPIO callback after the close";
        EXPECT_EQ(camera_->ConnectedDevices(), 0u);

        camera_->RestoreLink();
        Unload();
    }
}

// The host may unload the device from inside its own callback; the thread
// that runs the callback then serves nothing more and frees the device on
// its way out.
struct UnloadInCallback {
    CZYNGEV* device = nullptr;
    std::atomic<int> calls{0};
    uint32_t attemptsAtUnload = 0;
    zynsdk::virt::VirtualCamera* camera = nullptr;

    static void ZYN_CALL OnLost(uint32_t, int, void* context) {
        auto* self = static_cast<UnloadInCallback*>(context);
        if (self->calls.fetch_add(1) != 0) return;
        // A restore that arrived meanwhile must not be served any more.
        self->device->Link().EventSink().m_bRestoreAcquisition.store(1);
        self->attemptsAtUnload = self->camera->StreamOpenAttempts();
        ZYN_UnLoad(self->device);
    }
    static void ZYN_CALL OnGpio(uint32_t, uint32_t, uint32_t, void* context) {
        auto* self = static_cast<UnloadInCallback*>(context);
        if (self->calls.fetch_add(1) != 0) return;
        self->attemptsAtUnload = self->camera->StreamOpenAttempts();
        ZYN_UnLoad(self->device);
    }
};

class UnloadInCallbackTest : public LinkTest, public ::testing::WithParamInterface<bool> {};

TEST_P(UnloadInCallbackTest, EndsTheDeviceWithoutServingMore) {
    const bool fromGpio = GetParam();
    UnloadInCallback unload;
    ASSERT_NE(Load(), nullptr);
    unload.device = device_;
    unload.camera = camera_.get();
    if (fromGpio) {
        Host()->SetGpioCallback(&UnloadInCallback::OnGpio, &unload);
    } else {
        Host()->SetDeviceLostCallback(&UnloadInCallback::OnLost, &unload);
    }
    device_ = nullptr;  // from here on the callback owns the device's end
    {
        Watchdog watchdog("ZYN_UnLoad from inside a host callback", 60s);
        if (fromGpio) {
            camera_->RaisePlcInterrupt(1, 1);
        } else {
            camera_->DropLink();
        }
        ASSERT_TRUE(WaitUntil(
            [&] { return debug_->Contains("\n-------<<GEV DLL UnLoad Ended>>-------\n"); }));
    }
    EXPECT_EQ(unload.calls.load(), 1);
    EXPECT_EQ(camera_->StreamOpenAttempts(), unload.attemptsAtUnload);
    EXPECT_EQ(camera_->ConnectedDevices(), 0u);
    EXPECT_FALSE(debug_->Contains(kRefindLine));
    EXPECT_EQ(debug_->Count(kCheckExitLine), 1u);
    EXPECT_EQ(debug_->Count(kGpioExitLine), 1u);
}

INSTANTIATE_TEST_SUITE_P(Callback, UnloadInCallbackTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Gpio" : "DeviceLost"; });

}  // namespace
