// Shared pieces of the SDK core tests.
#pragma once

#include <gtest/gtest.h>
#include <zynsdk/PvSDK.h>
#include <zynsdk/VirtualIPEngine.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace sdktest {

// Upper bound for waiting on something another thread does; reached only
// when the behaviour is broken.
constexpr auto kPatience = std::chrono::seconds(10);

// Polls until the condition holds or the patience runs out.
inline bool Eventually(const std::function<bool()>& condition) {
    // The steady clock is not moved by changes of the system time, so the limit stays a real
    // duration.
    const auto end = std::chrono::steady_clock::now() + kPatience;
    // The condition is tested before the clock, so one that already holds returns at once, and it
    // gets a last look after the final sleep.
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Removes every virtual camera after each test.
class VirtualCameraTest : public ::testing::Test {
  protected:
    // A fixture that overrides this has to call it at the end of its own clean-up, or its cameras
    // stay for the next test.
    void TearDown() override { zynsdk::virt::RemoveAllCameras(); }

    std::shared_ptr<zynsdk::virt::VirtualCamera> AddCamera(zynsdk::virt::CameraConfig config = {}) {
        // The engine answers a refused configuration with null. The check is non-fatal because the
        // fatal kind can only be used in functions that return nothing.
        auto camera = zynsdk::virt::AddCamera(config);
        EXPECT_NE(camera, nullptr);
        return camera;
    }
};

// Records device notifications with the thread each ran on.
class RecordingDeviceSink : public PvDeviceEventSink {
  public:
    void OnRestoreAcquisition(PvDevice* device) override { Add("RestoreAcquisition", device); }
    void OnRestoreConfiguration(PvDevice* device) override { Add("RestoreConfiguration", device); }
    // Recorded without the word Link, unlike the other link events; tests have to compare with
    // this text.
    void OnLinkReconnectionFailed(PvDevice* device) override { Add("ReconnectionFailed", device); }
    void OnLinkDisconnected(PvDevice* device) override { Add("LinkDisconnected", device); }
    void OnLinkReconnected(PvDevice* device) override { Add("LinkReconnected", device); }

    // Waits for at least this many events and counts those that came before the call. False means
    // the time ran out.
    bool WaitForCount(size_t count) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, kPatience, [&] { return events_.size() >= count; });
    }
    // Returns a copy made under the lock, so the test can index it while further notifications
    // come in.
    std::vector<std::string> Events() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return events_;
    }
    std::vector<std::thread::id> Threads() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return threads_;
    }
    std::vector<PvDevice*> Devices() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return devices_;
    }

  private:
    // The three lists grow together under one lock, so the same index in each describes the same
    // notification.
    void Add(const char* event, PvDevice* device) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            events_.push_back(event);
            threads_.push_back(std::this_thread::get_id());
            devices_.push_back(device);
        }
        // Notifies after the lock is released, so that a woken waiter does not block on it
        // straight away.
        changed_.notify_all();
    }

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> events_;
    std::vector<std::thread::id> threads_;
    std::vector<PvDevice*> devices_;
};

// A one-shot gate a callback can wait on.
class Gate {
  public:
    // The gate never closes again, so it does not matter whether Open or Wait comes first.
    void Open() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            open_ = true;
        }
        changed_.notify_all();
    }
    // Bounded by the patience, so a callback is let go even if the test never opens the gate. It
    // returns false in that case.
    bool Wait() {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, kPatience, [&] { return open_; });
    }
    bool IsOpen() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return open_;
    }

  private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = false;
};

// A missing feature fails the test without ending it and yields -1, as the helper returns a value
// and cannot use a fatal check.
inline int64_t ReadInteger(PvGenParameterArray* features, const char* name) {
    int64_t value = -1;
    PvGenInteger* feature = features->GetInteger(name);
    EXPECT_NE(feature, nullptr) << name;
    if (feature != nullptr) {
        EXPECT_TRUE(feature->GetValue(value).IsOK()) << name;
    }
    return value;
}

inline std::string ReadEnumName(PvGenParameterArray* features, const char* name) {
    PvString value;
    PvGenEnum* feature = features->GetEnum(name);
    EXPECT_NE(feature, nullptr) << name;
    if (feature != nullptr) {
        EXPECT_TRUE(feature->GetValue(value).IsOK()) << name;
    }
    // Stays empty if the feature is missing or could not be read; the checks above have then
    // already reported it.
    return value.str();
}

}  // namespace sdktest
