// Helpers shared by the plug-in and stream tests: real-time polling, log
// order checks, a frame callback that records what the host receives and
// one that holds the grab thread.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "DriverFixture.h"

namespace zyn::test {

// Polls `condition` in real time (the recording clock does not advance
// event waits) until it holds or `timeoutMs` has passed.
template <typename Condition>
bool WaitFor(Condition condition, int timeoutMs = 5000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// Success when every text of `wanted` appears in `lines` in that order
// (other texts may come between them).
inline ::testing::AssertionResult AppearInOrder(const std::vector<std::string>& lines,
                                                const std::vector<std::string>& wanted) {
    size_t next = 0;
    for (const std::string& line : lines) {
        if (next < wanted.size() && line == wanted[next]) ++next;
    }
    if (next == wanted.size()) return ::testing::AssertionSuccess();
    std::string dump;
    for (const std::string& line : lines) dump += "  [" + line + "]\n";
    return ::testing::AssertionFailure()
           << "missing or out of order: [" << wanted[next] << "] (text " << next << " of "
           << wanted.size() << "); the log was:\n"
           << dump;
}

// What the frame callback received: each frame's record and a copy of its
// pixels (for frames of at most kKeptBytes), in the order of the calls.
class FrameLog {
  public:
    static constexpr size_t kKeptBytes = 1 << 20;

    static void ZYN_CALL Callback(uint32_t cameraIndex, FrameInfo frame, void* context) {
        static_cast<FrameLog*>(context)->Add(cameraIndex, frame);
    }

    void Add(uint32_t cameraIndex, const FrameInfo& frame) {
        std::lock_guard<std::mutex> lock(mutex_);
        indices_.push_back(cameraIndex);
        frames_.push_back(frame);
        pixels_.emplace_back();
        if (frame.Data != nullptr && frame.Size <= kKeptBytes) {
            pixels_.back().assign(frame.Data, frame.Data + frame.Size);
        }
        count_.fetch_add(1);
    }
    int Count() const { return count_.load(); }
    std::vector<FrameInfo> Frames() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return frames_;
    }
    std::vector<uint32_t> Indices() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return indices_;
    }
    // The pixels of the first frame with that block ID among the calls from
    // number `from` on; false while there is none.
    bool PixelsOf(uint32_t blockId, int from, std::vector<uint8_t>& pixels) const {
        std::lock_guard<std::mutex> lock(mutex_);
        for (size_t i = static_cast<size_t>(from); i < frames_.size(); ++i) {
            if (frames_[i].BlockId == blockId) {
                pixels = pixels_[i];
                return true;
            }
        }
        return false;
    }

  private:
    mutable std::mutex mutex_;
    std::vector<uint32_t> indices_;
    std::vector<FrameInfo> frames_;
    std::vector<std::vector<uint8_t>> pixels_;
    std::atomic<int> count_{0};
};

// Holds the grab thread inside the frame callback until released, so that
// filled buffers wait in the stream.
struct HeldCallback {
    std::atomic<bool> hold{true};
    std::atomic<int> calls{0};
    static void ZYN_CALL Callback(uint32_t, FrameInfo, void* context) {
        auto* self = static_cast<HeldCallback*>(context);
        self->calls.fetch_add(1);
        while (self->hold.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
};

// A camera config with a given image.
inline zynsdk::virt::CameraConfig ImageConfig(uint32_t width, uint32_t height,
                                              const std::string& pixelFormat,
                                              double frameRate = 200.0) {
    zynsdk::virt::CameraConfig config = UniqueCameraConfig();
    config.width = width;
    config.height = height;
    config.sensorWidth = 1024;
    config.sensorHeight = 1024;
    config.pixelFormat = pixelFormat;
    config.frameRate = frameRate;
    return config;
}

}  // namespace zyn::test
