// ConvertImage of an 8-bit Bayer RG frame into 24-bit colour with channel
// gains, against OpenCV's Bayer-to-BGR conversion followed by a per-channel
// gain lookup of the same frame, on one core, in the same run.
//
// Both sides do the same work: a bilinear demosaic (the driver's Bayer
// quality 1, OpenCV's default Bayer conversion) and one table look-up per
// channel. The driver's simple demosaic (quality 0) is timed as well, and
// so are OpenCV's demosaic alone and a memcpy of the output's size (the
// floor: the output has to be written once). Each is timed on the same
// frames every time (cached) and going round fresh frames, twice the
// last-level cache in all, as a camera delivers them: there the memcpy is
// a real memory floor.
//
// Then, on the processors the process was started with (give it 8, e.g.
// taskset -c 0-7), the SDK's converter with 8 threads against the same
// converter with one and against a memcpy split over 8 threads.
//
// Usage: convert_bench [repetitions]   (default 15 per measurement)
// Prints per frame size: the median milliseconds per frame of each, the
// ratio OpenCV with lookup / driver (above 1: the driver is faster), the
// ratio driver / memcpy, and the mean absolute difference between the
// driver's and OpenCV's images away from the border.
#include <sched.h>
#include <time.h>
#include <unistd.h>
#include <zynsdk/PvSDK.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <random>
#include <string>
#include <thread>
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

// Keeps the process on the lowest-numbered processor it was started with
// (taskset -c picks it); gives the processors it was started with.
cpu_set_t PinToOneCore() {
    cpu_set_t started;
    CPU_ZERO(&started);
    if (sched_getaffinity(0, sizeof(started), &started) != 0) {
        std::perror("sched_getaffinity");
        return started;
    }
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (!CPU_ISSET(cpu, &started)) continue;
        cpu_set_t set;
        CPU_ZERO(&set);
        CPU_SET(cpu, &set);
        if (sched_setaffinity(0, sizeof(set), &set) != 0) std::perror("sched_setaffinity");
        break;
    }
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

// The last-level cache's size in bytes: the kernel's account in /sys first
// (a virtual machine's processor can report another size to sysconf), then
// sysconf, then 32 MiB.
size_t LastLevelCacheBytes() {
    size_t best = 0;
    int bestLevel = 0;
    for (int index = 0; index < 16; ++index) {
        const std::string dir =
            "/sys/devices/system/cpu/cpu0/cache/index" + std::to_string(index) + "/";
        std::ifstream levelFile(dir + "level"), sizeFile(dir + "size"), typeFile(dir + "type");
        int level = 0;
        std::string size, type;
        if (!(levelFile >> level) || !(sizeFile >> size) || !(typeFile >> type)) continue;
        if (type == "Instruction" || level < bestLevel || size.empty()) continue;
        size_t bytes = std::strtoull(size.c_str(), nullptr, 10);
        const char unit = size.back();
        if (unit == 'K') bytes <<= 10;
        if (unit == 'M') bytes <<= 20;
        if (level > bestLevel || bytes > best) best = bytes;
        bestLevel = level;
    }
    if (best != 0) return best;
    const long reported = sysconf(_SC_LEVEL3_CACHE_SIZE);
    return reported > 0 ? static_cast<size_t>(reported) : size_t{32} << 20;
}

// Frames to go round so that each one has left the cache before it comes
// back, as a camera's fresh frames have: at least twice the cache in all,
// and at least three.
size_t RingFrames(size_t bytesPerFrame, size_t cacheBytes) {
    return std::max<size_t>(3, (2 * cacheBytes + bytesPerFrame - 1) / bytesPerFrame);
}

// Buffers of one size taken in turn.
class Ring {
  public:
    Ring(size_t frames, size_t bytes, uint8_t fill)
        : frames_(frames, std::vector<uint8_t>(bytes, fill)) {}
    Ring(size_t frames, const std::vector<uint8_t>& contents) : frames_(frames, contents) {}
    uint8_t* Frame(size_t i) { return frames_[i % frames_.size()].data(); }
    size_t Bytes() const { return frames_.front().size(); }

