// ConvertImage of an 8-bit Bayer RG frame into 24-bit colour with channel
// gains, against OpenCV's Bayer-to-BGR conversion followed by a per-channel
// gain lookup of the same frame, on one core, in the same run.
//
// Both sides do the same work: a bilinear demosaic (the driver's Bayer
// quality 1, OpenCV's default Bayer conversion) and one table look-up per
// channel. The driver's simple demosaic (quality 0) is timed as well, and
// so are OpenCV's demosaic alone and a memcpy of the output's size (the
// floor: the output has to be written once).
//
// Then, on the processors the process was started with, the SDK's
// converter with 8 threads against the same converter with one.
//
// Usage: convert_bench [repetitions]   (default 15 per measurement)
// Prints per frame size: the median milliseconds per frame of each, the
// ratio OpenCV with lookup / driver (above 1: the driver is faster), the
// ratio driver / memcpy, and the mean absolute difference between the
// driver's and OpenCV's images away from the border.
#include <sched.h>
#include <time.h>
#include <zynsdk/PvSDK.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <random>
#include <vector>

#include "CZYNGEV.h"

namespace {

constexpr double kGainR = 1.37;
constexpr double kGainG = 1.00;
constexpr double kGainB = 1.82;

// The CPU time this thread has used, in milliseconds. On a shared machine
// it leaves out the time other processes hold the core.
double ThreadCpuMs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) * 1e-6;
}

double WallMs() {
    return std::chrono::duration<double, std::milli>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Runs the function `repetitions` times (after one warm-up run) and gives the
// median time of one run in milliseconds, by the clock given.
template <typename Function>
double MedianMs(int repetitions, Function&& run, double (*clock)() = ThreadCpuMs) {
    run();
    std::vector<double> times;
    for (int i = 0; i < repetitions; ++i) {
        const double start = clock();
        run();
        times.push_back(clock() - start);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// Keeps the process on the core it runs on now; gives the processors it was
// started with.
cpu_set_t PinToOneCore() {
    cpu_set_t started;
    CPU_ZERO(&started);
    if (sched_getaffinity(0, sizeof(started), &started) != 0) std::perror("sched_getaffinity");
    const int cpu = sched_getcpu();
    if (cpu < 0) return started;
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    if (sched_setaffinity(0, sizeof(set), &set) != 0) std::perror("sched_setaffinity");
    return started;
}

// A device that is never connected: ConvertImage needs no camera. It is set
// up as a colour camera (model 212) with a Bayer RG sensor.
std::unique_ptr<CZYNGEV> MakeDevice() {
    CameraOpenInfo info;
    std::memset(&info, 0, sizeof(info));
    std::strcpy(info.Bytes + CameraOpenInfo::kCameraMacOffset, "00:11:1c:fe:fe:fe");
    std::strcpy(info.Bytes + CameraOpenInfo::kCameraIpOffset, "10.254.254.254");
    CameraOpenParam param;
    std::memset(&param, 0, sizeof(param));
    param.Words[kOpenParamPacketSizeWord] = 1440;
    int status = 0;
    auto device = std::make_unique<CZYNGEV>(0, 0, info, param, &status);
    device->HeadLink().SetCameraType(212);
    device->Format().BayerRGBMode() = 2;
    device->Colour().GainR() = kGainR;
    device->Colour().GainG() = kGainG;
    device->Colour().GainB() = kGainB;
    device->Colour().ApplyColorFilter();
    return device;
}

// A sensor-like mosaic: smooth gradients with noise, so neither side can
// profit from flat areas.
std::vector<uint8_t> MakeMosaic(uint32_t width, uint32_t height) {
    std::vector<uint8_t> data(size_t{width} * height);
    std::mt19937 random(12345);
    std::uniform_int_distribution<int> noise(-12, 12);
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            const int base = static_cast<int>((x * 255u) / width + (y * 97u) / height) / 2 + 40;
            data[size_t{y} * width + x] =
                static_cast<uint8_t>(std::clamp(base + noise(random), 0, 255));
        }
    }
    return data;
}

uint8_t GainEntry(int value, double gain) {
    return static_cast<uint8_t>(std::min(255.0, std::floor(value * gain + 1e-9)));
}

struct Result {
    double driverMs;
    double driverSimpleMs;
    double openCvMs;
    double cvtColorMs;
    double memcpyMs;
    double meanAbsDifference;
};

Result Measure(CZYNGEV& device, uint32_t width, uint32_t height, int repetitions) {
    std::vector<uint8_t> mosaic = MakeMosaic(width, height);
    std::vector<uint8_t> output(size_t{width} * height * 3);
    CZYNSPECDEVICE& host = device;

    auto convert = [&](int quality) {
        FrameInfo source{1, static_cast<uint32_t>(mosaic.size()), width, height, 8, mosaic.data()};
        FrameInfo destination{0, static_cast<uint32_t>(output.size()), 0, 0, 24, output.data()};
        const int32_t code = host.ConvertImage(&source, &destination, quality);
        if (code != 0) {
            std::fprintf(stderr, "ConvertImage failed with %d\n", static_cast<int>(code));
            std::exit(1);
        }
    };

    // OpenCV: Bayer RG (OpenCV names the pattern by its second row: BG) to
    // BGR, then the gains through a 3-channel table.
    const cv::Mat bayer(static_cast<int>(height), static_cast<int>(width), CV_8UC1, mosaic.data());
    cv::Mat bgr(static_cast<int>(height), static_cast<int>(width), CV_8UC3);
    cv::Mat balanced(static_cast<int>(height), static_cast<int>(width), CV_8UC3);
    cv::Mat lut(1, 256, CV_8UC3);
    for (int i = 0; i < 256; ++i) {
        lut.at<cv::Vec3b>(0, i) =
            cv::Vec3b(GainEntry(i, kGainB), GainEntry(i, kGainG), GainEntry(i, kGainR));
    }
    auto openCv = [&] {
        cv::cvtColor(bayer, bgr, cv::COLOR_BayerBG2BGR);
        cv::LUT(bgr, lut, balanced);
    };
    std::vector<uint8_t> copy(output.size(), 1);

    Result result{};
    result.driverSimpleMs = MedianMs(repetitions, [&] { convert(0); });
    result.driverMs = MedianMs(repetitions, [&] { convert(1); });
    result.openCvMs = MedianMs(repetitions, openCv);
    result.cvtColorMs =
        MedianMs(repetitions, [&] { cv::cvtColor(bayer, bgr, cv::COLOR_BayerBG2BGR); });
    result.memcpyMs = MedianMs(repetitions, [&] {
        std::memcpy(output.data(), copy.data(), copy.size());
        // Keeps the copy from being optimised away.
        asm volatile("" : : "r"(output.data()) : "memory");
    });

    // Same quality: compare the bilinear images away from the border, where
    // the two treat the edge differently.
    convert(1);
    openCv();
    uint64_t difference = 0, samples = 0;
    for (uint32_t y = 2; y + 2 < height; ++y) {
        const uint8_t* ours = output.data() + size_t{y} * width * 3;
        const uint8_t* theirs = balanced.ptr<uint8_t>(static_cast<int>(y));
        for (uint32_t i = 6; i + 6 < width * 3; ++i) {
            difference += static_cast<uint64_t>(std::abs(int{ours[i]} - int{theirs[i]}));
            ++samples;
        }
    }
    result.meanAbsDifference = samples != 0 ? static_cast<double>(difference) / samples : 0.0;
    return result;
}

// The SDK's converter with `threads` threads, bilinear with the same gains.
double ThreadedMs(uint32_t width, uint32_t height, int32_t threads, int repetitions) {
    std::vector<uint8_t> mosaic = MakeMosaic(width, height);
    PvFilterRGB filter;
    filter.SetGainR(kGainR);
    filter.SetGainG(kGainG);
    filter.SetGainB(kGainB);
    PvBufferConverter converter(threads);
    converter.SetBayerFilter(PvBayerFilter3X3);
    converter.SetRGBFilter(&filter);
    PvBuffer source, destination;
    source.Attach(mosaic.data(), width, height, PvPixelTypes::BayerRG8);
    destination.Alloc(width, height, PvPixelTypes::RGB24);
    return MedianMs(
        repetitions,
        [&] {
            if (converter.Convert(&source, &destination, true).IsFailure()) {
                std::fprintf(stderr, "Convert failed\n");
                std::exit(1);
            }
        },
        WallMs);
}

}  // namespace

