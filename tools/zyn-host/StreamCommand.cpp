// stream: frames to the host's frame callback with a live progress line,
// then the stream statistics. Also the default demo.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "Commands.h"
#include "HostSession.h"
#include "LostFrames.h"
#include "Output.h"
#include "ResultText.h"

namespace zynhost {

namespace {

using Clock = std::chrono::steady_clock;

constexpr OptionSpec kOptions[] = {
    {"--frames", "N", "stop after N frames (default 300 unless --seconds is given)"},
    {"--seconds", "S", "stop after S seconds"},
    {"--buffers", "N", "pipeline buffer count (parameter 300) for the acquisition"},
};

// Printed through count() with an "s" behind it, so it has to stay in seconds.
constexpr auto kStallLimit = std::chrono::seconds(5);

// Counts the frames the driver hands to the callback on its grab thread.
class FrameMeter {
  public:
    // Stores the frame's description and copies no pixels, so the driver's thread is held only
    // briefly. The context must be the FrameMeter passed to SetFrameCallback.
    static void ZYN_CALL OnFrame(uint32_t, FrameInfo frame, void* context) {
        auto* meter = static_cast<FrameMeter*>(context);
        meter->block_.store(frame.BlockId, std::memory_order_relaxed);
        // Only the grab thread calls: the gap counter needs no lock.
        meter->lost_.fetch_add(meter->gaps_.Arrived(frame.BlockId), std::memory_order_relaxed);
        meter->width_.store(frame.Width, std::memory_order_relaxed);
        meter->height_.store(frame.Height, std::memory_order_relaxed);
        meter->bits_.store(frame.BitsPerPixel, std::memory_order_relaxed);
        meter->size_.store(frame.Size, std::memory_order_relaxed);
        // Raised last, with release order. A reader that loads the count through Frames() first
        // then sees values at least as new as that frame's, which is why the stores above can be
        // relaxed.
        meter->frames_.fetch_add(1, std::memory_order_release);
    }

    uint64_t Frames() const { return frames_.load(std::memory_order_acquire); }
    uint32_t Block() const { return block_.load(std::memory_order_relaxed); }
    uint64_t Lost() const { return lost_.load(std::memory_order_relaxed); }
    uint32_t Width() const { return width_.load(std::memory_order_relaxed); }
    uint32_t Height() const { return height_.load(std::memory_order_relaxed); }
    uint32_t Bits() const { return bits_.load(std::memory_order_relaxed); }
    uint32_t Size() const { return size_.load(std::memory_order_relaxed); }

  private:
    std::atomic<uint64_t> frames_{0};
    std::atomic<uint32_t> block_{0};
    // Not atomic, as only the callback touches it; other threads read the total from lost_.
    LostFrames gaps_;
    std::atomic<uint64_t> lost_{0};
    std::atomic<uint32_t> width_{0};
    std::atomic<uint32_t> height_{0};
    std::atomic<uint32_t> bits_{0};
    std::atomic<uint32_t> size_{0};
};

// Draws the progress line: in place on a terminal, else one line a second.
class ProgressLine {
  public:
    // Takes the time here so that the first rate drawn covers the span since construction.
    ProgressLine(CZYNSPECDEVICE& device, const FrameMeter& meter)
        : device_(device), meter_(meter), live_(OutputIsTerminal()) {
        last_ = Clock::now();
    }

    // A terminal line is redrawn four times a second, while redirected output grows by one line a
    // second. Stream does the timing; Draw itself does not check it.
    std::chrono::milliseconds Interval() const {
        return std::chrono::milliseconds(live_ ? 250 : 1000);
    }

