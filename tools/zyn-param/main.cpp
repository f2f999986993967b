// zyn-param: loads the ZYN_GEV plug-in with dlopen() the way a host does,
// against a virtual camera, and runs a list of commands on it:
//
//   set ID VALUE   SetParameter(ID, VALUE), then GetParameter(ID) to show the effect
//   get ID         GetParameter(ID)
//   demo           starts acquisition and switches the pixel format with parameters 14
//                  (bit mode) and 301 (Bayer/colour mode) and the region with 0 and 1,
//                  capturing a frame after each change to show its size
//
//   zyn-param [options] COMMAND...     e.g.  zyn-param set 0 320 get 0 demo
#include <dlfcn.h>
#include <zynsdk/VirtualIPEngine.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "CZYNSPECDEVICE.h"
#include "ZYN_Types.h"

namespace {

using LoadFn = CZYNSPECDEVICE* (*)(int, int, CameraOpenInfo, CameraOpenParam);
using UnLoadFn = void (*)(CZYNSPECDEVICE*);

// Parameter numbers used by the demo and ShowFrame. The set and get commands are not limited to
// these; they pass on any 32-bit ID.
constexpr uint32_t kWidth = 0;
constexpr uint32_t kHeight = 1;
constexpr uint32_t kBitMode = 14;
constexpr uint32_t kBayerMode = 301;

// One queued action. Get uses only id, Demo uses neither number, and the unused ones stay 0.
struct Command {
    enum class Kind { Set, Get, Demo } kind;
    uint32_t id = 0;
    uint32_t value = 0;
};

// These defaults are what a run without options uses. An empty settingsDir leaves the environment
// untouched, and an empty command list is filled with the demo by ParseArguments.
struct Options {
    uint16_t cameraId = 0x0048;
    uint32_t width = 640;
    uint32_t height = 480;
    std::string pixelFormat = "Mono8";
    std::string plugin = ZYN_PLUGIN_PATH;
    std::string settingsDir;
    int debug = 0;
    std::vector<Command> commands;
};

void Usage() {
    std::printf(
        "usage: zyn-param [options] COMMAND...\n"
        "commands (run in order on one device):\n"
        "  set ID VALUE        SetParameter(ID, VALUE), then read ID back\n"
        "  get ID              GetParameter(ID)\n"
        "  demo                switch the pixel format and the region while streaming and\n"
        "                      show the size of a captured frame after each change\n"
        "options:\n"
        "  --camera-id ID      camera ID the virtual head answers (default 0x48, model 211)\n"
        "  --width N           initial image width of the virtual camera (default 640)\n"
        "  --height N          initial image height (default 480)\n"
        "  --pixel-format NAME initial \"PixelFormat\" entry (default Mono8)\n"
        "  --settings-dir DIR  keep the driver's settings files in DIR (XDG_CONFIG_HOME)\n"
        "  --plugin PATH       plug-in to load (default: the one built with this tool)\n"
        "  --debug             load the device with its debug log on\n"
        "Numbers may be decimal or 0x-hex. Without a command, 'demo' runs.\n");
}

bool ParseNumber(const char* text, unsigned long max, unsigned long* value) {
    char* end = nullptr;
    // Base 0 lets the prefix choose the notation: "0x48" and "72" both give 72.
    const unsigned long parsed = std::strtoul(text, &end, 0);
    // Text without a number leaves end at the start, "12x" leaves it on the 'x', and a value above
    // max is refused too. The caller's variable is written only on success.
    if (end == text || *end != '\0' || parsed > max) return false;
    *value = parsed;
    return true;
}

// 0: run; 1: stop with success (help); 2: bad arguments.
int ParseArguments(int argc, char** argv, Options* options) {
    // Options and commands may be mixed. Commands are queued in the order given, while options
    // describe the whole run, because the camera and the device are created only after parsing.
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        unsigned long number = 0;
        unsigned long second = 0;
        if (arg == "--help" || arg == "-h") {
            Usage();
            return 1;
        } else if (arg == "--debug") {
            options->debug = 1;
        } else if (arg == "--camera-id" && hasValue && ParseNumber(argv[i + 1], 0xFFFF, &number)) {
            // ParseNumber has already capped the value at 0xFFFF, so the cast loses nothing. The
            // extra increment skips the value just used.
            options->cameraId = static_cast<uint16_t>(number);
            ++i;
        } else if (arg == "--width" && hasValue && ParseNumber(argv[i + 1], 65535, &number)) {
            options->width = static_cast<uint32_t>(number);
            ++i;
        } else if (arg == "--height" && hasValue && ParseNumber(argv[i + 1], 65535, &number)) {
            options->height = static_cast<uint32_t>(number);
            ++i;
        } else if (arg == "--pixel-format" && hasValue) {
            options->pixelFormat = argv[++i];
        } else if (arg == "--settings-dir" && hasValue) {
            options->settingsDir = argv[++i];
        } else if (arg == "--plugin" && hasValue) {
            options->plugin = argv[++i];
        } else if (arg == "set" && i + 2 < argc && ParseNumber(argv[i + 1], 0xFFFFFFFF, &number) &&
                   ParseNumber(argv[i + 2], 0xFFFFFFFF, &second)) {
            // Both numbers must parse before anything is queued. "set 0 320" stores id 0 and value
            // 320, then steps over two arguments.
            options->commands.push_back(
                {Command::Kind::Set, static_cast<uint32_t>(number), static_cast<uint32_t>(second)});
            i += 2;
        } else if (arg == "get" && hasValue && ParseNumber(argv[i + 1], 0xFFFFFFFF, &number)) {
            options->commands.push_back({Command::Kind::Get, static_cast<uint32_t>(number), 0});
            ++i;
        } else if (arg == "demo") {
            options->commands.push_back({Command::Kind::Demo, 0, 0});
        } else {
            // A known option with a missing or unacceptable value also lands here, since its
            // condition fails: "--width 70000" exceeds 65535 and is reported under the name
            // "--width".
            std::fprintf(stderr, "zyn-param: bad or incomplete argument '%s'\n", arg.c_str());
            Usage();
            return 2;
        }
    }
    if (options->commands.empty()) options->commands.push_back({Command::Kind::Demo, 0, 0});
    return 0;
}

