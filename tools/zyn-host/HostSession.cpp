/*
 * Turns command-line options into a loaded driver device with a camera behind it. The constructor
 * checks the options, prepares the environment, loads the plug-in, then finds or makes the camera
 * (in process, from a camera file, in a daemon child or by discovery) and calls ZYN_Load with its
 * MAC and IP. The order matters, because the plug-in and the engine take their settings from
 * environment variables. used_ holds the configuration of the chosen camera, which the later steps
 * and messages rely on. Tear-down goes backwards: callbacks, device, then the camera this session
 * added.
 */
#include "HostSession.h"

#include <dlfcn.h>
#include <unistd.h>
#include <zynsdk/PvDevice.h>
#include <zynsdk/PvGenICam.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <vector>

#include "DaemonProcess.h"
#include "ModelList.h"
#include "NetworkDevices.h"
#include "Output.h"
#include "PixelModes.h"
#include "ResultText.h"

namespace zynhost {

namespace {

constexpr OptionSpec kSessionOptions[] = {
    {"--plugin", "PATH", "the plug-in to load (default: the one of this build)"},
    {"--debug", nullptr,
     "driver debug flag on; its debug channel goes to the file ZYN_DEBUG_OUTPUT names, else to "
     "standard error"},
    {"--settings-dir", "DIR",
     "the folder above the settings folder: the driver keeps its files in DIR/zyn-gev (sets "
     "XDG_CONFIG_HOME)"},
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
    {"--drop-every", "N", "every Nth frame never arrives (lost frames)"},
    {"--link-drop-every", "MS", "the link drops this often ..."},
    {"--link-down", "MS", "... and comes back after this long"},
    {"--plc-interrupt-every", "MS", "a PLC interrupt at this period"},
    {"--images", "PATH",
     "the virtual camera plays these images, repeated: a PNG file, a folder of PNG files (name "
     "order) or a raw file of 'record'"},
    {"--mac", "MAC",
     "the camera with this MAC (see 'list'); a new virtual camera's default is "
     "00:11:1c:00:HH:LL from its camera ID 0xHHLL"},
    {"--ip", "ADDRESS", "the camera at this IPv4 address (see 'list'; default 169.254.10.1)"},
    {"--packet-size", "N", "stream packet size passed to ZYN_Load (default 1440)"},
    {"--help", nullptr, "help of the command"},
};

constexpr OptionSpec kNetworkOptions[] = {
    {"--network", nullptr,
     "over GigE Vision: the device at --ip or --mac; without them a camera served by a "
     "zyn-gevd child (MAC 00:11:1c:7f:00:01, IP 127.0.0.77)"},
    {"--daemon", nullptr,
     "with --network: serve the camera from a zyn-gevd child even when "
     "--ip or --mac is given"},
    {"--gevd", "PATH",
     "the zyn-gevd program for --daemon (default: the one beside zyn-host, else the one of "
     "this build)"},
};

constexpr const char* kPluginFileName = "ZYN_GEV.so";
constexpr uint16_t kDefaultCameraId = 0x0048;  // model 211
// The camera served over the network: a MAC that no in-process virtual
// camera has, so the SDK's GigE transport, not the virtual engine, takes it.
constexpr const char* kNetworkMac = "00:11:1c:7f:00:01";
// Linux treats the whole 127 block as loopback, so the daemon can answer here without a network
// interface being set up.
constexpr const char* kNetworkIp = "127.0.0.77";

// Gives the folder without a trailing slash, and "." when the link cannot be read. A program
// directly under the root gives an empty string, which still works because callers append "/name".
std::string ExecutableDirectory() {
    std::vector<char> path(4096);
    // readlink does not end the text with a zero byte; its return value is the length, and the
    // string below is built from exactly that many bytes.
    const ssize_t n = readlink("/proc/self/exe", path.data(), path.size() - 1);
    if (n <= 0) return ".";
    const std::string text(path.data(), static_cast<size_t>(n));
    const size_t slash = text.find_last_of('/');
    return slash == std::string::npos ? "." : text.substr(0, slash);
}

// Longer text is cut to kFieldSize - 1 characters. The last byte of the field is not written here,
// so the field is terminated only if the caller has zeroed the structure beforehand, as
// LoadedDevice does.
void PutText(CameraOpenInfo& info, size_t offset, const std::string& text) {
    std::strncpy(info.Bytes + offset, text.c_str(), CameraOpenInfo::kFieldSize - 1);
}

// The two options name the same thing in two ways, so giving both is refused instead of letting
// one win silently. A camera ID is taken as it is, even if no model has it; an unknown model code
// is an error.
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
        // A model can be known by several camera IDs; the first in its list stands for it.
        return model->cameraIds[0];
    }
    return kDefaultCameraId;
}

