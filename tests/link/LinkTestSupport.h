// Helpers of the link supervision tests: recorders for the two host
// callbacks, polling waits on real time (the device's own pauses go to the
// recording clock, its event waits do not), and a watchdog that turns a hang
// into a clear failure.
#pragma once

#include <gtest/gtest.h>
#include <zynplatform/Platform.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "ZYN_Types.h"

namespace zyn::test::link {

// Hang guard for waits on the device: generous, since the sanitizer builds
// run many times slower. Reaching it fails the test; it is not a speed goal.
inline constexpr std::chrono::milliseconds kPatience{20000};

// Polls `done` every millisecond until it holds or `patience` has passed.
inline bool WaitUntil(const std::function<bool()>& done,
                      std::chrono::milliseconds patience = kPatience) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return done();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Records every DeviceLostCallback: camera index, lost flag, calling thread.
struct LostRecorder {
    struct Call {
        uint32_t cameraIndex;
        int lost;
        uint64_t threadId;
    };

    static void ZYN_CALL Callback(uint32_t cameraIndex, int lost, void* context) {
        auto* self = static_cast<LostRecorder*>(context);
        {
            std::lock_guard<std::mutex> lock(self->mutex);
            self->calls.push_back({cameraIndex, lost, zyn::platform::CurrentThreadId()});
        }
        if (self->hook) self->hook(lost);
    }

    std::vector<Call> Calls() const {
        std::lock_guard<std::mutex> lock(mutex);
        return calls;
    }
    std::vector<int> Flags() const {
        std::vector<int> flags;
        for (const Call& call : Calls()) flags.push_back(call.lost);
        return flags;
    }
    size_t Count() const {
        std::lock_guard<std::mutex> lock(mutex);
        return calls.size();
    }
    bool WaitCount(size_t count) const {
        return WaitUntil([&] { return Count() >= count; });
    }

    // Runs on the calling (check) thread inside the callback; set before the
    // callback is installed.
    std::function<void(int lost)> hook;
    mutable std::mutex mutex;
    std::vector<Call> calls;
};

// Records every GpioCallback: camera index, block ID, timestamp, thread.
struct GpioRecorder {
    struct Call {
        uint32_t cameraIndex;
        uint32_t blockId;
        uint32_t timestamp;
        uint64_t threadId;
    };

    static void ZYN_CALL Callback(uint32_t cameraIndex, uint32_t blockId, uint32_t timestamp,
                                  void* context) {
        auto* self = static_cast<GpioRecorder*>(context);
        std::lock_guard<std::mutex> lock(self->mutex);
        self->calls.push_back({cameraIndex, blockId, timestamp, zyn::platform::CurrentThreadId()});
    }

    std::vector<Call> Calls() const {
        std::lock_guard<std::mutex> lock(mutex);
        return calls;
    }
    size_t Count() const {
        std::lock_guard<std::mutex> lock(mutex);
        return calls.size();
    }
    bool WaitCount(size_t count) const {
        return WaitUntil([&] { return Count() >= count; });
    }

    mutable std::mutex mutex;
    std::vector<Call> calls;
};

// Aborts the process with a message when not dismissed within `limit`: a
// device close that hangs would otherwise only show as a test time-out.
class Watchdog {
  public:
    Watchdog(std::string what, std::chrono::milliseconds limit)
        : what_(std::move(what)), thread_([this, limit] { Run(limit); }) {}
    ~Watchdog() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            dismissed_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

  private:
    void Run(std::chrono::milliseconds limit) {
        std::unique_lock<std::mutex> lock(mutex_);
        if (wake_.wait_for(lock, limit, [this] { return dismissed_; })) return;
        std::fprintf(stderr, "\nWATCHDOG: %s did not finish in %lld ms\n", what_.c_str(),
                     static_cast<long long>(limit.count()));
        std::fflush(stderr);
        std::abort();
    }

    std::string what_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool dismissed_ = false;
    std::thread thread_;
};

}  // namespace zyn::test::link