    // Each call moves the starting point for the next rate, so the rate covers the time between
    // two draws and not the whole run.
    void Draw() {
        const Clock::time_point now = Clock::now();
        const uint64_t frames = meter_.Frames();
        const double elapsed = std::chrono::duration<double>(now - last_).count();
        // 25 new frames in 0.25 s give 100.0 frames/s. The check avoids dividing by zero when two
        // calls fall on the same clock tick.
        const double fps = elapsed > 0 ? static_cast<double>(frames - lastFrames_) / elapsed : 0;
        last_ = now;
        lastFrames_ = frames;
        StreamStatistics statistics{};
        device_.GetStreamStatistics(&statistics);
        const int32_t bad = device_.GetBadImageCount();
        char line[256];
        std::snprintf(line, sizeof line,
                      "frames %7llu  %7.1f frames/s  bad images %d  lost %llu  stream %6.1f "
                      "frames/s  block %5u",
                      static_cast<unsigned long long>(frames), fps, bad,
                      static_cast<unsigned long long>(meter_.Lost()), statistics.StreamRateA,
                      meter_.Block());
        if (live_) {
            // The carriage return goes back to the start of the line. The fixed field widths keep
            // successive lines about equally long, so that new text covers the old.
            Say("\r%s ", line);
            drawn_ = true;
        } else {
            Say("%s\n", line);
        }
    }

    // Ends the line drawn in place, so that the next message starts on its own. Does nothing for
    // redirected output or when nothing was drawn.
    void End() {
        if (live_ && drawn_) Say("\n");
        drawn_ = false;
    }

