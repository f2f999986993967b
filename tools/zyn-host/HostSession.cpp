#include "HostSession.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <vector>

#include "DaemonProcess.h"
#include "ModelList.h"
#include "Output.h"
#include "PixelModes.h"
#include "ResultText.h"

namespace zynhost {

namespace {

constexpr OptionSpec kSessionOptions[] = {
    {"--plugin", "PATH", "the plug-in to load (default: the one of this build)"},
    {"--debug", nullptr, "driver debug flag on; its debug channel goes to standard error"},
    {"--settings-dir", "DIR", "directory for the driver's settings files (sets XDG_CONFIG_HOME)"},
    {"--model", "CODE", "virtual camera of this model code (default 211); see 'models'"},
    {"--camera-id", "ID", "camera ID the virtual camera head answers (instead of --model)"},
    {"--firmware", "REV", "firmware revision the head answers (default 0x0100)"},
    {"--width", "N", "image width of the virtual camera (default 640)"},
    {"--height", "N", "image height (default 480)"},
    {"--sensor-width", "N", "largest width the camera accepts (default: the width)"},
    {"--sensor-height", "N", "largest height the camera accepts (default: the height)"},
    {"--pixel-format", "NAME", "the camera's initial format: Mono8 (default), Mono12, ..."},
    {"--bits", "N", "after ZYN_Load: bit depth 8, 10, 12 or 16 (SetParameter 14)"},
    {"--colour", "MODE", "after ZYN_Load: gb, gr, rg, bg, mono or rgb (SetParameter 301)"},
    {"--fps", "RATE", "frames per second of the virtual camera (default 100)"},
    {"--incomplete-every", "N", "every Nth frame misses packets (bad images)"},
    {"--link-drop-every", "MS", "the link drops this often ..."},
    {"--link-down", "MS", "... and comes back after this long"},
    {"--plc-interrupt-every", "MS", "a PLC interrupt at this period"},
    {"--images", "PATH",
     "the virtual camera plays these images, repeated: a PNG file, a folder of PNG files (name "
     "order) or a raw file of 'record'"},
    {"--mac", "TEXT", "camera MAC address (default 00:11:1c:00:00:01)"},
    {"--ip", "TEXT", "camera IP address (default 169.254.10.1)"},
    {"--packet-size", "N", "stream packet size passed to ZYN_Load (default 1440)"},
    {"--network", nullptr,
     "serve the camera from a zyn-gevd child process and connect over GigE Vision (default MAC "
     "00:11:1c:7f:00:01, IP 127.0.0.77)"},
    {"--gevd", "PATH", "the zyn-gevd program for --network (default: the one of this build)"},
    {"--help", nullptr, "help of the command"},
};

constexpr const char* kPluginFileName = "ZYN_GEV.so";
constexpr uint16_t kDefaultCameraId = 0x0048;  // model 211
// The camera served over the network: a MAC that no in-process virtual
// camera has, so the SDK's GigE transport, not the virtual engine, takes it.
constexpr const char* kNetworkMac = "00:11:1c:7f:00:01";
constexpr const char* kNetworkIp = "127.0.0.77";

std::string ExecutableDirectory() {
    std::vector<char> path(4096);
    const ssize_t n = readlink("/proc/self/exe", path.data(), path.size() - 1);
    if (n <= 0) return ".";
    const std::string text(path.data(), static_cast<size_t>(n));
    const size_t slash = text.find_last_of('/');
    return slash == std::string::npos ? "." : text.substr(0, slash);
}

void PutText(CameraOpenInfo& info, size_t offset, const std::string& text) {
    std::strncpy(info.Bytes + offset, text.c_str(), CameraOpenInfo::kFieldSize - 1);
}

uint16_t CameraIdFromOptions(const Arguments& arguments) {
    if (arguments.Has("--model") && arguments.Has("--camera-id")) {
        throw UsageError("give --model or --camera-id, not both");
    }
    if (arguments.Has("--camera-id")) {
        return static_cast<uint16_t>(arguments.Integer("--camera-id", 0, 0, 0xFFFF));
    }
    if (arguments.Has("--model")) {
        const auto code = static_cast<int>(arguments.Integer("--model", 0, 0, 100000));
        const CameraModel* model = FindModelByCode(code);
        if (model == nullptr) {
            throw UsageError("--model: no model code " + std::to_string(code) +
                             "; the models are " + ModelCodeList());
        }
        return model->cameraIds[0];
    }
    return kDefaultCameraId;
}

zynsdk::virt::CameraConfig ConfigFromOptions(const Arguments& arguments) {
    zynsdk::virt::CameraConfig config;
    auto u32 = [&arguments](const char* name, uint32_t fallback, int64_t min, int64_t max) {
        return static_cast<uint32_t>(arguments.Integer(name, fallback, min, max));
    };
    const bool network = arguments.Has("--network");
    config.mac = arguments.Text("--mac", network ? kNetworkMac : config.mac);
    config.ip = arguments.Text("--ip", network ? kNetworkIp : config.ip);
    config.cameraId = CameraIdFromOptions(arguments);
    config.firmware = static_cast<uint16_t>(arguments.Integer("--firmware", 0x0100, 0, 0xFFFF));
    config.width = u32("--width", 640, 8, 16384);
    config.height = u32("--height", 480, 1, 16384);
    config.sensorWidth = u32("--sensor-width", 0, 0, 16384);
    config.sensorHeight = u32("--sensor-height", 0, 0, 16384);
    config.pixelFormat = arguments.Text("--pixel-format", "Mono8");
    if (PvPixelTypeFromName(config.pixelFormat.c_str()) == PvPixelTypes::Undefined) {
        throw UsageError("--pixel-format: unknown pixel format " + config.pixelFormat);
    }
    config.frameRate = arguments.Real("--fps", 100.0, 0.0, 10000.0);
    config.incompleteEvery = u32("--incomplete-every", 0, 0, 1000000);
    config.linkDropEveryMs = u32("--link-drop-every", 0, 0, 3600000);
    config.linkDownMs = u32("--link-down", 0, 0, 3600000);
    config.plcInterruptEveryMs = u32("--plc-interrupt-every", 0, 0, 3600000);
    if (arguments.Has("--images")) {
        const std::string images = arguments.Text("--images", "");
        if (images.empty()) throw UsageError("--images: no path given");
        std::error_code ignored;
        config.images = std::filesystem::absolute(images, ignored).string();
        if (config.images.empty()) config.images = images;
        if (network && config.images.find_first_of(",\n\r[];#") != std::string::npos) {
            throw UsageError("--images: with --network the path cannot hold , [ ] ; or #");
        }
    }
    return config;
}

// The camera-file description of the camera for zyn-gevd's --camera.
std::string DaemonCameraDescription(const zynsdk::virt::CameraConfig& config) {
    std::string text =
        "MAC=" + config.mac + ",IP=" + config.ip + ",CameraID=" + std::to_string(config.cameraId) +
        ",Firmware=" + std::to_string(config.firmware) + ",Width=" + std::to_string(config.width) +
        ",Height=" + std::to_string(config.height) + ",PixelFormat=" + config.pixelFormat;
    char rate[32];
    std::snprintf(rate, sizeof rate, "%.6g", config.frameRate);
    text += std::string(",FrameRate=") + rate;
    const std::pair<const char*, uint32_t> optional[] = {
        {"SensorWidth", config.sensorWidth},
        {"SensorHeight", config.sensorHeight},
        {"IncompleteEvery", config.incompleteEvery},
        {"LinkDropEveryMs", config.linkDropEveryMs},
        {"LinkDownMs", config.linkDownMs},
        {"PlcInterruptEveryMs", config.plcInterruptEveryMs},
    };
    for (const auto& [key, value] : optional) {
        if (value != 0) text += std::string(",") + key + "=" + std::to_string(value);
    }
    if (!config.images.empty()) text += ",Images=" + config.images;
    return text;
}

}  // namespace

std::span<const OptionSpec> SessionOptions() { return kSessionOptions; }

PluginLibrary::PluginLibrary(const std::string& path) {
    std::vector<std::string> candidates;
    if (!path.empty()) {
        candidates.push_back(path);
    } else {
        candidates.push_back(ZYN_BUILT_PLUGIN);
        candidates.push_back(ExecutableDirectory() + "/" + kPluginFileName);
    }
    std::string errors;
    for (const std::string& candidate : candidates) {
        // The library stays mapped after dlclose (RTLD_NODELETE): its
        // platform layer keeps process-wide services (the debug channel)
        // that threads may still use while the process exits.
        handle_ = dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
        if (handle_ != nullptr) {
            path_ = candidate;
            break;
        }
        const char* error = dlerror();
        errors += "\n  " + candidate + ": " + (error != nullptr ? error : "?");
    }
    if (handle_ == nullptr) throw std::runtime_error("cannot load the plug-in:" + errors);
    load_ = reinterpret_cast<LoadFunction>(dlsym(handle_, "ZYN_Load"));
    unload_ = reinterpret_cast<UnloadFunction>(dlsym(handle_, "ZYN_UnLoad"));
    if (load_ == nullptr || unload_ == nullptr) {
        dlclose(handle_);
        handle_ = nullptr;
        throw std::runtime_error(path_ + " does not export ZYN_Load and ZYN_UnLoad");
    }
}

PluginLibrary::~PluginLibrary() {
    if (handle_ != nullptr) dlclose(handle_);
}

HostSession::HostSession(const Arguments& arguments) {
    const bool debug = arguments.Has("--debug");
    const auto packetSize =
        static_cast<int32_t>(arguments.Integer("--packet-size", 1440, 0, 65535));
    zynsdk::virt::CameraConfig config = ConfigFromOptions(arguments);
    const int bitMode =
        arguments.Has("--bits") ? static_cast<int>(BitModeFromText(arguments.Text("--bits"))) : -1;
    const int colourMode = arguments.Has("--colour")
                               ? static_cast<int>(ColourModeFromText(arguments.Text("--colour")))
                               : -1;

    if (arguments.Has("--settings-dir")) {
        setenv("XDG_CONFIG_HOME", arguments.Text("--settings-dir").c_str(), 1);
    }
    // The plug-in opens its debug channel where this variable says at its
    // first text, so it is set before the plug-in loads.
    if (debug) setenv("ZYN_DEBUG_OUTPUT", "-", 1);
    plugin_ = std::make_unique<PluginLibrary>(arguments.Text("--plugin"));
    Say("plug-in  %s\n", plugin_->Path().c_str());

    if (arguments.Has("--network")) {
        if (!ZYN_HOST_GIGE_TRANSPORT) {
            throw std::runtime_error(
                "--network: this build has no GigE transport (the SDK was built without "
                "Aravis)");
        }
        daemon_ = std::make_unique<DaemonProcess>(arguments.Text("--gevd", ZYN_BUILT_GEVD),
                                                  DaemonCameraDescription(config));
        // Discovery looks only where the served camera is, unless the user
        // named other places.
        setenv("ZYN_GEV_DISCOVERY", config.ip.c_str(), 0);
        // The in-process engine must not add cameras of its own file.
        unsetenv("ZYN_VIRTUAL_CAMERAS");
        networkConfig_ = config;
        Say("daemon   %s (process %d)\n", arguments.Text("--gevd", ZYN_BUILT_GEVD).c_str(),
            static_cast<int>(daemon_->Pid()));
    }

    // Cameras declared in the file of ZYN_VIRTUAL_CAMERAS are loaded here,
    // once, so that --mac can choose one of them; the variable is then
    // cleared so that the engine does not add them a second time.
    if (const char* file = std::getenv("ZYN_VIRTUAL_CAMERAS");
        !daemon_ && file != nullptr && *file != '\0') {
        std::string error;
        const int added = zynsdk::virt::LoadCamerasFromFile(file, &error);
        if (!error.empty()) std::fprintf(stderr, "ZYN_VIRTUAL_CAMERAS: %s\n", error.c_str());
        Say("cameras  %d from %s\n", added, file);
        unsetenv("ZYN_VIRTUAL_CAMERAS");
        if (arguments.Has("--mac")) {
            camera_ = zynsdk::virt::FindCamera(config.mac);
        } else if (!zynsdk::virt::Cameras().empty()) {
            camera_ = zynsdk::virt::Cameras().front();
        }
    }
    if (!camera_ && !daemon_) {
        std::string reason;
        camera_ = zynsdk::virt::AddCamera(config, &reason);
        if (!camera_) {
            throw UsageError("cannot make the virtual camera " + config.mac + " at " + config.ip +
                             ": " + reason);
        }
        ownCamera_ = true;
    }
    const zynsdk::virt::CameraConfig& used = camera_ ? camera_->Config() : networkConfig_;
    const CameraModel* model = FindModelById(used.cameraId);
    Say("camera   %s at %s%s: camera ID %s (%s), firmware %s, %u x %u %s, %g frames/s\n",
        used.mac.c_str(), used.ip.c_str(), daemon_ ? " (over the network)" : "",
        Hex4(used.cameraId).c_str(),
        model != nullptr ? ("model " + std::to_string(model->modelCode)).c_str()
                         : "no model of the driver",
        Hex4(used.firmware).c_str(), used.width, used.height, used.pixelFormat.c_str(),
        used.frameRate);

    CameraOpenInfo info;
    std::memset(&info, 0, sizeof(info));
    PutText(info, CameraOpenInfo::kCameraIpOffset, used.ip);
    PutText(info, CameraOpenInfo::kCameraMacOffset, used.mac);
    PutText(info, CameraOpenInfo::kAdapterMacOffset, "00:00:00:00:00:00");
    PutText(info, CameraOpenInfo::kAdapterIpOffset, "0.0.0.0");
    CameraOpenParam param;
    std::memset(&param, 0, sizeof(param));
    param.Words[kOpenParamPacketSizeWord] = packetSize;
    std::fflush(stdout);

    device_ = plugin_->Load()(debug ? 1 : 0, 0, info, param);
    if (device_ == nullptr) {
        if (ownCamera_) zynsdk::virt::RemoveCamera(used.mac);
        throw std::runtime_error(
            model == nullptr ? "ZYN_Load refused the camera: camera ID " + Hex4(used.cameraId) +
                                   " is not a model of the driver (see 'zyn-host models')"
                             : "ZYN_Load failed (run with --debug to see the driver's log)");
    }
    Say("ZYN_Load device of model code %d\n", device_->GetCameraType());
    if (bitMode >= 0) {
        Say("SetParameter(14, %d) -> %s\n", bitMode,
            ResultText(device_->SetParameter(14, static_cast<uint32_t>(bitMode))).c_str());
    }
    if (colourMode >= 0) {
        Say("SetParameter(301, %d) -> %s\n", colourMode,
            ResultText(device_->SetParameter(301, static_cast<uint32_t>(colourMode))).c_str());
    }
}

HostSession::~HostSession() {
    if (device_ != nullptr) {
        device_->SetFrameCallback(nullptr, nullptr);
        device_->SetGpioCallback(nullptr, nullptr);
        device_->SetDeviceLostCallback(nullptr, nullptr);
        plugin_->Unload()(device_);
    }
    if (ownCamera_) zynsdk::virt::RemoveCamera(camera_->Config().mac);
    std::fflush(stdout);
}

zynsdk::virt::VirtualCamera& HostSession::Camera() {
    if (!camera_) {
        throw std::runtime_error(
            "this command works on the in-process virtual camera directly and does not run "
            "with --network");
    }
    return *camera_;
}

std::string CurrentEntryName(zynsdk::virt::VirtualCamera& camera, const std::string& feature) {
    auto node = camera.Feature(feature);
    zynsdk::EnumEntry entry;
    if (!node || !node->GetEnum(entry).IsOK()) return "?";
    return entry.name;
}

std::string EntryNameOfValue(zynsdk::virt::VirtualCamera& camera, const std::string& feature,
                             int64_t value) {
    auto node = camera.Feature(feature);
    if (!node) return "";
    for (const zynsdk::EnumEntry& entry : node->GetEnumEntries()) {
        if (entry.value == value) return entry.name;
    }
    return "";
}

int64_t EntryValueFromText(zynsdk::virt::VirtualCamera& camera, const std::string& feature,
                           const std::string& text, const std::string& what) {
    int64_t value = 0;
    if (ParseInteger(text, value)) return value;
    std::string names;
    if (auto node = camera.Feature(feature)) {
        for (const zynsdk::EnumEntry& entry : node->GetEnumEntries()) {
            if (entry.name == text) return entry.value;
            names += (names.empty() ? "" : ", ") + entry.name;
        }
    }
    throw UsageError(what + ": \"" + text + "\" is neither a number nor one of: " + names);
}

}  // namespace zynhost