// Copies at most kFieldSize - 1 characters, so the last byte of the field is never written. The
// caller must zero the structure first; that byte is what terminates a text that fills the field.
void PutText(CameraOpenInfo& info, size_t offset, const std::string& text) {
    std::strncpy(info.Bytes + offset, text.c_str(), CameraOpenInfo::kFieldSize - 1);
}

// Closes the plug-in library when the tool is done with it.
class Library {
  public:
    // RTLD_NOW resolves the plug-in's undefined symbols during loading, so a missing function
    // shows up as a failed load and not in the middle of a run.
    explicit Library(const std::string& path) : handle_(dlopen(path.c_str(), RTLD_NOW)) {}
    ~Library() {
        if (handle_ != nullptr) dlclose(handle_);
    }
    // A copy would own the same handle and close it a second time, so copying is ruled out.
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;
    // Null means either that the library did not load or that it lacks the name. main checks
    // IsLoaded first, so there a null can only mean the latter. The returned addresses are usable
    // only while this object lives.
    void* Symbol(const char* name) const {
        return handle_ != nullptr ? dlsym(handle_, name) : nullptr;
    }
    bool IsLoaded() const { return handle_ != nullptr; }

  private:
    void* handle_;
};

// The codes do not follow the depth: 0 is 10 bits while 2 is 8 bits. The mapping has to be listed
// case by case and cannot be calculated.
const char* BitModeName(uint32_t bitMode) {
    switch (bitMode) {
        case 2:
            return "8 bits";
        case 0:
            return "10 bits";
        case 3:
            return "12 bits";
        case 10:
            return "16 bits";
        default:
            return "no format";
    }
}

const char* BayerModeName(uint32_t bayerMode) {
    static const char* const kNames[] = {"Bayer GB", "Bayer GR",   "Bayer RG",
                                         "Bayer BG", "monochrome", "packed RGB"};
    // The mode is the index into the table, so the bound must change along with the number of
    // names. For example, 2 gives "Bayer RG" and 6 gives "none".
    return bayerMode < 6 ? kNames[bayerMode] : "none";
}

