// Sleep and timeGetTime through the installed clock; the recording clock.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "zynplatform/Platform.h"

namespace zyn::platform {
namespace {

TEST(RecordingClock, RecordsEveryPauseWithItsThreadAndAdvancesTime) {
    RecordingClock clock(1000);
    // Declared after the clock, so it is destroyed first and the clock is uninstalled while it
    // still exists.
    ScopedClock guard(&clock);
    const uint64_t mainId = CurrentThreadId();
    uint64_t workerId = 0;

    Sleep(100);
    std::thread worker([&] {
        workerId = CurrentThreadId();
        Sleep(7);
        Sleep(0);
    });
    // Joining before the last Sleep fixes the order of the record: 100, 7, 0, 5. The pause of 0 is
    // recorded too.
    worker.join();
    Sleep(5);

    ASSERT_NE(workerId, mainId);
    const std::vector<RecordingClock::Pause> pauses = clock.Pauses();
    ASSERT_EQ(pauses.size(), 4u);
    EXPECT_EQ(pauses[0].threadId, mainId);
    EXPECT_EQ(pauses[0].ms, 100u);
    EXPECT_EQ(pauses[1].threadId, workerId);
    EXPECT_EQ(pauses[1].ms, 7u);
    EXPECT_EQ(pauses[3].ms, 5u);
    EXPECT_EQ(clock.PausesOf(mainId), (std::vector<uint32_t>{100, 5}));
    EXPECT_EQ(clock.PausesOf(workerId), (std::vector<uint32_t>{7, 0}));
    // 1000 + 100 + 7 + 0 + 5; pauses of both threads advance the same time.
    EXPECT_EQ(timeGetTime(), 1112u);

    clock.Advance(8);
    EXPECT_EQ(timeGetTime(), 1120u);
    clock.Clear();
    EXPECT_TRUE(clock.Pauses().empty());
    EXPECT_EQ(timeGetTime(), 1120u);  // clearing the record keeps the time
}

TEST(RecordingClock, TimeWrapsAt32BitsAndElapsedTimeStaysRight) {
    RecordingClock clock;
    ScopedClock guard(&clock);
    clock.Set(0xFFFFFFF0u);
    const uint32_t start = timeGetTime();
    Sleep(0x20);
    // 0xFFFFFFF0 + 0x20 leaves 0x10 in 32 bits, and the unsigned subtraction below wraps back to
    // 0x20.
    EXPECT_EQ(timeGetTime(), 0x10u);
    EXPECT_EQ(timeGetTime() - start, 0x20u);
}

TEST(RecordingClock, ConcurrentSleepersLoseNoPause) {
    RecordingClock clock;
    ScopedClock guard(&clock);
    constexpr int kThreads = 4;
    constexpr int kPausesEach = 50;
    std::vector<std::thread> threads;
    // Sized in advance, so each thread writes its own element and nothing is reallocated; the ids
    // are read after the joins.
    std::vector<uint64_t> ids(kThreads);
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&ids, t] {
            ids[t] = CurrentThreadId();
            for (int i = 0; i < kPausesEach; ++i) Sleep(3);
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(clock.Pauses().size(), static_cast<size_t>(kThreads * kPausesEach));
    // Pauses add up even when threads overlap: 4 * 50 * 3 = 600.
    EXPECT_EQ(clock.Now(), static_cast<uint32_t>(kThreads * kPausesEach * 3));
    for (uint64_t id : ids) EXPECT_EQ(clock.PausesOf(id).size(), size_t{kPausesEach});
}

TEST(Clock, GuardAndDestructionRestoreTheRealClock) {
    {
        RecordingClock clock;
        ScopedClock guard(&clock);
        Sleep(1);
        EXPECT_EQ(clock.Pauses().size(), 1u);
    }
    {
        // A clock destroyed while still installed uninstalls itself.
        RecordingClock clock;
        // No guard here, so only the clock's destructor can uninstall it. Otherwise the next Sleep
        // would use a destroyed object.
        SetClock(&clock);
    }
    RecordingClock unused;
    Sleep(1);  // real: reaches no recording clock
    EXPECT_TRUE(unused.Pauses().empty());
    const uint32_t before = timeGetTime();
    Sleep(3);
    // Allows one millisecond less than was asked for.
    EXPECT_GE(timeGetTime() - before, 2u);  // really slept; real milliseconds advance
}

TEST(Clock, ThreadIdsAreDistinctAndStable) {
    const uint64_t mine = CurrentThreadId();
    EXPECT_NE(mine, 0u);
    EXPECT_EQ(CurrentThreadId(), mine);
    std::vector<uint64_t> others(8);
    for (uint64_t& id : others) {
        // Each thread has ended before the next starts, which is when an operating system may hand
        // out the same id again.
        std::thread([&id] { id = CurrentThreadId(); }).join();  // ids never reused
    }
    for (size_t i = 0; i < others.size(); ++i) {
        EXPECT_NE(others[i], mine);
        for (size_t j = i + 1; j < others.size(); ++j) EXPECT_NE(others[i], others[j]);
    }
}

}  // namespace
}  // namespace zyn::platform
