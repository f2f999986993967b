// What the main display costs the grab path: a virtual colour camera at
// 1920 x 1200 BayerRG8 and 100 frames/s streams through the driver without
// a break while the main display takes turns: closed for a stretch of
// frames, open at the image's size for the next, closed again, and so on.
// Printed:
//
//  - the grab thread's CPU time per frame with the display and without it,
//    and their ratio (display / none). The time is the grab thread's own
//    CPU clock, read in the host's frame callback, which runs on that
//    thread once per frame: the difference between two calls is what one
//    pass of the loop cost. Each stretch with the display is set against
//    the mean of the stretches without it just before and just after, so
//    that a load on the machine that comes and goes cancels out; the
//    median over the stretches is the figure, the quartiles its spread.
//    The median of the single frames' costs is printed as well: it is not
//    moved by the odd frame that an interrupt or a page fault made long.
//  - the paint cost: the CPU time of the threads that came with the
//    display (the SDK's user-interface thread) per frame painted, and how
//    many of the frames were painted.
//  - the hand-over itself, outside the driver: one
//    PvDisplayWnd::TakeAndDisplay of such a frame (what the grab thread
//    does) every 10 ms while the window paints, against Display, which
//    copies the frame: the CPU time per call, and the longest call in wall
//    time (a call that waited for the window would show there).
//
// Run it under a virtual X server large enough for the window:
//   xvfb-run -a -s "-screen 0 1920x1200x24" zyn_display_bench [--frames N] [--rounds R]
// (N frames a stretch, R stretches with the display). Without a display the
// windows are headless and the program says so.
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
// Frames after the display opened or closed before a stretch is measured:
// the window's first frames fill the mailbox's slots.
constexpr int kSettleFrames = 20;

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

// The frames the host callback saw, each with the grab thread's CPU clock
// and the wall clock when it came (kept for as many frames as there is
// room; the room is made before the stream starts).
struct GrabClock {
    std::vector<double> cpu;
    std::vector<Clock::time_point> wall;
    std::atomic<int> count{0};

    explicit GrabClock(size_t room) : cpu(room), wall(room) {}

    static void ZYN_CALL Callback(uint32_t, FrameInfo, void* context) {
        auto* self = static_cast<GrabClock*>(context);
        const double cpu = ThisThreadCpuSeconds();
        const int n = self->count.load(std::memory_order_relaxed);
        if (static_cast<size_t>(n) < self->cpu.size()) {
            self->cpu[static_cast<size_t>(n)] = cpu;
            self->wall[static_cast<size_t>(n)] = Clock::now();
        }
        self->count.store(n + 1, std::memory_order_release);
    }