// Accepts exactly six pairs: 12 digits and 5 separators make 17 characters. The length is tested
// first, so that reading text[2] is within the string.
bool IsMacText(const std::string& text) {
    if (text.size() != 17) return false;
    const char separator = text[2];
    if (separator != ':' && separator != '-') return false;
    for (size_t i = 0; i < text.size(); ++i) {
        // isxdigit is undefined for negative values, which a plain char can have for bytes above
        // 127.
        const auto c = static_cast<unsigned char>(text[i]);
        // Positions 2, 5, 8, 11 and 14 must repeat the first separator, so a mix of ':' and '-' is
        // refused; all other positions must be hex digits.
        if (i % 3 == 2 ? text[i] != separator : !std::isxdigit(c)) return false;
    }
    return true;
}

bool IsIpv4Text(const std::string& text) {
    int parts = 0;
    size_t at = 0;
    // The comparison includes the end of the text, so that "1.2.3." yields an empty last part and
    // fails. An empty text fails the same way.
    while (at <= text.size()) {
        // Without a further dot the part runs to the end of the text; at then becomes size + 1 and
        // the loop stops.
        const size_t dot = std::min(text.find('.', at), text.size());
        const std::string part = text.substr(at, dot - at);
        // The order of the tests matters: stoi throws on text without digits and on overflow, and
        // by the time it runs the part is one to three digits. Leading zeros such as 007 pass.
        if (part.empty() || part.size() > 3 ||
            part.find_first_not_of("0123456789") != std::string::npos || std::stoi(part) > 255) {
            return false;
        }
        ++parts;
        at = dot + 1;
    }
    // Too few and too many numbers both end here: "1.2.3" counts 3, "1.2.3.4.5" counts 5.
    return parts == 4;
}

// A virtual camera's MAC of its own per camera ID: the driver keeps the
// per-camera settings (colour mode, gains) by MAC, so a mode stored for one
// model does not come back on another.
std::string MacOfCameraId(uint16_t cameraId) {
    char text[24];
    // The two bytes of the ID become the last two pairs: 0x0048 ends in 00:48, 0x1234 in 12:34.
    std::snprintf(text, sizeof text, "00:11:1c:00:%02x:%02x", cameraId >> 8, cameraId & 0xFF);
    return text;
}

}  // namespace