  private:
    std::vector<std::vector<uint8_t>> frames_;
};

struct Result {
    double driverMs;
    double driverSimpleMs;
    double openCvMs;
    double cvtColorMs;
    double memcpyMs;
    double meanAbsDifference;
};

// Every measurement goes round `frames` input and output frames (1: the
// same ones each time, which then stay in the cache if they fit).
Result Measure(CZYNGEV& device, uint32_t width, uint32_t height, size_t frames, int repetitions) {
    Ring mosaic(frames, MakeMosaic(width, height));
    Ring output(frames, size_t{width} * height * 3, 0);
    Ring copy(frames, output.Bytes(), 1);
    CZYNSPECDEVICE& host = device;
    size_t turn = 0;

    auto convert = [&](int quality, size_t i) {
        FrameInfo source{
            1, static_cast<uint32_t>(mosaic.Bytes()), width, height, 8, mosaic.Frame(i)};
        FrameInfo destination{0, static_cast<uint32_t>(output.Bytes()), 0, 0, 24, output.Frame(i)};
        const int32_t code = host.ConvertImage(&source, &destination, quality);
        if (code != 0) {
            std::fprintf(stderr, "ConvertImage failed with %d\n", static_cast<int>(code));
            std::exit(1);
        }
    };

    // OpenCV: Bayer RG (OpenCV names the pattern by its second row: BG) to
    // BGR, then the gains through a 3-channel table. Its intermediate image
    // is one buffer, as a program would keep it.
    const int rows = static_cast<int>(height), columns = static_cast<int>(width);
    auto bayer = [&](size_t i) { return cv::Mat(rows, columns, CV_8UC1, mosaic.Frame(i)); };
    auto balanced = [&](size_t i) { return cv::Mat(rows, columns, CV_8UC3, output.Frame(i)); };
    cv::Mat bgr(rows, columns, CV_8UC3);
    cv::Mat lut(1, 256, CV_8UC3);
    for (int i = 0; i < 256; ++i) {
        lut.at<cv::Vec3b>(0, i) =
            cv::Vec3b(GainEntry(i, kGainB), GainEntry(i, kGainG), GainEntry(i, kGainR));
    }
    auto openCv = [&](size_t i) {
        cv::cvtColor(bayer(i), bgr, cv::COLOR_BayerBG2BGR);
        cv::Mat out = balanced(i);
        cv::LUT(bgr, lut, out);
    };

    Result result{};
    result.driverSimpleMs = MedianMs(repetitions, [&] { convert(0, turn++); });
    result.driverMs = MedianMs(repetitions, [&] { convert(1, turn++); });
    result.openCvMs = MedianMs(repetitions, [&] { openCv(turn++); });
    result.cvtColorMs = MedianMs(repetitions, [&] {
        const size_t i = turn++;
        cv::Mat out = balanced(i);
        cv::cvtColor(bayer(i), out, cv::COLOR_BayerBG2BGR);
    });
    result.memcpyMs = MedianMs(repetitions, [&] {
        const size_t i = turn++;
        std::memcpy(output.Frame(i), copy.Frame(i), output.Bytes());
        // Keeps the copy from being optimised away.
        asm volatile("" : : "r"(output.Frame(i)) : "memory");
    });

    // Same quality: compare the bilinear images away from the border, where
    // the two treat the edge differently.
    convert(1, 0);
    const std::vector<uint8_t> ours(output.Frame(0), output.Frame(0) + output.Bytes());
    openCv(0);
    const uint8_t* theirs = output.Frame(0);
    uint64_t difference = 0, samples = 0;
    for (uint32_t y = 2; y + 2 < height; ++y) {
        const size_t row = size_t{y} * width * 3;
        for (uint32_t i = 6; i + 6 < width * 3; ++i) {
            difference +=
                static_cast<uint64_t>(std::abs(int{ours[row + i]} - int{theirs[row + i]}));
            ++samples;
        }
    }
    result.meanAbsDifference = samples != 0 ? static_cast<double>(difference) / samples : 0.0;
    return result;
}
// The SDK's converter with `threads` threads, bilinear with the same gains,
// going round `frames` input and output frames.
double ThreadedMs(uint32_t width, uint32_t height, int32_t threads, size_t frames,
                  int repetitions) {
    Ring mosaic(frames, MakeMosaic(width, height));
    Ring output(frames, size_t{width} * height * 3, 0);
    PvFilterRGB filter;
    filter.SetGainR(kGainR);
    filter.SetGainG(kGainG);
    filter.SetGainB(kGainB);
    PvBufferConverter converter(threads);
    converter.SetBayerFilter(PvBayerFilter3X3);
    converter.SetRGBFilter(&filter);
    size_t turn = 0;
    return MedianMs(
        repetitions,
        [&] {
            const size_t i = turn++;
            PvBuffer source, destination;
            source.Attach(mosaic.Frame(i), width, height, PvPixelTypes::BayerRG8);
            destination.Attach(output.Frame(i), width, height, PvPixelTypes::RGB24);
            if (converter.Convert(&source, &destination, false).IsFailure()) {
                std::fprintf(stderr, "Convert failed\n");
                std::exit(1);
            }
        },
        WallMs);
}

