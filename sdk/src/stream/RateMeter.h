// Frame rate and bandwidth of a stream, averaged over windows of about one
// second. The caller passes the time, so the arithmetic is testable without
// waiting. Not locked: the stream guards it.
#pragma once

#include <cstdint>

namespace zynsdk::stream {

class RateMeter {
  public:
    static constexpr uint64_t kWindowNs = 1'000'000'000;  // one window
    static constexpr uint64_t kFirstEstimateNs = 100'000'000;

    void Reset(uint64_t nowNs) {
        windowStartNs_ = nowNs;
        windowFrames_ = 0;
        windowBytes_ = 0;
        framesPerSecond_ = 0.0;
        bitsPerSecond_ = 0.0;
        haveWindow_ = false;
    }

    void AddFrame(uint64_t nowNs, uint64_t bytes) {
        Roll(nowNs);
        ++windowFrames_;
        windowBytes_ += bytes;
    }

    // The rate of the last full window; before the first window has ended,
    // the rate so far (0 during the first 100 ms).
    double FramesPerSecond(uint64_t nowNs) {
        Roll(nowNs);
        if (haveWindow_) return framesPerSecond_;
        return Partial(nowNs, static_cast<double>(windowFrames_));
    }
    double BitsPerSecond(uint64_t nowNs) {
        Roll(nowNs);
        if (haveWindow_) return bitsPerSecond_;
        return Partial(nowNs, static_cast<double>(windowBytes_) * 8.0);
    }

  private:
    // Closes the current window once it spans a second (at a frame or a
    // read). A window that ends after a long pause averages over the whole
    // pause; once the frames stop, the window after the last frame reads 0.
    void Roll(uint64_t nowNs) {
        if (nowNs < windowStartNs_ || nowNs - windowStartNs_ < kWindowNs) return;
        const double seconds = static_cast<double>(nowNs - windowStartNs_) / 1e9;
        framesPerSecond_ = static_cast<double>(windowFrames_) / seconds;
        bitsPerSecond_ = static_cast<double>(windowBytes_) * 8.0 / seconds;
        haveWindow_ = true;
        windowStartNs_ = nowNs;
        windowFrames_ = 0;
        windowBytes_ = 0;
    }

    double Partial(uint64_t nowNs, double amount) const {
        if (nowNs < windowStartNs_ || nowNs - windowStartNs_ < kFirstEstimateNs) return 0.0;
        return amount * 1e9 / static_cast<double>(nowNs - windowStartNs_);
    }

    uint64_t windowStartNs_ = 0;
    uint64_t windowFrames_ = 0;
    uint64_t windowBytes_ = 0;
    double framesPerSecond_ = 0.0;
    double bitsPerSecond_ = 0.0;
    bool haveWindow_ = false;
};

}  // namespace zynsdk::stream
