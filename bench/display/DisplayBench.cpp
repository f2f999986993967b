// What the main display costs the grab path: a virtual colour camera at
// 1920 x 1200 BayerRG8 and 100 frames/s streams through the driver, once
// with the main display open at the image's size and once without it,
// alternating for a number of rounds (medians are printed). Printed:
//
//  - the grab thread's CPU time per frame in both runs and their ratio
//    (display / none). The time is the grab thread's own CPU clock, read in
//    the host's frame callback, which runs on that thread once per frame:
//    the difference between two calls is what one pass of the loop cost.
//  - the paint cost: the CPU time of the threads that came with the
//    display (the SDK's user-interface thread) per frame painted, and how
//    many of the frames were painted.
//  - the hand-over itself, outside the driver: the CPU time of one
//    PvDisplayWnd::TakeAndDisplay of such a frame (what the grab thread
//    does), against Display, which copies the frame.
//
// Run it under a virtual X server large enough for the window:
//   xvfb-run -a -s "-screen 0 1920x1200x24" zyn_display_bench [--frames N] [--rounds N]
// Without a display the windows are headless and the program says so.
#include <dirent.h>
#include <pthread.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>
#include <zynsdk/PvSDK.h>
#include <zynsdk/VirtualIPEngine.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "CZYNGEV.h"
#include "zynsdk/testing/TestHooks.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint32_t kWidth = 1920;
constexpr uint32_t kHeight = 1200;
constexpr double kFrameRate = 100.0;
constexpr uint16_t kColourCameraId = 0x0049;  // a colour model
constexpr uint32_t kColourModeRG = 2;         // parameter 301: Bayer RG

double Seconds(const timespec& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

double ThisThreadCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return Seconds(now);
}

// The CPU clock of another thread of this process by its kernel thread id
// (the clock id the C library's pthread_getcpuclockid makes for it); -1
// when the thread is gone.
double ThreadCpuSeconds(pid_t tid) {
    const clockid_t clock = static_cast<clockid_t>((~static_cast<unsigned>(tid) << 3) | 6u);
    timespec now{};
    if (clock_gettime(clock, &now) != 0) return -1.0;
    return Seconds(now);
}

std::set<pid_t> ThreadsOfProcess() {
    std::set<pid_t> tids;
    if (DIR* dir = opendir("/proc/self/task")) {
        while (dirent* entry = readdir(dir)) {
            if (entry->d_name[0] != '.') tids.insert(static_cast<pid_t>(std::atoi(entry->d_name)));
        }
        closedir(dir);
    }
    return tids;
}

// Frames seen by the host callback, with the grab thread's CPU clock at the
// first and last of the measured ones.
struct GrabClock {
    int skip = 0;  // frames before the measurement (start-up)
    std::atomic<int> count{0};
    double firstCpu = 0.0;
    double lastCpu = 0.0;
    Clock::time_point first, last;

    static void ZYN_CALL Callback(uint32_t, FrameInfo, void* context) {
        auto* self = static_cast<GrabClock*>(context);
        const double cpu = ThisThreadCpuSeconds();
        const int n = self->count.load(std::memory_order_relaxed);
        if (n == self->skip) {
            self->firstCpu = cpu;
            self->first = Clock::now();
        }
        self->lastCpu = cpu;
        self->last = Clock::now();
        self->count.store(n + 1, std::memory_order_release);
    }
};

struct Run {
    bool ok = false;
    double grabCpu = 0.0;    // s per frame
    double frameWall = 0.0;  // s per frame
    double paintCpu = 0.0;   // s of the screen's threads
    uint64_t painted = 0;    // frames painted during the measured frames
    int measured = 0;        // frames measured
    bool onScreen = false;   // the window was a real one
};

CameraOpenInfo OpenInfo(const zynsdk::virt::CameraConfig& config) {
    CameraOpenInfo info;
    std::memset(&info, 0, sizeof(info));
    std::strncpy(info.Bytes + CameraOpenInfo::kCameraIpOffset, config.ip.c_str(), 254);
    std::strncpy(info.Bytes + CameraOpenInfo::kCameraMacOffset, config.mac.c_str(), 254);
    return info;
}

