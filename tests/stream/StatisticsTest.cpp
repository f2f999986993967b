// The driver's frame-rate window and the stream statistics of slot 12.
#include <gtest/gtest.h>

#include <ostream>

#include "DriverFixture.h"
#include "ImagePathSupport.h"

namespace zyn::test {
namespace {

// One planted window: elapsedMs is the distance between its start and its last frame, and restarts
// says whether reading the statistics must also begin a new window.
struct WindowCase {
    uint32_t elapsedMs;
    double rate;  // for 30 frames in the window
    bool restarts;
};

void PrintTo(const WindowCase& c, std::ostream* os) { *os << c.elapsedMs << " ms"; }

class StatisticsTest : public DriverTest, public ::testing::WithParamInterface<WindowCase> {};

// Acquisition stays off, so the grab thread counts nothing meanwhile.
TEST_P(StatisticsTest, FrameRateWindow) {
    const WindowCase& c = GetParam();
    AddCamera(ImageConfig(64, 48, "Mono8"));
    ASSERT_NE(Load(0), nullptr);
    // The clock stands beyond every planted time (the latest is 160000), so a restarted window
    // cannot be mistaken for one left alone.
    clock_.Set(250000);
    device_->Acquisition().FpsStartTime() = 100000;
    device_->Acquisition().LastFrameTime() = 100000 + c.elapsedMs;
    device_->Acquisition().FpsFrameCount() = 30;

    StreamStatistics statistics{};
    ASSERT_EQ(Host()->GetStreamStatistics(&statistics), 0);
    EXPECT_DOUBLE_EQ(statistics.FrameRateA, c.rate);
    EXPECT_DOUBLE_EQ(statistics.FrameRateB, c.rate);
    // The call that restarts the window still reports the old window's rate: the 60000 ms case
    // returns 0.5 and leaves a count of 0.
    EXPECT_EQ(device_->Acquisition().FpsFrameCount().load(), c.restarts ? 0u : 30u);
    if (c.restarts) {
        // Both times restart at the clock's time (which other threads' pauses
        // may have moved on since it was set).
        EXPECT_GE(device_->Acquisition().FpsStartTime().load(), 250000u);
        EXPECT_EQ(device_->Acquisition().LastFrameTime().load(),
                  device_->Acquisition().FpsStartTime().load());
    } else {
        EXPECT_EQ(device_->Acquisition().FpsStartTime().load(), 100000u);
        EXPECT_EQ(device_->Acquisition().LastFrameTime().load(), 100000u + c.elapsedMs);
    }
}

// The cases sit on both sides of the two limits. 30 frames in 99 ms give 0 because the window is
// too short, while 100 ms gives 30 * 1000 / 100 = 300. 59999 ms keeps the window, and 60000 ms
// restarts it.
INSTANTIATE_TEST_SUITE_P(Windows, StatisticsTest,
                         ::testing::Values(WindowCase{99, 0.0, false},
                                           WindowCase{100, 300.0, false},
                                           WindowCase{59999, 30 * 1000.0 / 59999, false},
                                           WindowCase{60000, 0.5, true}),
                         [](const auto& info) { return std::to_string(info.param.elapsedMs); });

class StreamStatisticsTest : public DriverTest {};

// The stream's own counts reach the record.
TEST_F(StreamStatisticsTest, CountsFramesOfTheRun) {
    AddCamera(ImageConfig(64, 48, "Mono8"));
    ASSERT_NE(Load(0), nullptr);
    clock_.Set(5000);
    ASSERT_EQ(Host()->StartCapture(), 0);
    EXPECT_GE(device_->Acquisition().FpsStartTime().load(), 5000u);
    // Waiting for three counted frames before the stop is what the ImagesCount check below relies
    // on.
    ASSERT_TRUE(WaitFor([&] { return device_->Acquisition().FpsFrameCount().load() >= 3; }));
    clock_.Set(5500);
    Host()->StopCapture();
    StreamStatistics statistics{};
    ASSERT_EQ(Host()->GetStreamStatistics(&statistics), 0);
    EXPECT_GE(statistics.ImagesCount, 3);
    EXPECT_EQ(statistics.StreamRateA, statistics.StreamRateB);
    // Just the sign is checked, since the amount received depends on how the threads were
    // scheduled.
    EXPECT_GE(statistics.StreamRateA, 0.0);
    EXPECT_EQ(statistics.FrameRateA, statistics.FrameRateB);
    EXPECT_EQ(Host()->GetStreamStatistics(nullptr), ZYN_INVALID_ARGUMENT);
    EXPECT_GE(Host()->GetBadImageCount(), 0);
}

}  // namespace
}  // namespace zyn::test
