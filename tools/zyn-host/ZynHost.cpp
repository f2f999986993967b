// zyn-host: a minimal image-acquisition host. It loads the ZYN_GEV plug-in
// with dlopen (LoadLibrary on Windows), creates a device on a virtual camera
// with ZYN_Load, streams frames to its callback while printing the frame
// rate, captures one frame with CaptureFrame, prints the stream statistics
// and unloads.
#include <zynsdk/VirtualIPEngine.h>

#if defined(_WIN32)
#include <io.h>
#include <windows.h>
#else
#include <dlfcn.h>
#include <unistd.h>
#endif

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "CZYNSPECDEVICE.h"

namespace {

using Clock = std::chrono::steady_clock;
using LoadFunction = CZYNSPECDEVICE* (*)(int, int, CameraOpenInfo, CameraOpenParam);
using UnloadFunction = void (*)(CZYNSPECDEVICE*);

struct Options {
    int frames = 300;
    std::string plugin;
    bool debug = false;
    std::string mac = "00:11:1c:00:00:01";
    std::string ip = "169.254.10.1";
    uint32_t width = 640;
    uint32_t height = 480;
    std::string pixelFormat = "Mono8";
    double fps = 100.0;
    int packetSize = 1440;
};

void PrintUsage(const char* program) {
    std::printf(
        "Usage: %s [options]\n"
        "Streams from a virtual camera through the ZYN_GEV plug-in.\n\n"
        "  --frames N          frames to receive before stopping (default 300)\n"
        "  --plugin PATH       the plug-in to load (default: the plug-in of this build,\n"
        "                      else the one next to this program)\n"
        "  --debug             print the driver's debug channel (standard error)\n"
        "  --mac TEXT          camera MAC address (default 00:11:1c:00:00:01)\n"
        "  --ip TEXT           camera IP address (default 169.254.10.1)\n"
        "  --width N, --height N, --pixel-format NAME, --fps RATE\n"
        "                      image of the virtual camera (default 640 x 480 Mono8, 100/s)\n"
        "  --packet-size N     stream packet size (default 1440)\n"
        "  --help              this text\n",
        program);
}

bool ParseOptions(int argc, char** argv, Options& options, bool& help) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&](const char* name) -> const char* {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "%s needs a value\n", name);
                return nullptr;
            }
            return argv[++i];
        };
        auto number = [&](const char* name, double low, double high, double& out) {
            const char* text = value(name);
            if (text == nullptr) return false;
            char* end = nullptr;
            out = std::strtod(text, &end);
            if (end == text || *end != '\0' || out < low || out > high) {
                std::fprintf(stderr, "bad value for %s: %s\n", name, text);
                return false;
            }
            return true;
        };
        double n = 0;
        if (arg == "--help" || arg == "-h") {
            help = true;
        } else if (arg == "--debug") {
            options.debug = true;
        } else if (arg == "--frames") {
            if (!number("--frames", 1, 1e9, n)) return false;
            options.frames = static_cast<int>(n);
        } else if (arg == "--plugin") {
            const char* text = value("--plugin");
            if (text == nullptr) return false;
            options.plugin = text;
        } else if (arg == "--mac") {
            const char* text = value("--mac");
            if (text == nullptr) return false;
            options.mac = text;
        } else if (arg == "--ip") {
            const char* text = value("--ip");
            if (text == nullptr) return false;
            options.ip = text;
        } else if (arg == "--width") {
            if (!number("--width", 8, 16384, n)) return false;
            options.width = static_cast<uint32_t>(n);
        } else if (arg == "--height") {
            if (!number("--height", 1, 16384, n)) return false;
            options.height = static_cast<uint32_t>(n);
        } else if (arg == "--pixel-format") {
            const char* text = value("--pixel-format");
            if (text == nullptr) return false;
            options.pixelFormat = text;
        } else if (arg == "--fps") {
            if (!number("--fps", 0, 10000, n)) return false;
            options.fps = n;
        } else if (arg == "--packet-size") {
            if (!number("--packet-size", 0, 65535, n)) return false;
            options.packetSize = static_cast<int>(n);
        } else {
            std::fprintf(stderr, "unknown option: %s (see --help)\n", arg.c_str());
            return false;
        }
    }
    return true;
}

// ---- the few operating-system calls of a host ----
#if defined(_WIN32)
constexpr const char* kPluginFileName = "ZYN_GEV.dll";