// The "PixelFormat" entry the virtual camera streams now.
std::string CameraPixelFormat(zynsdk::virt::VirtualCamera& camera) {
    // Asks the camera directly, not the driver, so the output shows what a driver setting did at
    // the far end. A missing feature or a failed read gives "?".
    auto feature = camera.Feature("PixelFormat");
    zynsdk::EnumEntry entry;
    if (!feature || !feature->GetEnum(entry).IsOK()) return "?";
    return entry.name;
}

void Get(CZYNSPECDEVICE& device, uint32_t id) {
    // Preset to all ones so that a call which leaves the variable alone is recognisable in the
    // output, as 0xFFFFFFFF.
    uint32_t value = 0xFFFFFFFFu;
    const int32_t result = device.GetParameter(id, &value);
    std::printf("GetParameter(%u) -> result %d, value %u (0x%X)\n", id, result, value, value);
}

// Reports only the result code. The effect is shown by what follows: Get for the set command,
// ShowFrame in the demo.
void Set(CZYNSPECDEVICE& device, uint32_t id, uint32_t value) {
    const int32_t result = device.SetParameter(id, value);
    std::printf("SetParameter(%u, %u) -> result %d\n", id, value, result);
}

// Captures one frame into the driver's buffer and prints what it holds.
void ShowFrame(CZYNSPECDEVICE& device, zynsdk::virt::VirtualCamera& camera) {
    uint32_t bitMode = 0;
    uint32_t bayerMode = 0;
    // The two modes come from the driver and the format name from the camera, so the printed line
    // puts both views of the same setting side by side.
    device.GetParameter(kBitMode, &bitMode);
    device.GetParameter(kBayerMode, &bayerMode);
    FrameInfo frame{};
    const int32_t result = device.CaptureFrame(&frame);
    std::printf("    \"%s\" (bit mode %u: %s, colour mode %u: %s)\n",
                CameraPixelFormat(camera).c_str(), bitMode, BitModeName(bitMode), bayerMode,
                BayerModeName(bayerMode));
    // Without a frame there are no sizes worth printing, since the structure was only zeroed. The
    // demo carries on with its next step.
    if (result != 0) {
        std::printf("    CaptureFrame -> result %d, no frame\n", result);
        return;
    }
    std::printf("    frame %u: Size %u bytes, %u x %u, BitsPerPixel %u\n", frame.BlockId,
                frame.Size, frame.Width, frame.Height, frame.BitsPerPixel);
}