// A memcpy split into `threads` parts, the caller doing one: the threaded
// converter's floor. The helpers wait between copies.
class SplitCopy {
  public:
    explicit SplitCopy(unsigned threads) : parts_(threads) {
        for (unsigned part = 1; part < threads; ++part) {
            helpers_.emplace_back([this, part] {
                uint64_t seen = 0;
                for (;;) {
                    {
                        std::unique_lock<std::mutex> lock(mutex_);
                        wake_.wait(lock, [&] { return stop_ || round_ != seen; });
                        if (stop_) return;
                        seen = round_;
                    }
                    CopyPart(part);
                    std::lock_guard<std::mutex> lock(mutex_);
                    if (--pending_ == 0) done_.notify_one();
                }
            });
        }
    }
    ~SplitCopy() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        for (std::thread& helper : helpers_) helper.join();
    }
    SplitCopy(const SplitCopy&) = delete;
    SplitCopy& operator=(const SplitCopy&) = delete;

    void Copy(uint8_t* to, const uint8_t* from, size_t bytes) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            to_ = to;
            from_ = from;
            bytes_ = bytes;
            pending_ = parts_ - 1;
            ++round_;
        }
        wake_.notify_all();
        CopyPart(0);
        std::unique_lock<std::mutex> lock(mutex_);
        done_.wait(lock, [&] { return pending_ == 0; });
    }

  private:
    void CopyPart(unsigned part) {
        const size_t share = (bytes_ / parts_ + 63) & ~size_t{63};
        const size_t begin = std::min(bytes_, share * part);
        const size_t end = std::min(bytes_, begin + share);
        std::memcpy(to_ + begin, from_ + begin, end - begin);
    }

    const unsigned parts_;
    std::mutex mutex_;
    std::condition_variable wake_, done_;
    uint64_t round_ = 0;
    unsigned pending_ = 0;
    bool stop_ = false;
    uint8_t* to_ = nullptr;
    const uint8_t* from_ = nullptr;
    size_t bytes_ = 0;
    std::vector<std::thread> helpers_;
};