int main(int argc, char** argv) {
    const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
#if !defined(__OPTIMIZE__)
    std::printf("warning: built without optimisation; configure with -DCMAKE_BUILD_TYPE=Release\n");
#endif
    const cpu_set_t started = PinToOneCore();
    cv::setNumThreads(0);  // OpenCV sequential: one core for both sides
    auto device = MakeDevice();

    std::printf("ConvertImage (Bayer RG 8 -> 24-bit colour, gains %.2f/%.2f/%.2f) vs OpenCV %s\n",
                kGainR, kGainG, kGainB, CV_VERSION);
    std::printf("one core, median CPU ms per frame (this thread's CPU time)\n");
    std::printf("%-10s %8s %8s %10s %9s %8s %9s %9s %8s\n", "frame", "driver", "simple",
                "cv+lookup", "cvtColor", "memcpy", "cv/drv", "drv/copy", "mean |d|");
    const uint32_t sizes[][2] = {{1920, 1200}, {4096, 3000}};
    for (const auto& size : sizes) {
        const Result r = Measure(*device, size[0], size[1], repetitions);
        char frame[32];
        std::snprintf(frame, sizeof(frame), "%ux%u", size[0], size[1]);
        std::printf("%-10s %8.2f %8.2f %10.2f %9.2f %8.2f %9.2f %9.2f %8.3f\n", frame, r.driverMs,
                    r.driverSimpleMs, r.openCvMs, r.cvtColorMs, r.memcpyMs, r.openCvMs / r.driverMs,
                    r.driverMs / r.memcpyMs, r.meanAbsDifference);
    }
    std::printf(
        "cv/drv = OpenCV with lookup / driver (bilinear; above 1 the driver is faster);\n"
        "drv/copy = driver / memcpy of the output\n\n");

    if (sched_setaffinity(0, sizeof(started), &started) != 0) std::perror("sched_setaffinity");
    std::printf("SDK converter, bilinear, on the %d processors the run started with (wall ms)\n",
                CPU_COUNT(&started));
    std::printf("%-10s %10s %10s %9s\n", "frame", "1 thread", "8 threads", "speed-up");
    for (const auto& size : sizes) {
        const double one = ThreadedMs(size[0], size[1], 1, repetitions);
        const double eight = ThreadedMs(size[0], size[1], 8, repetitions);
        char frame[32];
        std::snprintf(frame, sizeof(frame), "%ux%u", size[0], size[1]);
        std::printf("%-10s %10.2f %10.2f %9.2f\n", frame, one, eight, one / eight);
    }
    return 0;
}