  private:
    CZYNSPECDEVICE& device_;
    const FrameMeter& meter_;
    const bool live_;
    Clock::time_point last_;
    uint64_t lastFrames_ = 0;
    bool drawn_ = false;
};

// Prints the statistics; the result of GetStreamStatistics.
int32_t PrintStatistics(CZYNSPECDEVICE& device, const FrameMeter& meter) {
    // Zeroed first, so the lines below have defined values to print even if the call fails and
    // fills nothing in.
    StreamStatistics statistics{};
    const int32_t result = device.GetStreamStatistics(&statistics);
    Say("GetStreamStatistics -> %s\n", ResultText(result).c_str());
    Say("  ImagesCount  %d\n", statistics.ImagesCount);
    Say("  StreamRateA  %.1f frames/s (StreamRateB %.1f; the stream's average)\n",
        statistics.StreamRateA, statistics.StreamRateB);
    Say("  FrameRateA   %.1f frames/s (FrameRateB %.1f; the driver's own count)\n",
        statistics.FrameRateA, statistics.FrameRateB);
    Say("GetBadImageCount -> %d\n", device.GetBadImageCount());
    Say("frame callback: %llu frames, last block %u, %u x %u, %u bits per pixel, %u bytes\n",
        static_cast<unsigned long long>(meter.Frames()), meter.Block(), meter.Width(),
        meter.Height(), meter.Bits(), meter.Size());
    Say("frames: %llu completed, %d bad images, %llu lost (gaps in the block IDs); the camera's "
        "own count %d\n",
        static_cast<unsigned long long>(meter.Frames()), device.GetBadImageCount(),
        static_cast<unsigned long long>(meter.Lost()), statistics.ImagesCount);
    return result;
}

// Shared by the stream command and the demo. The callback only counts; this thread polls the
// meter, draws progress and decides when to stop, then prints the statistics before stopping
// acquisition.
int Stream(const Arguments& arguments, uint64_t defaultFrames) {
    const bool hasSeconds = arguments.Has("--seconds");
    // 0 means no frame limit, the case when --seconds is given alone.
    const auto frameLimit = static_cast<uint64_t>(arguments.Integer(
        "--frames", hasSeconds ? 0 : static_cast<int64_t>(defaultFrames), 1, 1000000000));
    const double seconds = arguments.Real("--seconds", 0.0, 0.001, 1e6);
    const int64_t buffers = arguments.Integer("--buffers", 0, 1, 1024);

    HostSession session(arguments);
    CZYNSPECDEVICE& device = session.Device();
    // 0 means the option was absent and leaves the pipeline as it is. The count is set before
    // StartCapture, and a refusal ends the command before any callback is installed.
    if (buffers != 0) {
        const int32_t result = device.SetParameter(300, static_cast<uint32_t>(buffers));
        Say("SetParameter(300, %lld) -> %s\n", static_cast<long long>(buffers),
            ResultText(result).c_str());
        if (result != ZYN_OK) {
            Complain("zyn-host: the pipeline refused %lld buffers: %s\n",
                     static_cast<long long>(buffers), ResultText(result).c_str());
            return 1;
        }
    }

    FrameMeter meter;
    device.SetFrameCallback(&FrameMeter::OnFrame, &meter);
    const int32_t started = device.StartCapture();
    Say("StartCapture -> %s\n", ResultText(started).c_str());
    if (started != ZYN_OK) {
        Complain("zyn-host: StartCapture failed: %s\n", ResultText(started).c_str());
        return 1;
    }

    Say("streaming until %s (Ctrl-C stops)\n",
        RunLimitText(frameLimit, hasSeconds, seconds).c_str());

    ProgressLine progress(device, meter);
    const Clock::time_point start = Clock::now();
    Clock::time_point lastDraw = start;
    Clock::time_point lastFrameSeen = start;
    uint64_t framesSeen = 0;
    bool stalled = false;
    for (;;) {
        // Polling every 10 ms means a limit is noticed slightly late: frames that arrive between
        // two looks are counted too, so the total can exceed N.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const Clock::time_point now = Clock::now();
        const uint64_t frames = meter.Frames();
        // A changed count is the sign of life for the stall check. The time is that of the poll,
        // not of the frame, so it can be one poll late.
        if (frames != framesSeen) {
            framesSeen = frames;
            lastFrameSeen = now;
        }
        if (frameLimit != 0 && frames >= frameLimit) break;
        if (hasSeconds && std::chrono::duration<double>(now - start).count() >= seconds) break;
        if (Interrupted()) break;
        if (now - lastFrameSeen >= kStallLimit) {
            stalled = true;
            break;
        }
        if (now - lastDraw >= progress.Interval()) {
            progress.Draw();
            lastDraw = now;
        }
    }
    // Draws once more so that the last line includes frames that came since the previous draw,
    // even in a run shorter than one interval.
    progress.Draw();
    progress.End();
    if (stalled) {
        Complain("zyn-host: no frame for %lld s: stopping\n",
                 static_cast<long long>(kStallLimit.count()));
    }

    // Read while acquisition is still running, so the callback's numbers can move on between two
    // printed lines.
    const int32_t statistics = PrintStatistics(device, meter);
    const int32_t stopped = device.StopCapture();
    Say("StopCapture -> %s\n", ResultText(stopped).c_str());
    // The meter is a local of this function, so the driver must drop its address before the
    // return.
    device.SetFrameCallback(nullptr, nullptr);
    // Bad images and lost frames are printed but do not make the command fail, and neither does
    // stopping early with Ctrl-C.
    return stalled || statistics != ZYN_OK || stopped != ZYN_OK ? 1 : 0;
}

int RunStream(const Arguments& arguments) { return Stream(arguments, 300); }

}  // namespace

// The same run as the stream command with the same default of 300 frames, framed by an
// introduction and a hint. The hint is left out after a failure, so that the error stays the last
// thing shown.
int RunDemo(const Arguments& arguments) {
    Say("zyn-host demo: frames from a virtual camera through the ZYN_GEV plug-in\n");
    const int result = Stream(arguments, 300);
    if (result == 0) {
        Say("\nNext: 'zyn-host capture' writes a frame as PNG, 'zyn-host param list' explains the\n"
            "numbered parameters, 'zyn-host --help' lists every command.\n");
    }
    return result;
}

const Command kStreamCommand = {
    "stream",
    "stream [--frames N] [--seconds S] [--buffers N] [camera options]",
    "stream frames with a live progress line, then print the stream statistics",
    "Installs a frame callback (slot 14), starts acquisition (slot 1) and draws a progress\n"
    "line: frames delivered to the callback, their rate, the bad images (slot 13) and the\n"
    "stream's own rate (slot 12). Stops after N frames or S seconds (whichever comes first),\n"
    "then prints GetStreamStatistics and stops acquisition (slot 2). --incomplete-every makes\n"
    "the virtual camera lose packets, which shows up as bad images; --drop-every loses whole\n"
    "frames, which show up as lost frames (gaps in the block IDs of the frames delivered).\n"
    "Exit status 1 when a call fails or no frame arrives for 5 s.",
    kOptions,
    RunStream,
    true,
};

}  // namespace zynhost