// Checks and collects the camera options for all kinds of session. It starts nothing and changes
// no environment variable, so a UsageError from here leaves nothing to undo. For a foreign network
// device just the MAC and IP matter later, and discovery replaces those.
zynsdk::virt::CameraConfig ConfigFromOptions(const Arguments& arguments) {
    zynsdk::virt::CameraConfig config;
    if (arguments.Has("--mac") && !IsMacText(arguments.Text("--mac"))) {
        throw UsageError("--mac: \"" + arguments.Text("--mac") +
                         "\" is not a MAC address (six pairs of hex digits separated by ':' or "
                         "'-', e.g. 00:11:1c:00:00:48)");
    }
    if (arguments.Has("--ip") && !IsIpv4Text(arguments.Text("--ip"))) {
        throw UsageError("--ip: \"" + arguments.Text("--ip") +
                         "\" is not an IPv4 address (four numbers 0 to 255, e.g. 127.0.0.77)");
    }
    // Each upper limit passed below fits in 32 bits, and no lower limit is negative, so the cast
    // loses nothing.
    auto u32 = [&arguments](const char* name, uint32_t fallback, int64_t min, int64_t max) {
        return static_cast<uint32_t>(arguments.Integer(name, fallback, min, max));
    };
    const bool network = arguments.Has("--network");
    config.cameraId = CameraIdFromOptions(arguments);
    // In process the default follows from the camera ID, so cameraId has to be set before this
    // line; over the network it is one fixed MAC, whatever the model.
    config.mac = arguments.Text("--mac", network ? kNetworkMac : MacOfCameraId(config.cameraId));
    config.ip = arguments.Text("--ip", network ? kNetworkIp : config.ip);
    config.firmware = static_cast<uint16_t>(arguments.Integer("--firmware", 0x0100, 0, 0xFFFF));
    config.width = u32("--width", 640, 8, 16384);
    config.height = u32("--height", 480, 1, 16384);
    // 0 means that no limit of its own was asked for; DaemonCameraDescription leaves such a value
    // out.
    config.sensorWidth = u32("--sensor-width", 0, 0, 16384);
    config.sensorHeight = u32("--sensor-height", 0, 0, 16384);
    config.pixelFormat = arguments.Text("--pixel-format", "Mono8");
    // An unknown name is caught here as a usage error, before a camera or a daemon is made with
    // it.
    if (PvPixelTypeFromName(config.pixelFormat.c_str()) == PvPixelTypes::Undefined) {
        throw UsageError("--pixel-format: unknown pixel format " + config.pixelFormat);
    }
    config.frameRate = arguments.Real("--fps", 100.0, 0.0, 10000.0);
    config.incompleteEvery = u32("--incomplete-every", 0, 0, 1000000);
    config.dropEvery = u32("--drop-every", 0, 0, 1000000);
    config.linkDropEveryMs = u32("--link-drop-every", 0, 0, 3600000);
    config.linkDownMs = u32("--link-down", 0, 0, 3600000);
    config.plcInterruptEveryMs = u32("--plc-interrupt-every", 0, 0, 3600000);
    if (arguments.Has("--images")) {
        const std::string images = arguments.Text("--images", "");
        if (images.empty()) throw UsageError("--images: no path given");
        // The overload with an error code does not throw for a failed lookup but returns an empty
        // path; the text as given is then used. An absolute path stays valid for a reader with
        // another working directory.
        std::error_code ignored;
        config.images = std::filesystem::absolute(images, ignored).string();
        if (config.images.empty()) config.images = images;
        // In network mode the path becomes part of the comma-separated description for the daemon.
        // A comma in a folder name would end the Images value early, so such paths are refused up
        // front.
        if (network && config.images.find_first_of(",\n\r[];#") != std::string::npos) {
            throw UsageError("--images: with --network the path cannot hold , [ ] ; or #");
        }
    }
    return config;
}