    // Waits until the frame with this index has been seen.
    bool WaitFor(int index, Clock::time_point deadline) const {
        while (count.load(std::memory_order_acquire) <= index) {
            if (Clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
        return true;
    }

    int Latest() const { return count.load(std::memory_order_acquire) - 1; }
};

// One stretch of frames with the display or without it.
struct Stretch {
    bool display = false;
    int frames = 0;
    double grabCpu = 0.0;       // s per frame
    double frameWall = 0.0;     // s per frame
    std::vector<double> costs;  // s of CPU of each frame
    double paintCpu = 0.0;      // s of the display's threads
    uint64_t painted = 0;       // frames painted in the stretch

    // The frames first + 1 to last: each frame's cost is its callback's
    // CPU clock less the one before.
    void Take(const GrabClock& grab, int first, int last) {
        const auto at = [](int index) { return static_cast<size_t>(index); };
        frames = last - first;
        grabCpu = (grab.cpu[at(last)] - grab.cpu[at(first)]) / frames;
        frameWall =
            std::chrono::duration<double>(grab.wall[at(last)] - grab.wall[at(first)]).count() /
            frames;
        for (int i = first + 1; i <= last; ++i)
            costs.push_back(grab.cpu[at(i)] - grab.cpu[at(i - 1)]);
    }
};

struct Session {
    bool ok = false;
    bool onScreen = true;  // every window opened was a real one
    std::vector<Stretch> stretches;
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

// One stream; stretches without the display and with it take turns,
// `rounds` of them with it, one more without it at each end.
Session Measure(const zynsdk::virt::CameraConfig& config, int frames, int rounds) {
    Session session;
    auto* device = static_cast<CZYNGEV*>(ZYN_Load(0, 0, OpenInfo(config), OpenParam()));
    if (device == nullptr) return session;
    CZYNSPECDEVICE& host = *device;
    host.SetParameter(301, kColourModeRG);
    host.SetParameter(303, 120);  // gains through the slots, as a host sets them
    host.SetParameter(305, 80);
    const size_t room =
        static_cast<size_t>(rounds * 2 + 2) * static_cast<size_t>(frames + kSettleFrames + 30);
    GrabClock grab(room);
    host.SetFrameCallback(&GrabClock::Callback, &grab);
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(30) +
                                       std::chrono::milliseconds(static_cast<int64_t>(
                                           static_cast<double>(room) * 1e3 / kFrameRate));
    host.StartCapture();
    PvDisplayWnd& window = device->Display().MainWindow();
    host.SetDisplayPosition(0, 0);
    host.SetDisplaySize(static_cast<int32_t>(kWidth), static_cast<int32_t>(kHeight));
    host.SetParameter(205, 1);
    // The threads that came with the display (the UI thread stays for the
    // rest of the process): those that were not there before it first
    // opened, while the stream already ran.
    std::set<pid_t> displayThreads;
    bool ok = grab.WaitFor(kSettleFrames, deadline);
    for (int turn = 0; ok && turn < rounds * 2 + 1; ++turn) {
        Stretch stretch;
        stretch.display = turn % 2 == 1;
        if (stretch.display) {
            const std::set<pid_t> before = ThreadsOfProcess();
            host.ShowDisplay();
            session.onScreen = session.onScreen && zynsdk::TestHooks::IsOnScreen(window);
            for (pid_t tid : ThreadsOfProcess()) {
                if (before.count(tid) == 0) displayThreads.insert(tid);
            }
        }
        ok = grab.WaitFor(grab.Latest() + kSettleFrames, deadline);
        std::vector<std::pair<pid_t, double>> paintStart;
        for (pid_t tid : displayThreads) paintStart.emplace_back(tid, ThreadCpuSeconds(tid));
        const uint64_t paintedStart = zynsdk::TestHooks::FramesPainted(window);
        const int first = grab.Latest();
        ok = ok && grab.WaitFor(first + frames, deadline);
        const int last = grab.Latest();
        for (const auto& [tid, start] : paintStart) {
            const double end = ThreadCpuSeconds(tid);
            if (start >= 0.0 && end >= 0.0) stretch.paintCpu += end - start;
        }
        stretch.painted = zynsdk::TestHooks::FramesPainted(window) - paintedStart;
        if (stretch.display) host.CloseDisplay();
        if (static_cast<size_t>(last) >= room) ok = false;
        if (ok) stretch.Take(grab, first, last);
        session.stretches.push_back(std::move(stretch));
    }
    host.StopCapture();
    ZYN_UnLoad(device);  // the grab thread has ended: its last writes are visible
    session.ok = ok;
    return session;
}

double Quantile(std::vector<double> values, double q) {
    if (values.empty()) return 0.0;
    std::sort(values.begin(), values.end());
    const double at = q * static_cast<double>(values.size() - 1);
    const auto low = static_cast<size_t>(at);
    const size_t high = std::min(low + 1, values.size() - 1);
    return values[low] + (values[high] - values[low]) * (at - static_cast<double>(low));
}

double Median(std::vector<double> values) { return Quantile(std::move(values), 0.5); }

struct HandOver {
    double cpu = -1.0;     // s of CPU per call; -1 without a screen
    double longest = 0.0;  // s, wall clock
    double painted = 0.0;  // share of the calls' frames painted
};

// One hand-over of a camera frame to a real display window every 10 ms,
// taking the frame's memory or copying it.
HandOver MeasureHandOver(bool take, int count) {
    HandOver result;
    PvDisplayWnd window;
    window.SetPosition(0, 0, static_cast<int32_t>(kWidth), static_cast<int32_t>(kHeight));
    window.ShowModeless();
    if (!zynsdk::TestHooks::IsOnScreen(window)) return result;
    PvBuffer frame;  // as a pipeline's buffer: raw memory, stamped with the image
    frame.AllocRaw(kWidth * kHeight);
    zynsdk::TestHooks::SetImage(frame, kWidth, kHeight, PvPixelTypes::BayerRG8, kWidth * kHeight);
    constexpr int kFillCalls = 5;  // the first fill the mailbox's slots
    double total = 0.0;
    uint64_t paintedStart = 0;
    Clock::time_point next = Clock::now();
    for (int i = 0; i < count + kFillCalls; ++i) {
        if (i == kFillCalls) paintedStart = zynsdk::TestHooks::FramesPainted(window);
        // Written as the stream writes a frame (and faulted in where it is new).
        std::memset(frame.GetDataPointer(), i & 0xFF, frame.GetSize());
        next += std::chrono::milliseconds(10);
        std::this_thread::sleep_until(next);
        const Clock::time_point wallStart = Clock::now();
        const double start = ThisThreadCpuSeconds();
        if (take) {
            window.TakeAndDisplay(frame);
        } else {
            window.Display(frame);
        }
        const double end = ThisThreadCpuSeconds();
        const double wall = std::chrono::duration<double>(Clock::now() - wallStart).count();
        if (i >= kFillCalls) {
            total += end - start;
            result.longest = std::max(result.longest, wall);
        }
    }
    result.painted =
        static_cast<double>(zynsdk::TestHooks::FramesPainted(window) - paintedStart) / count;
    // Less what the clock readings cost.
    double clockCost = 0.0;
    for (int i = 0; i < count; ++i) {
        const double start = ThisThreadCpuSeconds();
        clockCost += ThisThreadCpuSeconds() - start;
    }
    window.Close();
    result.cpu = std::max(0.0, total - clockCost) / count;
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    int frames = 300;
    int rounds = 12;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--frames") == 0 && i + 1 < argc) {
            frames = std::max(10, std::atoi(argv[++i]));
        } else if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc) {
            rounds = std::max(1, std::atoi(argv[++i]));
        } else {
            std::fprintf(stderr, "usage: %s [--frames N] [--rounds R]\n", argv[0]);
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
    const Session session = Measure(config, frames, rounds);
    zynsdk::virt::RemoveAllCameras();
    if (!session.ok) {
        std::fprintf(stderr, "the stream did not deliver its frames\n");
        return 1;
    }
    const HandOver take = MeasureHandOver(true, 300);
    const HandOver copy = MeasureHandOver(false, 300);

    // Per stretch with the display: its cost against the stretches without
    // it on either side.
    const std::vector<Stretch>& stretches = session.stretches;
    std::vector<double> none, shown, ratios, rates, painted, paint, noneCosts, shownCosts;
    for (size_t i = 0; i < stretches.size(); ++i) {
        const Stretch& s = stretches[i];
        std::vector<double>& costs = s.display ? shownCosts : noneCosts;
        costs.insert(costs.end(), s.costs.begin(), s.costs.end());
        if (!s.display) {
            none.push_back(s.grabCpu);
            continue;
        }
        shown.push_back(s.grabCpu);
        ratios.push_back(s.grabCpu / ((stretches[i - 1].grabCpu + stretches[i + 1].grabCpu) / 2));
        rates.push_back(1.0 / s.frameWall);
        painted.push_back(static_cast<double>(s.painted) / s.frames);
        if (s.painted > 0) paint.push_back(s.paintCpu / static_cast<double>(s.painted));
    }
    double load[3] = {0, 0, 0};
    const bool haveLoad = getloadavg(load, 3) == 3;

    std::printf(
        "main display, %u x %u BayerRG8 at %.0f frames/s, %d stretches of %d frames with the "
        "display and %d without, taking turns%s:\n",
        kWidth, kHeight, kFrameRate, rounds, frames, rounds + 1,
        session.onScreen ? "" : " (NO SCREEN: the window was headless)");
    std::printf("  grab thread without the display: %7.2f us CPU/frame (median frame %.2f us)\n",
                Median(none) * 1e6, Median(noneCosts) * 1e6);
    std::printf(
        "  grab thread with the display:    %7.2f us CPU/frame (median frame %.2f us; %.1f "
        "frames/s)\n",
        Median(shown) * 1e6, Median(shownCosts) * 1e6, Median(rates));
    std::printf(
        "  grab-thread ratio (display / none): %.3f (goal <= 1.05; quartiles %.3f to %.3f, "
        "stretches %.3f to %.3f; of the median frames %.3f)\n",
        Median(ratios), Quantile(ratios, 0.25), Quantile(ratios, 0.75),
        *std::min_element(ratios.begin(), ratios.end()),
        *std::max_element(ratios.begin(), ratios.end()), Median(shownCosts) / Median(noneCosts));
    if (!paint.empty()) {
        std::printf(
            "  paint: %.0f%% of the frames painted, %.2f ms CPU of the display's threads "
            "per painted frame\n",
            Median(painted) * 100.0, Median(paint) * 1e3);
    } else {
        std::printf("  paint: no frame painted\n");
    }
    if (take.cpu >= 0.0 && copy.cpu >= 0.0) {
        std::printf(
            "  hand-over of one frame every 10 ms: %.2f us CPU taking its memory, %.1f us copying "
            "it (ratio %.1f); longest call %.0f us taking, %.0f us copying; %.0f%% painted\n",
            take.cpu * 1e6, copy.cpu * 1e6, copy.cpu / std::max(take.cpu, 1e-9), take.longest * 1e6,
            copy.longest * 1e6, take.painted * 100.0);
    }
    if (haveLoad) {
        std::printf("  load average of the machine: %.2f %.2f %.2f on %ld processors\n", load[0],
                    load[1], load[2], sysconf(_SC_NPROCESSORS_ONLN));
    }
    return session.onScreen ? 0 : 3;
}
