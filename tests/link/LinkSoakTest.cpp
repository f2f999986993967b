// Soak: frames stream while the virtual camera drops and restores its link
// again and again. Every loss must reach the host as 1 and then 0, streaming
// must resume each time, no frame may come out of a closed stream, and the
// device must close cleanly afterwards without leaving threads or
// descriptors behind.
//
// Bounded in count and in time so that it fits the normal test run:
//   ZYN_LINK_SOAK_CYCLES   drop/restore cycles (default 200)
//   ZYN_LINK_SOAK_SECONDS  time budget in seconds (default 40)
// Raise both for a long soak, e.g.
//   ZYN_LINK_SOAK_CYCLES=20000 ZYN_LINK_SOAK_SECONDS=3600 ctest -R LinkSoak
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "DriverFixture.h"
#include "LinkTestSupport.h"

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
// After windows.h, which it needs.
#include <tlhelp32.h>
#endif

namespace {

using namespace std::chrono_literals;
using zyn::test::link::LostRecorder;
using zyn::test::link::WaitUntil;
using zyn::test::link::Watchdog;

constexpr uint32_t kWidth = 640;
constexpr uint32_t kHeight = 480;

uint64_t EnvNumber(const char* name, uint64_t fallback) {
    const char* text = std::getenv(name);
    if (text == nullptr || *text == '\0') return fallback;
    char* end = nullptr;
    const unsigned long long value = std::strtoull(text, &end, 10);
    return (end != nullptr && *end == '\0' && value > 0) ? value : fallback;
}

#ifdef _WIN32
// The process's threads and open handles. (Under Wine the handle count
// reads 0, and /proc/self/fd would count Wine's own descriptors.)
size_t ThreadCount() {
    HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return 0;
    THREADENTRY32 entry{};
    entry.dwSize = sizeof(entry);
    size_t count = 0;
    const DWORD self = ::GetCurrentProcessId();
    for (BOOL more = ::Thread32First(snapshot, &entry); more;
         more = ::Thread32Next(snapshot, &entry)) {
        if (entry.th32OwnerProcessID == self) ++count;
    }
    ::CloseHandle(snapshot);
    return count;
}
size_t DescriptorCount() {
    DWORD handles = 0;
    ::GetProcessHandleCount(::GetCurrentProcess(), &handles);
    return handles;
}
#else
size_t EntriesIn(const char* directory) {
    size_t count = 0;
    std::error_code error;
    for (auto it = std::filesystem::directory_iterator(directory, error);
         !error && it != std::filesystem::directory_iterator(); it.increment(error))
        ++count;
    return count;
}

size_t ThreadCount() { return EntriesIn("/proc/self/task"); }
size_t DescriptorCount() { return EntriesIn("/proc/self/fd"); }
#endif

// What the frame callback sees.
struct FrameWatch {
    static void ZYN_CALL Callback(uint32_t, FrameInfo frame, void* context) {
        auto* self = static_cast<FrameWatch*>(context);
        if (frame.Data == nullptr || frame.Width != kWidth || frame.Height != kHeight ||
            frame.Size != kWidth * kHeight)
            self->malformed.fetch_add(1);
        self->frames.fetch_add(1);
    }
    std::atomic<uint64_t> frames{0};
    std::atomic<uint64_t> malformed{0};
};

class LinkSoakTest : public zyn::test::DriverTest {};

TEST_F(LinkSoakTest, StreamingSurvivesRepeatedLinkDropsAndReturns) {
    const uint64_t cycles = EnvNumber("ZYN_LINK_SOAK_CYCLES", 200);
    const auto budget = std::chrono::seconds(EnvNumber("ZYN_LINK_SOAK_SECONDS", 40));

    // A first thread makes the runtime start its own helpers (the thread
    // sanitizer's background thread among them) before the count.
    std::thread([] {}).join();
#ifdef _WIN32
    // GoogleTest on Windows starts a thread that watches the main thread once
    // the main thread has used GoogleTest's thread-local state; it runs to the
    // end of the process. Start it before the count.
    { SCOPED_TRACE("before the count"); }
#endif
    const size_t threadsBefore = ThreadCount();
    const size_t descriptorsBefore = DescriptorCount();

    auto config = zyn::test::UniqueCameraConfig();
    config.width = kWidth;
    config.height = kHeight;
    config.frameRate = 250.0;
    AddCamera(config);
    ASSERT_NE(Load(0), nullptr);

    FrameWatch watch;
    LostRecorder lost;
    // Frames delivered between the loss report and the camera's return: the
    // check thread has closed the stream before it reports, so at most the
    // one buffer the grab thread already held may still be delivered.
    std::atomic<uint64_t> framesAtLoss{0};
    std::atomic<uint64_t> lossesSeen{0};
    lost.hook = [&](int flag) {
        if (flag != 1) return;
        framesAtLoss.store(watch.frames.load());
        lossesSeen.fetch_add(1);
    };
    ASSERT_EQ(Host()->SetFrameCallback(&FrameWatch::Callback, &watch), 0);
    ASSERT_EQ(Host()->SetDeviceLostCallback(&LostRecorder::Callback, &lost), 0);
    ASSERT_EQ(Host()->StartCapture(), 0);
    ASSERT_TRUE(WaitUntil([&] { return watch.frames.load() >= 3; })) << "no frames at all";

    const auto start = std::chrono::steady_clock::now();
    uint64_t done = 0;
    uint64_t worstLateFrames = 0;
    for (; done < cycles && std::chrono::steady_clock::now() - start < budget; ++done) {
        SCOPED_TRACE(testing::Message() << "cycle " << done);
        camera_->DropLink();
        ASSERT_TRUE(WaitUntil([&] { return lossesSeen.load() == done + 1; }))
            << "loss not reported";
        EXPECT_FALSE(device_->Stream().IsOpen());
        EXPECT_EQ(device_->Link().DeviceLost().load(), 1);

        std::this_thread::sleep_for(2ms);  // a moment with the link down
        const uint64_t lateFrames = watch.frames.load() - framesAtLoss.load();
        worstLateFrames = std::max(worstLateFrames, lateFrames);
        EXPECT_LE(lateFrames, 1u) << "frames delivered from a closed stream";

        camera_->RestoreLink();
        ASSERT_TRUE(lost.WaitCount(2 * done + 2)) << "return not reported";
        const auto flags = lost.Flags();
        ASSERT_EQ(flags.size(), 2 * done + 2);
        ASSERT_EQ(flags[2 * done], 1);
        ASSERT_EQ(flags[2 * done + 1], 0);
        EXPECT_EQ(device_->Link().DeviceLost().load(), 0);

        const uint64_t resumedFrom = watch.frames.load();
        ASSERT_TRUE(WaitUntil([&] { return watch.frames.load() >= resumedFrom + 2; }))
            << "streaming did not resume";
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("link soak: %llu cycles in %.1f s, %llu frames, at most %llu late frame(s)\n",
                static_cast<unsigned long long>(done), seconds,
                static_cast<unsigned long long>(watch.frames.load()),
                static_cast<unsigned long long>(worstLateFrames));
    RecordProperty("cycles", std::to_string(done));
    EXPECT_GE(done, std::min<uint64_t>(cycles, 10)) << "too few cycles to mean anything";
    EXPECT_EQ(watch.malformed.load(), 0u);

    {
        Watchdog watchdog("ZYN_UnLoad after the soak", 60s);
        Unload();
    }
    EXPECT_EQ(camera_->ConnectedDevices(), 0u);
    EXPECT_FALSE(camera_->IsAcquiring());
    // Every thread and descriptor of the device and of the camera is gone
    // again once the camera is removed too.
    zynsdk::virt::RemoveCamera(camera_->Config().mac);
    camera_.reset();
    EXPECT_TRUE(WaitUntil([&] { return ThreadCount() <= threadsBefore; }))
        << ThreadCount() << " threads, " << threadsBefore << " before";
    EXPECT_LE(DescriptorCount(), descriptorsBefore);
}

}  // namespace
