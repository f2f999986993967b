// Auto-reset events: one signal wakes one wait, a signal waits for a waiter.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "zynplatform/Platform.h"

namespace zyn::platform {
namespace {

// Exercises the auto-reset event functions by setting and waiting in a fixed order, first on one
// thread and then across several. The fixture creates a fresh event for each of its tests and
// closes it afterwards, while the handle tests at the end manage their own. Many tests finish with
// a zero wait, which returns at once and shows whether a signal is still pending.
class EventTest : public ::testing::Test {
  protected:
    void SetUp() override {
        event_ = CreateAutoResetEvent();
        ASSERT_NE(event_, nullptr);
    }
    void TearDown() override { CloseEvent(event_); }
    EventHandle event_ = nullptr;
};

TEST_F(EventTest, StartsUnsignalledAndAZeroWaitOnlyTests) {
    EXPECT_EQ(WaitForEvent(event_, 0), WaitResult::Timeout);
    EXPECT_EQ(WaitForEvent(event_, 0), WaitResult::Timeout);
}

TEST_F(EventTest, SignalSetBeforeTheWaitIsKeptForOneWait) {
    ASSERT_TRUE(SetEvent(event_));
    // The signal is already pending, so even an infinite wait returns. If it had been lost, this
    // line would hang instead of failing.
    EXPECT_EQ(WaitForEvent(event_, kInfinite), WaitResult::Signaled);
    EXPECT_EQ(WaitForEvent(event_, 0), WaitResult::Timeout);  // consumed: auto-reset
}

TEST_F(EventTest, TwoSignalsBeforeAWaitAreOneSignal) {
    ASSERT_TRUE(SetEvent(event_));
    ASSERT_TRUE(SetEvent(event_));
    EXPECT_EQ(WaitForEvent(event_, 0), WaitResult::Signaled);
    EXPECT_EQ(WaitForEvent(event_, 0), WaitResult::Timeout);
}

TEST_F(EventTest, TimedWaitWithoutSignalTimesOut) {
    EXPECT_EQ(WaitForEvent(event_, 20), WaitResult::Timeout);
}

TEST_F(EventTest, SignalFromAnotherThreadEndsATimedWait) {
    std::thread setter([this] { SetEvent(event_); });
    // The signal may come before or during the wait, and both must end it. The 10000 ms are an
    // upper limit that keeps a failure from hanging.
    EXPECT_EQ(WaitForEvent(event_, 10000), WaitResult::Signaled);
    setter.join();
    EXPECT_EQ(WaitForEvent(event_, 0), WaitResult::Timeout);
}

TEST_F(EventTest, OneSignalWakesExactlyOneOfTwoWaiters) {
    std::atomic<int> woken{0};
    auto waiter = [&] {
        if (WaitForEvent(event_, 10000) == WaitResult::Signaled) ++woken;
    };
    std::thread first(waiter);
    std::thread second(waiter);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // let both block

    ASSERT_TRUE(SetEvent(event_));
    while (woken.load() == 0) std::this_thread::yield();
    // Gives a wrongly woken second waiter time to count itself; checking at once could miss it.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(woken.load(), 1);

    // This signal frees the waiter that is still blocked, so both joins return without waiting for
    // the time limit.
    ASSERT_TRUE(SetEvent(event_));
    first.join();
    second.join();
    EXPECT_EQ(woken.load(), 2);
    EXPECT_EQ(WaitForEvent(event_, 0), WaitResult::Timeout);
}

TEST_F(EventTest, WaitsCountRealTimeNotTheInstalledClock) {
    RecordingClock clock;
    ScopedClock guard(&clock);
    EXPECT_EQ(WaitForEvent(event_, 10), WaitResult::Timeout);
    // No recorded pause and a clock still at 0 show that the wait did not go through the installed
    // clock.
    EXPECT_TRUE(clock.Pauses().empty());
    EXPECT_EQ(clock.Now(), 0u);
}

TEST(EventHandles, WaiterMayCloseTheEventRightAfterItsWaitEnds) {
    // The overlap depends on thread timing, so one round would prove little.
    for (int round = 0; round < 200; ++round) {
        EventHandle event = CreateAutoResetEvent();
        std::thread setter([event] { SetEvent(event); });
        ASSERT_EQ(WaitForEvent(event, kInfinite), WaitResult::Signaled);
        CloseEvent(event);  // the setter may still be inside SetEvent
        // Joining before CloseEvent would remove the overlap this test is about.
        setter.join();
    }
}

TEST(EventHandles, NullHandleFailsSafely) {
    EXPECT_FALSE(SetEvent(nullptr));
    EXPECT_EQ(WaitForEvent(nullptr, 0), WaitResult::Failed);
    // An infinite wait on null has to return Failed instead of blocking.
    EXPECT_EQ(WaitForEvent(nullptr, kInfinite), WaitResult::Failed);
    CloseEvent(nullptr);
}

}  // namespace
}  // namespace zyn::platform