void* OpenLibrary(const std::string& path, std::string& error) {
    HMODULE module = LoadLibraryA(path.c_str());
    if (module == nullptr) error = "error " + std::to_string(GetLastError());
    return reinterpret_cast<void*>(module);
}
void* FindSymbol(void* library, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}
void CloseLibrary(void* library) { FreeLibrary(static_cast<HMODULE>(library)); }
std::string ExecutablePath() {
    char path[MAX_PATH] = {};
    const DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
    return std::string(path, n < MAX_PATH ? n : 0);
}
bool StdoutIsTerminal() { return _isatty(_fileno(stdout)) != 0; }
void SetDebugOutputToStandardError() { _putenv_s("ZYN_DEBUG_OUTPUT", "-"); }
#else
constexpr const char* kPluginFileName = "ZYN_GEV.so";

void* OpenLibrary(const std::string& path, std::string& error) {
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        const char* text = dlerror();
        error = text != nullptr ? text : "?";
    }
    return library;
}
void* FindSymbol(void* library, const char* name) { return dlsym(library, name); }
void CloseLibrary(void* library) { dlclose(library); }
std::string ExecutablePath() {
    std::vector<char> path(4096);
    const ssize_t n = readlink("/proc/self/exe", path.data(), path.size() - 1);
    return n > 0 ? std::string(path.data(), static_cast<size_t>(n)) : std::string();
}
bool StdoutIsTerminal() { return isatty(STDOUT_FILENO) != 0; }
void SetDebugOutputToStandardError() { setenv("ZYN_DEBUG_OUTPUT", "-", 1); }
#endif

