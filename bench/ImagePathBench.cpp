// Benchmarks of the image path on a virtual camera:
//
//  - grab overhead: frames per second delivered through the driver's grab
//    thread to a host callback, against a bare loop that retrieves and
//    releases the same camera's frames from a pipeline of its own; the ratio
//    of the time per frame (driver / bare) is printed.
//    Both loops also give the process's CPU time per frame (the virtual
//    camera making and delivering the frame, and the loop taking it).
//  - capture copy: the copy of a frame into the target of a CaptureFrame
//    request (the grab thread's serving of it, with the host side's event
//    wait), against memcpy of the same size; the ratio of the rates is
//    printed.
//  - test pattern: what the virtual camera's image source spends on the
//    pixels of each frame, against memcpy of the frame.
//
// Usage: zyn_bench [--frames N] [Google Benchmark options]
#include <benchmark/benchmark.h>
#include <time.h>
#include <zynsdk/PvSDK.h>
#include <zynsdk/VirtualIPEngine.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "CZYNGEV.h"
#include "virtual/ImageSource.h"

namespace {

using Clock = std::chrono::steady_clock;

// The CPU time of the whole process (all its threads), in seconds.
double ProcessCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Wall and process CPU seconds per frame of one run.
struct PerFrame {
    double wall = -1.0;
    double cpu = -1.0;
};

constexpr uint32_t kWidth = 640;
constexpr uint32_t kHeight = 480;

zynsdk::virt::CameraConfig BenchCamera(const char* mac, const char* ip, uint32_t width,
                                       uint32_t height) {
    zynsdk::virt::CameraConfig config;
    config.mac = mac;
    config.ip = ip;
    config.width = width;
    config.height = height;
    config.pixelFormat = "Mono8";
    config.frameRate = 0.0;  // as fast as the engine can
    return config;
}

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

// Seconds per frame over `frames` frames after the first, taken by a bare
// retrieve/release loop.
PerFrame BareLoopSecondsPerFrame(const zynsdk::virt::CameraConfig& config, int frames) {
    PvDevice device;
    PvStream stream;
    PvPipeline pipeline(&stream);
    if (!device.Connect(PvString(config.mac)).IsOK()) return {};
    device.NegotiatePacketSize(0, 1440);
    if (PvGenInteger* packet = device.GetGenParameters()->GetInteger("GevSCPSPacketSize"))
        packet->SetValue(8192);
    if (!stream.Open(PvString(config.ip)).IsOK()) return {};
    device.SetStreamDestination(stream.GetLocalIPAddress(), stream.GetLocalPort(), 0);
    pipeline.SetBufferSize(config.width * config.height);
    pipeline.SetBufferCount(16);
    pipeline.Start();
    device.GetGenParameters()->GetCommand("AcquisitionStart")->Execute();
    Clock::time_point first;
    double firstCpu = 0.0;
    int taken = 0;
    while (taken <= frames) {
        PvBuffer* buffer = nullptr;
        if (!pipeline.RetrieveNextBuffer(&buffer, 1000).IsOK()) return {};
        if (taken == 0) {
            first = Clock::now();
            firstCpu = ProcessCpuSeconds();
        }
        ++taken;
        pipeline.ReleaseBuffer(buffer);
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - first).count();
    const double cpu = ProcessCpuSeconds() - firstCpu;
    device.GetGenParameters()->GetCommand("AcquisitionStop")->Execute();
    pipeline.Stop();
    stream.Close();
    device.Disconnect();
    return {seconds / frames, cpu / frames};
}

struct Delivered {
    std::atomic<int> count{0};
    Clock::time_point first;
    Clock::time_point last;
    double firstCpu = 0.0;
    double lastCpu = 0.0;
    static void ZYN_CALL Callback(uint32_t, FrameInfo, void* context) {
        auto* self = static_cast<Delivered*>(context);
        const Clock::time_point now = Clock::now();
        const double cpu = ProcessCpuSeconds();
        const int n = self->count.load(std::memory_order_relaxed);
        if (n == 0) {
            self->first = now;
            self->firstCpu = cpu;
        }
        self->last = now;
        self->lastCpu = cpu;
        self->count.store(n + 1, std::memory_order_release);
    }
};

// Seconds per frame over `frames` frames after the first, delivered by the
// driver's grab thread to a host callback.
PerFrame DriverSecondsPerFrame(const zynsdk::virt::CameraConfig& config, int frames) {
    CZYNSPECDEVICE* device = ZYN_Load(0, 0, OpenInfo(config), OpenParam());
    if (device == nullptr) return {};
    Delivered delivered;
    device->SetFrameCallback(&Delivered::Callback, &delivered);
    device->StartCapture();
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(60);
    while (delivered.count.load(std::memory_order_acquire) <= frames && Clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    device->StopCapture();
    ZYN_UnLoad(device);  // the grab thread has ended: its last writes are visible
    const int count = delivered.count.load(std::memory_order_acquire);
    if (count <= frames) return {};
    return {std::chrono::duration<double>(delivered.last - delivered.first).count() / (count - 1),
            (delivered.lastCpu - delivered.firstCpu) / (count - 1)};
}

// ---- capture copy ----
struct CopySetup {
    zynsdk::virt::CameraConfig config;
    CZYNGEV* device = nullptr;
};

CopySetup* g_copy = nullptr;

void BM_Memcpy(benchmark::State& state) {
    const size_t size = static_cast<size_t>(state.range(0));
    std::vector<uint8_t> source(size, 0x5A);
    std::vector<uint8_t> target(size);
    for (auto _ : state) {
        std::memcpy(target.data(), source.data(), size);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(size));
}

// One CaptureFrame hand-off without the wait for a frame: raise the
// request, the grab thread's claim and copy, the host's event wait.
void BM_CaptureCopy(benchmark::State& state) {
    const uint32_t size = static_cast<uint32_t>(state.range(0));
    CZYNGEV& device = *g_copy->device;
    PvBuffer source;
    source.Alloc(size, 1, PvPixelTypes::Mono8);
    std::memset(source.GetDataPointer(), 0x5A, size);
    std::vector<uint8_t> target(size);
    const FrameInfo frame{1, size, size, 1, 8, source.GetDataPointer()};
    for (auto _ : state) {
        device.Acquisition().RaiseCaptureRequest(target.data(), size, 1);
        if (device.Acquisition().ClaimCaptureRequest())
            device.Acquisition().CompleteCaptureRequest(source, frame);
        zyn::platform::WaitForEvent(device.Acquisition().CaptureSingleFrameEvent(), 0);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(size));
}

// The pixels of one frame of the virtual camera's image source.
void BM_TestPattern(benchmark::State& state) {
    const bool large = state.range(0) != kWidth * kHeight;
    const uint32_t width = large ? 1920 : kWidth, height = large ? 1080 : kHeight;
    const PvPixelType type = large ? PvPixelTypes::RGB8Packed : PvPixelTypes::Mono8;
    zynsdk::virt::ImageSource source;
    uint64_t index = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(source.Frame(width, height, type, index++));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

constexpr int64_t kSmallFrame = kWidth * kHeight;  // 640 x 480 Mono8
constexpr int64_t kLargeFrame = 1920 * 1080 * 3;   // 1920 x 1080 RGB8Packed
BENCHMARK(BM_Memcpy)->Arg(kSmallFrame)->Arg(kLargeFrame);
BENCHMARK(BM_CaptureCopy)->Arg(kSmallFrame)->Arg(kLargeFrame);
BENCHMARK(BM_TestPattern)->Arg(kSmallFrame)->Arg(kLargeFrame);

class CollectingReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            auto found = run.counters.find("bytes_per_second");
            if (found != run.counters.end()) rates[run.benchmark_name()] = found->second.value;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> rates;
};

}  // namespace

int main(int argc, char** argv) {
    int frames = 2000;
    std::vector<char*> rest{argv[0]};
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--frames") == 0 && i + 1 < argc) {
            frames = std::max(10, std::atoi(argv[++i]));
        } else {
            rest.push_back(argv[i]);
        }
    }

    // Grab overhead, alternating the two loops on one camera.
    const auto grabCamera = BenchCamera("00:11:1c:be:00:01", "10.200.0.1", kWidth, kHeight);
    auto camera = zynsdk::virt::AddCamera(grabCamera);
    if (camera == nullptr) {
        std::fprintf(stderr, "cannot add the virtual camera\n");
        return 1;
    }
    PerFrame bestBare{1e9, 1e9};
    PerFrame bestDriver{1e9, 1e9};
    for (int round = 0; round < 3; ++round) {
        const PerFrame bare = BareLoopSecondsPerFrame(grabCamera, frames);
        const PerFrame driver = DriverSecondsPerFrame(grabCamera, frames);
        if (bare.wall <= 0 || driver.wall <= 0) {
            std::fprintf(stderr, "a grab run failed (bare %g, driver %g)\n", bare.wall,
                         driver.wall);
            return 1;
        }
        bestBare = {std::min(bestBare.wall, bare.wall), std::min(bestBare.cpu, bare.cpu)};
        bestDriver = {std::min(bestDriver.wall, driver.wall), std::min(bestDriver.cpu, driver.cpu)};
    }
    std::printf("grab, %u x %u Mono8, %d frames, best of 3 (CPU: the whole process):\n", kWidth,
                kHeight, frames);
    std::printf(
        "  bare retrieve/release loop: %8.1f us/frame (%7.1f frames/s), CPU %7.1f us/frame\n",
        bestBare.wall * 1e6, 1.0 / bestBare.wall, bestBare.cpu * 1e6);
    std::printf(
        "  driver grab thread:         %8.1f us/frame (%7.1f frames/s), CPU %7.1f us/frame\n",
        bestDriver.wall * 1e6, 1.0 / bestDriver.wall, bestDriver.cpu * 1e6);
    std::printf("  overhead ratio (driver / bare): %.3f wall, %.3f CPU\n\n",
                bestDriver.wall / bestBare.wall, bestDriver.cpu / bestBare.cpu);
    std::fflush(stdout);

    // Capture copy against memcpy, on a device of its own.
    CopySetup setup;
    setup.config = BenchCamera("00:11:1c:be:00:02", "10.200.0.2", 64, 48);
    auto copyCamera = zynsdk::virt::AddCamera(setup.config);
    setup.device = static_cast<CZYNGEV*>(ZYN_Load(0, 1, OpenInfo(setup.config), OpenParam()));
    if (copyCamera == nullptr || setup.device == nullptr) {
        std::fprintf(stderr, "cannot load the device for the copy benchmark\n");
        return 1;
    }
    g_copy = &setup;
    int benchArgc = static_cast<int>(rest.size());
    benchmark::Initialize(&benchArgc, rest.data());
    CollectingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    ZYN_UnLoad(setup.device);
    g_copy = nullptr;

    for (int64_t size : {kSmallFrame, kLargeFrame}) {
        char copyName[64];
        char plainName[64];
        std::snprintf(copyName, sizeof(copyName), "BM_CaptureCopy/%lld",
                      static_cast<long long>(size));
        std::snprintf(plainName, sizeof(plainName), "BM_Memcpy/%lld", static_cast<long long>(size));
        const double copy = reporter.rates[copyName];
        const double plain = reporter.rates[plainName];
        if (copy > 0 && plain > 0) {
            std::printf("capture copy of %lld bytes: %.2f GB/s, memcpy %.2f GB/s, ratio %.3f\n",
                        static_cast<long long>(size), copy / 1e9, plain / 1e9, copy / plain);
        }
        char patternName[64];
        std::snprintf(patternName, sizeof(patternName), "BM_TestPattern/%lld",
                      static_cast<long long>(size));
        const double pattern = reporter.rates[patternName];
        if (pattern > 0 && plain > 0) {
            std::printf("test pattern of %lld bytes: %.3f of a memcpy's time per frame\n",
                        static_cast<long long>(size), plain / pattern);
        }
    }
    zynsdk::virt::RemoveAllCameras();
    return 0;
}