CameraOpenParam OpenParam() {
    CameraOpenParam param;
    std::memset(&param, 0, sizeof(param));
    param.Words[kOpenParamPacketSizeWord] = 8192;
    return param;
}

// The threads that came with a display (the UI thread stays for the rest
// of the process).
std::set<pid_t> g_displayThreads;

// Frames the grab thread has handed to the host.
bool WaitForFrames(const GrabClock& grab, int count, Clock::time_point deadline) {
    while (grab.count.load(std::memory_order_acquire) < count) {
        if (Clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    return true;
}

Run Measure(const zynsdk::virt::CameraConfig& config, bool display, int frames) {
    Run run;
    auto* device = static_cast<CZYNGEV*>(ZYN_Load(0, 0, OpenInfo(config), OpenParam()));
    if (device == nullptr) return run;
    CZYNSPECDEVICE& host = *device;
    host.SetParameter(301, kColourModeRG);
    host.SetParameter(303, 120);  // gains through the slots, as a host sets them
    host.SetParameter(305, 80);
    GrabClock grab;
    grab.skip = 40;
    host.SetFrameCallback(&GrabClock::Callback, &grab);
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(60);
    host.StartCapture();
    // The display opens once the stream runs, so that the threads that come
    // with it are told apart from the stream's.
    bool ok = WaitForFrames(grab, 10, deadline);
    PvDisplayWnd& window = device->Display().MainWindow();
    if (ok && display) {
        const std::set<pid_t> before = ThreadsOfProcess();
        host.SetDisplayPosition(0, 0);
        host.SetDisplaySize(static_cast<int32_t>(kWidth), static_cast<int32_t>(kHeight));
        host.SetParameter(205, 1);
        host.ShowDisplay();
        run.onScreen = zynsdk::TestHooks::IsOnScreen(window);
        ok = WaitForFrames(grab, grab.skip, deadline);
        for (pid_t tid : ThreadsOfProcess()) {
            if (before.count(tid) == 0) g_displayThreads.insert(tid);
        }
    }
    std::vector<std::pair<pid_t, double>> paintStart;
    for (pid_t tid : g_displayThreads) paintStart.emplace_back(tid, ThreadCpuSeconds(tid));
    const uint64_t paintedStart = zynsdk::TestHooks::FramesPainted(window);
    ok = ok && WaitForFrames(grab, grab.skip + frames + 1, deadline);
    for (const auto& [tid, start] : paintStart) {
        const double end = ThreadCpuSeconds(tid);
        if (start >= 0.0 && end >= 0.0) run.paintCpu += end - start;
    }
    run.painted = zynsdk::TestHooks::FramesPainted(window) - paintedStart;
    host.StopCapture();
    if (display) host.CloseDisplay();
    ZYN_UnLoad(device);  // the grab thread has ended: its last writes are visible
    const int measured = grab.count.load(std::memory_order_acquire) - grab.skip - 1;
    if (!ok || measured < frames) return run;
    run.ok = true;
    run.measured = measured;
    run.grabCpu = (grab.lastCpu - grab.firstCpu) / measured;
    run.frameWall = std::chrono::duration<double>(grab.last - grab.first).count() / measured;
    return run;
}

// CPU seconds of one hand-over of a camera frame to a real display window,
// taking the frame's memory or copying it; -1 without a screen.
double HandOverSeconds(bool take, int count) {
    PvDisplayWnd window;
    window.SetPosition(0, 0, static_cast<int32_t>(kWidth), static_cast<int32_t>(kHeight));
    window.ShowModeless();
    if (!zynsdk::TestHooks::IsOnScreen(window)) return -1.0;
    PvBuffer frame;  // as a pipeline's buffer: raw memory, stamped with the image
    frame.AllocRaw(kWidth * kHeight);
    zynsdk::TestHooks::SetImage(frame, kWidth, kHeight, PvPixelTypes::BayerRG8, kWidth * kHeight);
    double total = 0.0;
    for (int i = 0; i < count + 5; ++i) {
        // Written as the stream writes a frame (and faulted in where it is new).
        std::memset(frame.GetDataPointer(), i & 0xFF, frame.GetSize());
        const double start = ThisThreadCpuSeconds();
        if (take) {
            window.TakeAndDisplay(frame);
        } else {
            window.Display(frame);
        }
        const double end = ThisThreadCpuSeconds();
        if (i >= 5) total += end - start;  // the first fill the mailbox
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Less what the clock readings cost.
    double clockCost = 0.0;
    for (int i = 0; i < count; ++i) {
        const double start = ThisThreadCpuSeconds();
        clockCost += ThisThreadCpuSeconds() - start;
    }
    window.Close();
    return std::max(0.0, total - clockCost) / count;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
    int frames = 500;
    int rounds = 5;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--frames") == 0 && i + 1 < argc) {
            frames = std::max(10, std::atoi(argv[++i]));
        } else if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc) {
            rounds = std::max(1, std::atoi(argv[++i]));
        } else {
            std::fprintf(stderr, "usage: %s [--frames N] [--rounds N]\n", argv[0]);
            return 2;
        }
    }
    // The driver's per-camera settings go to a folder of this run's own.
    char settings[] = "/tmp/zyn-display-bench-XXXXXX";
    if (mkdtemp(settings) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    setenv("XDG_CONFIG_HOME", settings, 1);

    zynsdk::virt::CameraConfig config;
    config.mac = "00:11:1c:be:01:01";
    config.ip = "10.200.1.1";
    config.cameraId = kColourCameraId;
    config.width = kWidth;
    config.height = kHeight;
    config.pixelFormat = "BayerRG8";
    config.frameRate = kFrameRate;
    if (zynsdk::virt::AddCamera(config) == nullptr) {
        std::fprintf(stderr, "cannot add the virtual camera\n");
        return 1;
    }

    std::vector<double> none, shown, ratios, paint, painted, rates;
    bool onScreen = true;
    for (int round = 0; round < rounds; ++round) {
        const Run a = Measure(config, false, frames);
        const Run b = Measure(config, true, frames);
        if (!a.ok || !b.ok) {
            std::fprintf(stderr, "a run did not get its %d frames\n", frames);
            return 1;
        }
        onScreen = onScreen && b.onScreen;
        none.push_back(a.grabCpu);
        shown.push_back(b.grabCpu);
        ratios.push_back(b.grabCpu / a.grabCpu);
        rates.push_back(1.0 / b.frameWall);
        painted.push_back(static_cast<double>(b.painted) / b.measured);
        if (b.painted > 0) paint.push_back(b.paintCpu / static_cast<double>(b.painted));
    }
    zynsdk::virt::RemoveAllCameras();
    const double take = HandOverSeconds(true, 200);
    const double copy = HandOverSeconds(false, 200);

    std::printf(
        "main display, %u x %u BayerRG8 at %.0f frames/s, %d frames a run, median of %d "
        "rounds%s:\n",
        kWidth, kHeight, kFrameRate, frames, rounds,
        onScreen ? "" : " (NO SCREEN: the window was headless)");
    std::printf("  grab thread without the display: %7.1f us CPU/frame\n", Median(none) * 1e6);
    std::printf("  grab thread with the display:    %7.1f us CPU/frame (%.1f frames/s)\n",
                Median(shown) * 1e6, Median(rates));
    std::printf("  grab-thread ratio (display / none): %.3f (goal <= 1.05; rounds %.3f to %.3f)\n",
                Median(ratios), *std::min_element(ratios.begin(), ratios.end()),
                *std::max_element(ratios.begin(), ratios.end()));
    if (!paint.empty()) {
        std::printf(
            "  paint: %.0f%% of the frames painted, %.2f ms CPU of the display's threads "
            "per painted frame\n",
            Median(painted) * 100.0, Median(paint) * 1e3);
    } else {
        std::printf("  paint: no frame painted\n");
    }
    if (take >= 0.0 && copy >= 0.0) {
        std::printf(
            "  hand-over of one frame: %.2f us CPU taking its memory, %.1f us copying it "
            "(ratio %.1f)\n",
            take * 1e6, copy * 1e6, copy / std::max(take, 1e-9));
    }
    return onScreen ? 0 : 3;
}