// The camera-file description of the camera for zyn-gevd's --camera.
std::string DaemonCameraDescription(const zynsdk::virt::CameraConfig& config) {
    // Writes KEY=value pairs separated by commas, with numbers in decimal: camera ID 0x0048
    // appears as CameraID=72. The values are not escaped, which is why ConfigFromOptions restricts
    // the image path.
    std::string text =
        "MAC=" + config.mac + ",IP=" + config.ip + ",CameraID=" + std::to_string(config.cameraId) +
        ",Firmware=" + std::to_string(config.firmware) + ",Width=" + std::to_string(config.width) +
        ",Height=" + std::to_string(config.height) + ",PixelFormat=" + config.pixelFormat;
    char rate[32];
    // Six significant digits without trailing zeros: 100.0 becomes 100 and 29.97 stays 29.97,
    // where to_string would write 100.000000.
    std::snprintf(rate, sizeof rate, "%.6g", config.frameRate);
    text += std::string(",FrameRate=") + rate;
    // Zero means off or "not given" for these settings, so they are written only when set; the
    // daemon's own defaults apply to the rest.
    const std::pair<const char*, uint32_t> optional[] = {
        {"SensorWidth", config.sensorWidth},
        {"SensorHeight", config.sensorHeight},
        {"IncompleteEvery", config.incompleteEvery},
        {"DropEvery", config.dropEvery},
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

// A path from --gevd is returned untested, so a wrong one shows up as a failed start and is not
// replaced by another program. Without the option, the program beside zyn-host wins over the built
// one if it may be executed.
std::string GevdProgram(const Arguments& arguments) {
    if (arguments.Has("--gevd")) return arguments.Text("--gevd");
    const std::string beside = ExecutableDirectory() + "/zyn-gevd";
    if (access(beside.c_str(), X_OK) == 0) return beside;
    return ZYN_BUILT_GEVD;
}

// The spans point into constant arrays with static lifetime, so callers may keep them.
std::span<const OptionSpec> SessionOptions() { return kSessionOptions; }
std::span<const OptionSpec> NetworkOptions() { return kNetworkOptions; }

// A path given by the user is the sole candidate: if it cannot be loaded, the constructor throws
// instead of quietly taking a different plug-in. Without one, the built-in places are tried in
// order and the first that loads is used.
PluginLibrary::PluginLibrary(const std::string& path) {
    std::vector<std::string> candidates;
    if (!path.empty()) {
        candidates.push_back(path);
    } else {
#ifdef ZYN_INSTALLED_PLUGIN
        // An installed zyn-host takes the plug-in installed with it.
        candidates.push_back(ExecutableDirectory() + "/" + ZYN_INSTALLED_PLUGIN);
#endif
        candidates.push_back(ZYN_BUILT_PLUGIN);
        candidates.push_back(ExecutableDirectory() + "/" + kPluginFileName);
    }
    // Collects the reason for each candidate that fails; it is shown only when none could be
    // loaded.
    std::string errors;
    for (const std::string& candidate : candidates) {
        // The library stays mapped after dlclose (RTLD_NODELETE): its
        // platform layer keeps process-wide services (the debug channel)
        // that threads may still use while the process exits.
        handle_ = dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
        // RTLD_NOW resolves the symbols during dlopen, so a missing dependency fails here and the
        // next candidate is tried, rather than failing in a later call.
        if (handle_ != nullptr) {
            path_ = candidate;
            break;
        }
        // dlerror has to be asked right after the failed dlopen: it reports the latest error and
        // clears it.
        const char* error = dlerror();
        errors += "\n  " + candidate + ": " + (error != nullptr ? error : "?");
    }
    if (handle_ == nullptr) throw std::runtime_error("cannot load the plug-in:" + errors);
    load_ = reinterpret_cast<LoadFunction>(dlsym(handle_, "ZYN_Load"));
    unload_ = reinterpret_cast<UnloadFunction>(dlsym(handle_, "ZYN_UnLoad"));
    if (load_ == nullptr || unload_ == nullptr) {
        // A destructor does not run for an object whose constructor throws, so the handle is
        // closed here by hand.
        dlclose(handle_);
        handle_ = nullptr;
        throw std::runtime_error(path_ + " does not export ZYN_Load and ZYN_UnLoad");
    }
}

PluginLibrary::~PluginLibrary() {
    if (handle_ != nullptr) dlclose(handle_);
}

// Fills the two structures ZYN_Load takes. It does not throw when the driver refuses the camera:
// device() is then null, and HostSession decides what to report.
LoadedDevice::LoadedDevice(const PluginLibrary& plugin, bool debug, const std::string& mac,
                           const std::string& ip, int32_t packetSize)
    : plugin_(plugin) {
    CameraOpenInfo info;
    // The zeros also supply the terminators that PutText relies on, so this must come before the
    // fields are filled.
    std::memset(&info, 0, sizeof(info));
    PutText(info, CameraOpenInfo::kCameraIpOffset, ip);
    PutText(info, CameraOpenInfo::kCameraMacOffset, mac);
    PutText(info, CameraOpenInfo::kAdapterMacOffset, "00:00:00:00:00:00");
    PutText(info, CameraOpenInfo::kAdapterIpOffset, "0.0.0.0");
    CameraOpenParam param;
    std::memset(&param, 0, sizeof(param));
    param.Words[kOpenParamPacketSizeWord] = packetSize;
    // Puts our buffered lines out first, so that they stand before anything the driver prints
    // while it loads.
    std::fflush(stdout);
    device_ = plugin_.Load()(debug ? 1 : 0, 0, info, param);
}

LoadedDevice::~LoadedDevice() {
    // The unload function lies in the plug-in, so a LoadedDevice must be gone before its
    // PluginLibrary. A device that was refused has nothing to unload.
    if (device_ != nullptr) plugin_.Unload()(device_);
}

// Asks the camera head over the serial line. The model code comes from the driver and the camera
// ID from the head's answer, so the two can be compared.
Identity Identify(CZYNSPECDEVICE& device) {
    static constexpr uint8_t kCameraIdRequest[] = {0xC1, 0x1D, 0x1A};
    Identity identity;
    identity.modelCode = device.GetCameraType();
    uint8_t port = 0;
    uint8_t request[sizeof kCameraIdRequest];
    std::copy(std::begin(kCameraIdRequest), std::end(kCameraIdRequest), request);
    uint8_t answer[16] = {};
    // Goes in as the number of bytes expected and comes back as the number received; the buffer is
    // larger than the six bytes asked for.
    uint32_t count = 6;
    const int32_t result = device.SerialWriteRead(&port, request, sizeof request, answer, &count);
    // The reply text is kept whatever the outcome, so a malformed answer can still be shown.
    identity.reply = HexText(answer, count) + ", " + ResultText(result);
    // The ID is taken only from a complete answer with the expected last two bytes; otherwise
    // cameraId keeps its initial value. The high byte comes first: 0x00, 0x48 gives 72.
    if (result == ZYN_OK && count == 6 && answer[4] == 0x55 && answer[5] == 0xAA) {
        identity.cameraId = answer[2] * 256 + answer[3];
    }
    return identity;
}

// Has to run before the plug-in is loaded, because it passes settings on through environment
// variables. Variables set here are inherited by a daemon started afterwards.
void PrepareEnvironment(const Arguments& arguments) {
    if (arguments.Has("--settings-dir")) {
        // The driver takes XDG_CONFIG_HOME only as an absolute path.
        std::string folder = arguments.Text("--settings-dir");
        // Tested before folder[0] is looked at, and before an empty name could turn into the
        // working directory.
        if (folder.empty()) throw UsageError("--settings-dir: an empty folder name");
        if (folder[0] != '/') {
            std::vector<char> here(4096);
            if (getcwd(here.data(), here.size()) == nullptr) {
                throw std::runtime_error(std::string("--settings-dir: no working directory: ") +
                                         std::strerror(errno));
            }
            // With /work as the working directory, "cfg" becomes /work/cfg. Trailing slashes are
            // then stripped, but a lone "/" is kept.
            folder = std::string(here.data()) + "/" + folder;
        }
        while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
        // The last argument replaces a value from the caller's environment: the option wins.
        setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
        Say("settings %s/zyn-gev (the driver's settings files; made at the first write)\n",
            folder.c_str());
    }
    // The plug-in opens its debug channel where this variable says at its
    // first text, so it is set before the plug-in loads; a file named by
    // the caller is kept.
    if (arguments.Has("--debug")) {
        // An empty variable counts as unset. "-" stands for standard error and needs no message,
        // as the user sees that output anyway.
        const char* named = std::getenv("ZYN_DEBUG_OUTPUT");
        if (named == nullptr || *named == '\0') {
            setenv("ZYN_DEBUG_OUTPUT", "-", 1);
        } else if (std::strcmp(named, "-") != 0) {
            Say("debug    the driver's debug channel is appended to %s (ZYN_DEBUG_OUTPUT)\n",
                named);
        }
    }
}

// The options are parsed first, so that most mistakes surface before the environment is changed or
// a child process runs. A session that cannot be completed is reported by an exception; once the
// constructor returns, device_ is not null.
HostSession::HostSession(const Arguments& arguments, const SessionNeeds& needs) {
    const bool debug = arguments.Has("--debug");
    const auto packetSize =
        static_cast<int32_t>(arguments.Integer("--packet-size", 1440, 0, 65535));
    zynsdk::virt::CameraConfig config = ConfigFromOptions(arguments);
    // -1 marks an option that was not given, since 0 is a possible mode. The text is read now but
    // applied after ZYN_Load, when there is a device to set it on.
    const int bitMode =
        arguments.Has("--bits") ? static_cast<int>(BitModeFromText(arguments.Text("--bits"))) : -1;
    const int colourMode = arguments.Has("--colour")
                               ? static_cast<int>(ColourModeFromText(arguments.Text("--colour")))
                               : -1;
    network_ = arguments.Has("--network");
    const bool cameraGiven = arguments.Has("--mac") || arguments.Has("--ip");
    // Naming a camera means using that device, unless --daemon or --gevd asks for one of our own
    // at that address. EventsCommand repeats this rule and must stay in step with it.
    const bool serve =
        network_ && (arguments.Has("--daemon") || arguments.Has("--gevd") || !cameraGiven);
    if (network_ && !HaveNetworkTransport()) {
        throw std::runtime_error(
            "--network: this build has no GigE transport (the SDK was built without Aravis)");
    }
    if (!network_ && arguments.Has("--daemon")) throw UsageError("--daemon goes with --network");

    PrepareEnvironment(arguments);
    plugin_ = std::make_unique<PluginLibrary>(arguments.Text("--plugin"));
    Say("plug-in  %s\n", plugin_->Path().c_str());

    if (network_) {
        // The in-process engine must not add cameras of its own file.
        unsetenv("ZYN_VIRTUAL_CAMERAS");
        // Discovery looks only where the camera is, unless the user named
        // other places.
        if (arguments.Has("--ip") || serve) setenv("ZYN_GEV_DISCOVERY", config.ip.c_str(), 0);
        if (serve) {
            // A command that needs periodic interrupts sets its own period here, but a value from
            // --plc-interrupt-every takes precedence.
            if (needs.daemonPlcInterruptEveryMs != 0 && config.plcInterruptEveryMs == 0) {
                config.plcInterruptEveryMs = needs.daemonPlcInterruptEveryMs;
            }
            const std::string program = GevdProgram(arguments);
            // The constructor waits for the daemon's ready file, so the camera is served before
            // the driver looks for it. The description is fixed from here on; later changes to
            // config would not reach the child.
            daemon_ = std::make_unique<DaemonProcess>(program, DaemonCameraDescription(config));
            Say("daemon   %s (process %d)\n", program.c_str(), static_cast<int>(daemon_->Pid()));
        } else {
            std::string places;
            const std::vector<NetworkDevice> found =
                DiscoverDevices(arguments.Text("--mac"), arguments.Text("--ip"), places);
            const NetworkDevice* match = nullptr;
            // The first device that fits is taken. With both --mac and --ip given, both have to
            // match; at least one is given, or a daemon would have been started.
            for (const NetworkDevice& device : found) {
                if ((!arguments.Has("--mac") || SameMac(device.mac, arguments.Text("--mac"))) &&
                    (!arguments.Has("--ip") || device.ip == arguments.Text("--ip"))) {
                    match = &device;
                    break;
                }
            }
            if (match == nullptr) {
                std::string wanted;
                if (arguments.Has("--mac")) wanted += " with MAC " + arguments.Text("--mac");
                if (arguments.Has("--ip")) wanted += " at " + arguments.Text("--ip");
                throw std::runtime_error("no GigE Vision device" + wanted +
                                         " answered discovery (ZYN_GEV_DISCOVERY: " + places +
                                         "); 'zyn-host list --network' shows the devices found");
            }
            // The user may have named just one of the two; discovery supplies the other, and
            // ZYN_Load receives both.
            config.mac = match->mac;
            config.ip = match->ip;
            Say("device   %s at %s: %s %s, serial %s (found by discovery)\n", match->mac.c_str(),
                match->ip.c_str(), match->manufacturer.c_str(), match->model.c_str(),
                match->serial.c_str());
        }
        // For a foreign device just the MAC and IP in here are real; camera ID, size and format
        // are still the option defaults. That is why the camera line and the model message below
        // are limited to cameras of our own.
        used_ = config;
    }

    // Cameras declared in the file of ZYN_VIRTUAL_CAMERAS are loaded here,
    // once, so that --mac or --ip can choose one of them; the variable is
    // then cleared so that the engine does not add them a second time.
    if (const char* file = std::getenv("ZYN_VIRTUAL_CAMERAS");
        !network_ && file != nullptr && *file != '\0') {
        std::string error;
        const int added = zynsdk::virt::LoadCamerasFromFile(file, &error);
        // Errors in the file are reported but do not end the session; the cameras that could be
        // added remain available.
        if (!error.empty()) Complain("zyn-host: ZYN_VIRTUAL_CAMERAS: %s\n", error.c_str());
        Say("cameras  %d from %s\n", added, file);
        // Copied before unsetenv, because the pointer from getenv may no longer be valid
        // afterwards and the name is needed for the error text.
        const std::string fileName = file;
        unsetenv("ZYN_VIRTUAL_CAMERAS");
        if (cameraGiven) {
            // The same matching as for discovered devices: each option given must fit, and the
            // first match wins.
            for (const auto& candidate : zynsdk::virt::Cameras()) {
                const zynsdk::virt::CameraConfig& c = candidate->Config();
                if ((!arguments.Has("--mac") || SameMac(c.mac, arguments.Text("--mac"))) &&
                    (!arguments.Has("--ip") || c.ip == arguments.Text("--ip"))) {
                    camera_ = candidate;
                    break;
                }
            }
            // A camera asked for by name but absent from the file is an error, and the message
            // lists the ones there are. Making a new camera with that address instead would hide a
            // typing mistake.
            if (!camera_) {
                std::string known;
                for (const auto& candidate : zynsdk::virt::Cameras()) {
                    known += (known.empty() ? "" : ", ") + candidate->Config().mac + " at " +
                             candidate->Config().ip;
                }
                throw std::runtime_error(
                    std::string("no camera") +
                    (arguments.Has("--mac") ? " with MAC " + arguments.Text("--mac") : "") +
                    (arguments.Has("--ip") ? " at " + arguments.Text("--ip") : "") + " in " +
                    fileName +
                    " (ZYN_VIRTUAL_CAMERAS); its cameras: " + (known.empty() ? "none" : known));
            }
        } else if (!zynsdk::virt::Cameras().empty()) {
            // Without --mac or --ip the first camera in the engine's list is used.
            camera_ = zynsdk::virt::Cameras().front();
        }
    }
    // Reached in process when no camera came from a file. The camera is then made from the
    // options, and a refusal by the engine is reported as a usage error with its reason.
    if (!camera_ && !network_) {
        std::string reason;
        camera_ = zynsdk::virt::AddCamera(config, &reason);
        if (!camera_) {
            throw UsageError("cannot make the virtual camera " + config.mac + " at " + config.ip +
                             ": " + reason);
        }
        // Marks the camera as this session's to remove. Cameras from the file do not get the mark
        // and stay with the engine.
        ownCamera_ = true;
    }
    // From here the camera's own configuration counts; for one from the file it takes the place of
    // the camera options on the command line.
    if (camera_) used_ = camera_->Config();
    // May be null, for instance with a free --camera-id. That is not an error yet: the driver
    // decides, and the pointer then selects the message.
    const CameraModel* model = FindModelById(used_.cameraId);
    if (!network_ || daemon_) {
        Say("camera   %s at %s%s: camera ID %s (%s), firmware %s, %u x %u %s, %g frames/s\n",
            used_.mac.c_str(), used_.ip.c_str(), daemon_ ? " (over the network)" : "",
            Hex4(used_.cameraId).c_str(),
            model != nullptr ? ("model " + std::to_string(model->modelCode)).c_str()
                             : "no model of the driver",
            Hex4(used_.firmware).c_str(), used_.width, used_.height, used_.pixelFormat.c_str(),
            used_.frameRate);
    }
    // Has to come before ZYN_Load, since it opens a connection of its own to the same camera and
    // closes it again.
    if (network_ && !needs.enumFeatures.empty()) ReadEntriesOverNetwork(needs.enumFeatures);

    loaded_ = std::make_unique<LoadedDevice>(*plugin_, debug, used_.mac, used_.ip, packetSize);
    device_ = loaded_->device();
    // The destructor does not run when the constructor throws, so the camera added above is
    // removed here. The device wrapper goes first; plug-in and daemon are members and clean up
    // after themselves.
    if (device_ == nullptr) {
        loaded_.reset();
        if (ownCamera_) zynsdk::virt::RemoveCamera(used_.mac);
        // An unknown camera ID is named as the cause only where the ID is really known, that is
        // for a virtual camera or our daemon.
        throw std::runtime_error(
            model == nullptr && (!network_ || daemon_)
                ? "ZYN_Load refused the camera: camera ID " + Hex4(used_.cameraId) +
                      " is not a model of the driver (see 'zyn-host models')"
                : "ZYN_Load failed (run with --debug to see the driver's log)");
    }
    Say("ZYN_Load device of model code %d\n", device_->GetCameraType());
    // The parameter takes a mode number, not the number of bits, which is why the text went
    // through BitModeFromText. A failure ends the session, as the command would otherwise run at
    // another depth than asked for.
    if (bitMode >= 0) {
        const int32_t result = device_->SetParameter(14, static_cast<uint32_t>(bitMode));
        Say("SetParameter(14, %d) -> %s\n", bitMode, ResultText(result).c_str());
        if (result != ZYN_OK) {
            throw std::runtime_error("--bits: SetParameter(14) failed: " + ResultText(result));
        }
    }
    if (colourMode >= 0) {
        const int32_t result = device_->SetParameter(301, static_cast<uint32_t>(colourMode));
        Say("SetParameter(301, %d) -> %s\n", colourMode, ResultText(result).c_str());
        if (result != ZYN_OK) {
            throw std::runtime_error("--colour: SetParameter(301) failed: " + ResultText(result));
        }
    }
}

// Callbacks are cleared first, because the objects their contexts point to may belong to a command
// that has already returned. The device is unloaded next, while plug-in, daemon and camera still
// exist.
HostSession::~HostSession() {
    if (device_ != nullptr) {
        device_->SetFrameCallback(nullptr, nullptr);
        device_->SetGpioCallback(nullptr, nullptr);
        device_->SetDeviceLostCallback(nullptr, nullptr);
        loaded_.reset();
    }
    // Follows the unloading, so the driver has let go of the camera before it disappears.
    // ownCamera_ implies that camera_ is set.
    if (ownCamera_) zynsdk::virt::RemoveCamera(camera_->Config().mac);
    std::fflush(stdout);
}

// Fills networkEntries_ for the features a command announced in its SessionNeeds. Failure is not
// fatal: the map stays empty, and values are shown as numbers instead of names.
void HostSession::ReadEntriesOverNetwork(const std::vector<std::string>& features) {
    // A read-only connection, closed before the driver takes control.
    PvDevice monitor;
    const PvResult connected = monitor.Connect(used_.mac.c_str(), PvAccessReadOnly);
    if (!connected.IsOK()) {
        Complain(
            "zyn-host: cannot read the camera's entry names (read-only connection: %s); "
            "values are shown as numbers\n",
            connected.GetCodeString());
        return;
    }
    PvGenParameterArray* tree = monitor.GetGenParameters();
    for (const std::string& feature : features) {
        PvGenEnum* node = tree != nullptr ? tree->GetEnum(feature.c_str()) : nullptr;
        int64_t count = 0;
        // A feature the camera lacks, or one that is not an enumeration, is skipped without an
        // entry in the map; Entries then returns an empty list for it.
        if (node == nullptr || !node->GetEntriesCount(count).IsOK()) continue;
        std::vector<zynsdk::EnumEntry>& entries = networkEntries_[feature];
        for (int64_t i = 0; i < count; ++i) {
            PvString name;
            int64_t value = 0;
            // An entry is kept only if both its name and its value could be read, so the list
            // holds no half-filled pairs.
            if (node->GetEntryName(i, name).IsOK() && node->GetEntryValue(i, value).IsOK()) {
                entries.push_back({name.str(), value});
            }
        }
    }
    monitor.Disconnect();
}

// In process the constructor guarantees a camera, so the exception concerns network sessions,
// where the camera lives in another process or device.
zynsdk::virt::VirtualCamera& HostSession::Camera() {
    if (!camera_) {
        throw std::runtime_error(
            "this works on the in-process virtual camera only, not with --network");
    }
    return *camera_;
}

// In process the entries are read from the camera at the moment of the call. Over the network they
// come from what was read before ZYN_Load, so a feature that was not announced then gives an empty
// list.
std::vector<zynsdk::EnumEntry> HostSession::Entries(const std::string& feature) {
    if (camera_) {
        auto node = camera_->Feature(feature);
        return node ? node->GetEnumEntries() : std::vector<zynsdk::EnumEntry>{};
    }
    auto found = networkEntries_.find(feature);
    return found == networkEntries_.end() ? std::vector<zynsdk::EnumEntry>{} : found->second;
}

// Over the network just the lists of entries are read beforehand, not the current choice, hence
// the fixed text. "?" means that the feature is missing or could not be read.
std::string HostSession::CurrentEntryName(const std::string& feature) {
    if (!camera_) return "(not read over the network)";
    auto node = camera_->Feature(feature);
    zynsdk::EnumEntry entry;
    if (!node || !node->GetEnum(entry).IsOK()) return "?";
    return entry.name;
}

// An empty string means that no entry has this value or that the names are unknown; callers have
// to show the number then.
std::string EntryNameOfValue(HostSession& session, const std::string& feature, int64_t value) {
    for (const zynsdk::EnumEntry& entry : session.Entries(feature)) {
        if (entry.value == value) return entry.name;
    }
    return "";
}

// A number is tried first and returned as it is, without a check against the entries, so values
// can be set even when no names are known. A name must match exactly, including upper and lower
// case.
int64_t EntryValueFromText(HostSession& session, const std::string& feature,
                           const std::string& text, const std::string& what) {
    int64_t value = 0;
    if (ParseInteger(text, value)) return value;
    std::string names;
    for (const zynsdk::EnumEntry& entry : session.Entries(feature)) {
        if (entry.name == text) return entry.value;
        // Gathers the names passed over so far; after a loop without a match the list is complete
        // and goes into the error text.
        names += (names.empty() ? "" : ", ") + entry.name;
    }
    throw UsageError(what + ": \"" + text + "\" is neither a number nor one of: " +
                     (names.empty() ? "(the camera's entry names are unknown)" : names));
}

}  // namespace zynhost