std::string ExecutableDirectory() {
    const std::string path = ExecutablePath();
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

std::vector<std::string> PluginCandidates(const Options& options) {
    if (!options.plugin.empty()) return {options.plugin};
    return {ZYN_BUILT_PLUGIN, ExecutableDirectory() + "/" + kPluginFileName};
}

void PutText(CameraOpenInfo& info, size_t offset, const std::string& text) {
    std::strncpy(info.Bytes + offset, text.c_str(), CameraOpenInfo::kFieldSize - 1);
}

// Receives the frames on the driver's grab thread and prints the rate.
class FrameCounter {
  public:
    explicit FrameCounter(bool liveLine) : liveLine_(liveLine) {}

    static void ZYN_CALL Callback(uint32_t, FrameInfo frame, void* context) {
        static_cast<FrameCounter*>(context)->OnFrame(frame);
    }

    int Count() const { return count_.load(std::memory_order_acquire); }
    void EndLine() {
        std::lock_guard<std::mutex> lock(mutex_);
        if (liveLine_ && printed_) std::printf("\n");
        std::fflush(stdout);
    }

  private:
    void OnFrame(const FrameInfo& frame) {
        const int count = count_.fetch_add(1, std::memory_order_acq_rel) + 1;
        const Clock::time_point now = Clock::now();
        std::lock_guard<std::mutex> lock(mutex_);
        if (count == 1) {
            windowStart_ = now;
            windowFrames_ = 0;
        }
        ++windowFrames_;
        const double elapsed = std::chrono::duration<double>(now - windowStart_).count();
        if (elapsed >= (liveLine_ ? 0.25 : 1.0)) {
            const double fps = (windowFrames_ - 1) / elapsed;
            std::printf(liveLine_ ? "\rframes %6d  block %5u  %ux%u  %6.1f frames/s "
                                  : "frames %6d  block %5u  %ux%u  %6.1f frames/s\n",
                        count, frame.BlockId, frame.Width, frame.Height, fps);
            std::fflush(stdout);
            printed_ = true;
            windowStart_ = now;
            windowFrames_ = 1;
        }
    }

    const bool liveLine_;
    std::atomic<int> count_{0};
    std::mutex mutex_;
    Clock::time_point windowStart_{};
    int windowFrames_ = 0;
    bool printed_ = false;
};

int Run(const Options& options) {
    // The plug-in writes its debug channel where this variable says; it
    // reads it at its first text, so it is set before the plug-in loads.
    if (options.debug) SetDebugOutputToStandardError();

    void* library = nullptr;
    std::string loaded;
    std::string errors;
    for (const std::string& candidate : PluginCandidates(options)) {
        std::string error;
        library = OpenLibrary(candidate, error);
        if (library != nullptr) {
            loaded = candidate;
            break;
        }
        errors += "  " + candidate + ": " + error + "\n";
    }
    if (library == nullptr) {
        std::fprintf(stderr, "cannot load the plug-in:\n%s", errors.c_str());
        return 1;
    }
    auto load = reinterpret_cast<LoadFunction>(FindSymbol(library, "ZYN_Load"));
    auto unload = reinterpret_cast<UnloadFunction>(FindSymbol(library, "ZYN_UnLoad"));
    if (load == nullptr || unload == nullptr) {
        std::fprintf(stderr, "%s does not export ZYN_Load and ZYN_UnLoad\n", loaded.c_str());
        CloseLibrary(library);
        return 1;
    }
    std::printf("plug-in: %s\n", loaded.c_str());

    std::shared_ptr<zynsdk::virt::VirtualCamera> camera = zynsdk::virt::FindCamera(options.mac);
    bool ownCamera = false;
    if (camera == nullptr) {
        zynsdk::virt::CameraConfig config;
        config.mac = options.mac;
        config.ip = options.ip;
        config.width = options.width;
        config.height = options.height;
        config.pixelFormat = options.pixelFormat;
        config.frameRate = options.fps;
        camera = zynsdk::virt::AddCamera(config);
        ownCamera = camera != nullptr;
    }
    if (camera == nullptr) {
        std::fprintf(stderr, "cannot create the virtual camera %s / %s\n", options.mac.c_str(),
                     options.ip.c_str());
        CloseLibrary(library);
        return 1;
    }
    const zynsdk::virt::CameraConfig& config = camera->Config();
    std::printf("camera: %s at %s, %ux%u %s, %.1f frames/s\n", config.mac.c_str(),
                config.ip.c_str(), config.width, config.height, config.pixelFormat.c_str(),
                config.frameRate);

    CameraOpenInfo info;
    std::memset(&info, 0, sizeof(info));
    PutText(info, CameraOpenInfo::kCameraIpOffset, config.ip);
    PutText(info, CameraOpenInfo::kCameraMacOffset, config.mac);
    PutText(info, CameraOpenInfo::kAdapterMacOffset, "00:00:00:00:00:00");
    PutText(info, CameraOpenInfo::kAdapterIpOffset, "0.0.0.0");
    CameraOpenParam param;
    std::memset(&param, 0, sizeof(param));
    param.Words[kOpenParamPacketSizeWord] = options.packetSize;

    int exitCode = 0;
    CZYNSPECDEVICE* device = load(options.debug ? 1 : 0, 0, info, param);
    if (device == nullptr) {
        std::fprintf(stderr, "ZYN_Load failed\n");
        exitCode = 1;
    } else {
        std::printf("device: camera type %d\n", device->GetCameraType());
        FrameCounter counter(StdoutIsTerminal());
        device->SetFrameCallback(&FrameCounter::Callback, &counter);
        const int started = device->StartCapture();
        if (started != 0) {
            std::fprintf(stderr, "StartCapture failed: %d\n", started);
            exitCode = 1;
        } else {
            const double fps = config.frameRate > 0 ? config.frameRate : 1000.0;
            const auto limit = std::chrono::duration<double>(options.frames / fps * 2 + 10);
            const Clock::time_point deadline =
                Clock::now() + std::chrono::duration_cast<Clock::duration>(limit);
            while (counter.Count() < options.frames && Clock::now() < deadline) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            counter.EndLine();
            if (counter.Count() < options.frames) {
                std::fprintf(stderr, "only %d of %d frames arrived\n", counter.Count(),
                             options.frames);
                exitCode = 1;
            }
            std::printf("received %d frames\n", counter.Count());

            FrameInfo frame{};
            const int captured = device->CaptureFrame(&frame);
            if (captured != 0 || frame.Data == nullptr) {
                std::fprintf(stderr, "CaptureFrame failed: %d\n", captured);
                exitCode = 1;
            } else {
                uint64_t sum = 0;
                for (uint32_t i = 0; i < frame.Size; ++i) sum += frame.Data[i];
                std::printf(
                    "CaptureFrame: block %u, %ux%u, %u bits per pixel, %u bytes, mean %.1f\n",
                    frame.BlockId, frame.Width, frame.Height, frame.BitsPerPixel, frame.Size,
                    frame.Size ? static_cast<double>(sum) / frame.Size : 0.0);
            }

            StreamStatistics statistics{};
            const int read = device->GetStreamStatistics(&statistics);
            if (read != 0) {
                std::fprintf(stderr, "GetStreamStatistics failed: %d\n", read);
                exitCode = 1;
            } else {
                std::printf(
                    "statistics: images %d, stream rate %.1f frames/s, driver rate %.1f frames/s, "
                    "bad images %d\n",
                    statistics.ImagesCount, statistics.StreamRateA, statistics.FrameRateA,
                    device->GetBadImageCount());
            }
            device->StopCapture();
        }
        device->SetFrameCallback(nullptr, nullptr);
        unload(device);
        counter.EndLine();
    }
    CloseLibrary(library);
    if (ownCamera) zynsdk::virt::RemoveCamera(config.mac);
    std::printf(exitCode == 0 ? "done\n" : "failed\n");
    return exitCode;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    bool help = false;
    if (!ParseOptions(argc, argv, options, help)) return 2;
    if (help) {
        PrintUsage(argv[0]);
        return 0;
    }
    try {
        return Run(options);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "error: %s\n", error.what());
        return 1;
    }
}