// Capture is started once and stays on through all the steps, so each setting is changed while
// streaming. The start and stop results are printed but do not alter the flow.
void Demo(CZYNSPECDEVICE& device, zynsdk::virt::VirtualCamera& camera) {
    std::printf("StartCapture -> result %d\n", device.StartCapture());
    std::printf("Before any change:\n");
    ShowFrame(device, camera);

    struct Step {
        const char* what;
        uint32_t id;
        uint32_t value;
    };
    // Steps build on each other, so their order matters. Bayer RG is chosen while 10 bits is set,
    // and both size changes are made in monochrome. If the camera takes 400 and 240 and refuses
    // 4096, the last frame is still 400 x 240.
    static const Step kSteps[] = {
        {"10 bits per pixel", kBitMode, 0},
        {"Bayer RG order", kBayerMode, 2},
        {"back to 8 bits", kBitMode, 2},
        {"packed RGB", kBayerMode, 5},
        {"monochrome", kBayerMode, 4},
        {"width 400", kWidth, 400},
        {"height 240", kHeight, 240},
        {"width beyond the sensor (the camera refuses it; frames keep their size)", kWidth, 4096},
    };
    for (const Step& step : kSteps) {
        // Leaves the cursor indented by four spaces, so the line printed by Set lines up with
        // those of ShowFrame.
        std::printf("%s:\n    ", step.what);
        Set(device, step.id, step.value);
        ShowFrame(device, camera);
    }
    std::printf("StopCapture -> result %d\n", device.StopCapture());
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    const int parsed = ParseArguments(argc, argv, &options);
    if (parsed != 0) return parsed == 1 ? 0 : 2;
    // Has to happen before the plug-in is loaded, so that its code finds the directory whenever it
    // reads the variable. The final 1 replaces a value already set.
    if (!options.settingsDir.empty()) setenv("XDG_CONFIG_HOME", options.settingsDir.c_str(), 1);

    // Lives until main returns, so the library is closed on every path, and after the device has
    // been unloaded.
    Library plugin(options.plugin);
    if (!plugin.IsLoaded()) {
        std::fprintf(stderr, "zyn-param: cannot load %s: %s\n", options.plugin.c_str(), dlerror());
        return 1;
    }
    // dlsym returns an untyped address, so the compiler cannot check these signatures. LoadFn and
    // the structures it passes by value must match what the plug-in was built with.
    auto load = reinterpret_cast<LoadFn>(plugin.Symbol("ZYN_Load"));
    auto unload = reinterpret_cast<UnLoadFn>(plugin.Symbol("ZYN_UnLoad"));
    if (load == nullptr || unload == nullptr) {
        std::fprintf(stderr, "zyn-param: %s lacks ZYN_Load or ZYN_UnLoad\n",
                     options.plugin.c_str());
        return 1;
    }

    zynsdk::virt::CameraConfig config;
    // The same address strings go into the open information below, which is how the device is
    // pointed at this camera. Change them in config only, and both uses stay in step.
    config.mac = "00:11:1c:5e:00:02";
    config.ip = "169.254.94.2";
    config.cameraId = options.cameraId;
    config.width = options.width;
    config.height = options.height;
    config.pixelFormat = options.pixelFormat;
    // The camera has to exist before ZYN_Load is called, since the load opens it.
    auto camera = zynsdk::virt::AddCamera(config);
    if (!camera) {
        std::fprintf(stderr, "zyn-param: cannot add the virtual camera %s\n", config.mac.c_str());
        return 1;
    }

    CameraOpenInfo info;
    // PutText depends on this zeroing for its terminators, and the fields not filled in below stay
    // empty.
    std::memset(&info, 0, sizeof(info));
    PutText(info, CameraOpenInfo::kCameraIpOffset, config.ip);
    PutText(info, CameraOpenInfo::kCameraMacOffset, config.mac);
    PutText(info, CameraOpenInfo::kAdapterMacOffset, "00:0c:29:00:00:02");
    PutText(info, CameraOpenInfo::kAdapterIpOffset, "169.254.94.100");
    CameraOpenParam param;
    std::memset(&param, 0, sizeof(param));
    param.Words[kOpenParamPacketSizeWord] = 1440;

    CZYNSPECDEVICE* device = load(options.debug, 0, info, param);
    if (device == nullptr) {
        std::printf("Camera ID 0x%04X: ZYN_Load failed (not a supported camera head?)\n",
                    options.cameraId);
        // No device exists on this path, so there is nothing to unload, but the virtual camera
        // still has to go.
        zynsdk::virt::RemoveAllCameras();
        return 1;
    }
    std::printf("Camera ID 0x%04X, model code %d, pixel format \"%s\"\n", options.cameraId,
                device->GetCameraType(), CameraPixelFormat(*camera).c_str());

    // All commands share one device, so a set affects the gets and demos after it. Result codes
    // are only printed: a refused parameter neither stops the list nor changes the exit status.
    for (const Command& command : options.commands) {
        switch (command.kind) {
            case Command::Kind::Set:
                Set(*device, command.id, command.value);
                Get(*device, command.id);
                break;
            case Command::Kind::Get:
                Get(*device, command.id);
                break;
            case Command::Kind::Demo:
                Demo(*device, *camera);
                break;
        }
    }

    // The device goes first, while its camera still exists and the plug-in code is still mapped;
    // the library closes last, when main returns.
    unload(device);
    zynsdk::virt::RemoveAllCameras();
    return 0;
}