double SplitCopyMs(size_t bytes, unsigned threads, size_t frames, int repetitions) {
    Ring to(frames, bytes, 0), from(frames, bytes, 1);
    SplitCopy copy(threads);
    size_t turn = 0;
    return MedianMs(
        repetitions,
        [&] {
            const size_t i = turn++;
            copy.Copy(to.Frame(i), from.Frame(i), bytes);
            asm volatile("" : : "r"(to.Frame(i)) : "memory");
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
    const size_t cache = LastLevelCacheBytes();
    const uint32_t sizes[][2] = {{1920, 1200}, {4096, 3000}};
    // Per size: the same frames each time, then fresh ones.
    auto ringOf = [&](const uint32_t* size) {
        return RingFrames(size_t{size[0]} * size[1] * 4, cache);  // 1 byte in, 3 out
    };

    std::printf("ConvertImage (Bayer RG 8 -> 24-bit colour, gains %.2f/%.2f/%.2f) vs OpenCV %s\n",
                kGainR, kGainG, kGainB, CV_VERSION);
    std::printf("one core (processor %d), median CPU ms per frame (this thread's CPU time)\n",
                sched_getcpu());
    std::printf(
        "cached: the same input and output each time; fresh: a ring of frames %.0f MiB\n"
        "or more in all, twice the last-level cache (%.0f MiB), as a camera's frames\n",
        2.0 * static_cast<double>(cache) / (1 << 20), static_cast<double>(cache) / (1 << 20));
    std::printf("%-10s %-9s %7s %7s %10s %9s %7s %7s %9s %8s\n", "frame", "frames", "driver",
                "simple", "cv+lookup", "cvtColor", "memcpy", "cv/drv", "drv/copy", "mean |d|");
    for (const auto& size : sizes) {
        for (const size_t frames : {size_t{1}, ringOf(size)}) {
            const Result r = Measure(*device, size[0], size[1], frames, repetitions);
            char frame[32], kind[32];
            std::snprintf(frame, sizeof(frame), "%ux%u", size[0], size[1]);
            std::snprintf(kind, sizeof(kind), frames == 1 ? "cached" : "fresh %zu", frames);
            std::printf("%-10s %-9s %7.2f %7.2f %10.2f %9.2f %7.2f %7.2f %9.2f %8.3f\n", frame,
                        kind, r.driverMs, r.driverSimpleMs, r.openCvMs, r.cvtColorMs, r.memcpyMs,
                        r.openCvMs / r.driverMs, r.driverMs / r.memcpyMs, r.meanAbsDifference);
        }
    }
    std::printf(
        "cv/drv = OpenCV with lookup / driver (bilinear; above 1 the driver is faster);\n"
        "drv/copy = driver / memcpy of the output (the floor: the output is written once)\n\n");

    if (sched_setaffinity(0, sizeof(started), &started) != 0) std::perror("sched_setaffinity");
    std::printf(
        "SDK converter, bilinear, on the %d processors the run started with (wall ms);\n"
        "copy x8 = memcpy of the output in 8 parts on 8 threads\n",
        CPU_COUNT(&started));
    if (CPU_COUNT(&started) < 8) {
        std::printf(
            "(fewer than 8 processors: start it with e.g. taskset -c 0-7 for a speed-up "
            "that means anything)\n");
    }
    std::printf("%-10s %-9s %9s %9s %9s %8s %9s\n", "frame", "frames", "1 thread", "8 threads",
                "speed-up", "copy x8", "drv/copy");
    for (const auto& size : sizes) {
        for (const size_t frames : {size_t{1}, ringOf(size)}) {
            const double one = ThreadedMs(size[0], size[1], 1, frames, repetitions);
            const double eight = ThreadedMs(size[0], size[1], 8, frames, repetitions);
            const double copy = SplitCopyMs(size_t{size[0]} * size[1] * 3, 8, frames, repetitions);
            char frame[32], kind[32];
            std::snprintf(frame, sizeof(frame), "%ux%u", size[0], size[1]);
            std::snprintf(kind, sizeof(kind), frames == 1 ? "cached" : "fresh %zu", frames);
            std::printf("%-10s %-9s %9.2f %9.2f %9.2f %8.2f %9.2f\n", frame, kind, one, eight,
                        one / eight, copy, eight / copy);
        }
    }
    return 0;
}
