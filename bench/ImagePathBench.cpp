// Benchmarks of the image path on a virtual camera:
//
//  - grab overhead: frames per second delivered through the driver's grab
//    thread to a host callback, against a bare loop that retrieves and
//    releases the same camera's frames from a pipeline of its own; the ratio
//    of the time per frame (driver / bare) is printed.
//  - capture copy: the copy of a frame into the target of a CaptureFrame
//    request (the grab thread's serving of it, with the host side's event
//    wait), against memcpy of the same size; the ratio of the rates is
//    printed.
//
// Usage: zyn_bench [--frames N] [Google Benchmark options]
#include <benchmark/benchmark.h>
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

namespace {

using Clock = std::chrono::steady_clock;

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
double BareLoopSecondsPerFrame(const zynsdk::virt::CameraConfig& config, int frames) {
    PvDevice device;
    PvStream stream;
    PvPipeline pipeline(&stream);
    if (!device.Connect(PvString(config.mac)).IsOK()) return -1.0;
    device.NegotiatePacketSize(0, 1440);
    if (PvGenInteger* packet = device.GetGenParameters()->GetInteger("GevSCPSPacketSize"))
        packet->SetValue(8192);
    if (!stream.Open(PvString(config.ip)).IsOK()) return -1.0;
    device.SetStreamDestination(stream.GetLocalIPAddress(), stream.GetLocalPort(), 0);
    pipeline.SetBufferSize(config.width * config.height);
    pipeline.SetBufferCount(16);
    pipeline.Start();
    device.GetGenParameters()->GetCommand("AcquisitionStart")->Execute();
    Clock::time_point first;
    int taken = 0;
    while (taken <= frames) {
        PvBuffer* buffer = nullptr;
        if (!pipeline.RetrieveNextBuffer(&buffer, 1000).IsOK()) return -1.0;
        if (taken == 0) first = Clock::now();
        ++taken;
        pipeline.ReleaseBuffer(buffer);
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - first).count();
    device.GetGenParameters()->GetCommand("AcquisitionStop")->Execute();
    pipeline.Stop();
    stream.Close();
    device.Disconnect();
    return seconds / frames;
}

struct Delivered {
    std::atomic<int> count{0};
    Clock::time_point first;
    Clock::time_point last;
    static void ZYN_CALL Callback(uint32_t, FrameInfo, void* context) {
        auto* self = static_cast<Delivered*>(context);
        const Clock::time_point now = Clock::now();
        const int n = self->count.load(std::memory_order_relaxed);
        if (n == 0) self->first = now;
        self->last = now;
        self->count.store(n + 1, std::memory_order_release);
    }
};

// Seconds per frame over `frames` frames after the first, delivered by the
// driver's grab thread to a host callback.
double DriverSecondsPerFrame(const zynsdk::virt::CameraConfig& config, int frames) {
    CZYNSPECDEVICE* device = ZYN_Load(0, 0, OpenInfo(config), OpenParam());
    if (device == nullptr) return -1.0;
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
    if (count <= frames) return -1.0;
    return std::chrono::duration<double>(delivered.last - delivered.first).count() / (count - 1);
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
        device.m_nCaptureTargetSize.store(size, std::memory_order_relaxed);
        device.m_pCaptureTarget.store(target.data(), std::memory_order_relaxed);
        device.m_bCaptureRequest.store(1, std::memory_order_release);
        if (device.ClaimCaptureRequest()) device.CompleteCaptureRequest(source, frame);
        zyn::platform::WaitForEvent(device.m_hCaptureSingleFrameEvent, 0);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(size));
}

constexpr int64_t kSmallFrame = kWidth * kHeight;  // 640 x 480 Mono8
constexpr int64_t kLargeFrame = 1920 * 1080 * 3;   // 1920 x 1080 RGB8Packed
BENCHMARK(BM_Memcpy)->Arg(kSmallFrame)->Arg(kLargeFrame);
BENCHMARK(BM_CaptureCopy)->Arg(kSmallFrame)->Arg(kLargeFrame);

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
    double bestBare = 1e9;
    double bestDriver = 1e9;
    for (int round = 0; round < 3; ++round) {
        const double bare = BareLoopSecondsPerFrame(grabCamera, frames);
        const double driver = DriverSecondsPerFrame(grabCamera, frames);
        if (bare <= 0 || driver <= 0) {
            std::fprintf(stderr, "a grab run failed (bare %g, driver %g)\n", bare, driver);
            return 1;
        }
        bestBare = std::min(bestBare, bare);
        bestDriver = std::min(bestDriver, driver);
    }
    std::printf("grab, %u x %u Mono8, %d frames, best of 3:\n", kWidth, kHeight, frames);
    std::printf("  bare retrieve/release loop: %8.1f us/frame (%7.1f frames/s)\n", bestBare * 1e6,
                1.0 / bestBare);
    std::printf("  driver grab thread:         %8.1f us/frame (%7.1f frames/s)\n", bestDriver * 1e6,
                1.0 / bestDriver);
    std::printf("  overhead ratio (driver / bare): %.3f\n\n", bestDriver / bestBare);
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
    }
    zynsdk::virt::RemoveAllCameras();
    return 0;
}
