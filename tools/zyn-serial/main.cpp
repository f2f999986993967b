// zyn-serial: loads the ZYN_GEV plug-in with dlopen() the way a host does,
// against a virtual camera whose head answers a chosen camera ID. Prints the
// camera ID, firmware revision and model code the driver identified, then
// sends a line of bytes to serial port 1 of the camera and prints the reply.
//
//   zyn-serial [--camera-id 0x48] [--firmware 0x100] [--send TEXT | --send-hex "48 69"]
//              [--reply-count N] [--plugin PATH] [--debug]
#include <dlfcn.h>
#include <zynsdk/VirtualIPEngine.h>

#include <cctype>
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

// Read in main after loading, to print the revision the driver reports and not just the configured
// one.
constexpr uint32_t kFirmwareParameter = 701;

// An option not given keeps its default here. If one is repeated, the last one wins, and --send
// and --send-hex replace each other because both fill send.
struct Options {
    uint16_t cameraId = 0x0048;
    uint16_t firmware = 0x0100;
    std::vector<uint8_t> send = {'h', 'e', 'l', 'l', 'o'};
    uint32_t replyCount = 0;  // 0: whatever has arrived
    std::string plugin = ZYN_PLUGIN_PATH;
    int debug = 0;
};

// The stream is a parameter because requested help belongs on standard output, while help after a
// bad option goes to standard error.
void Usage(FILE* out) {
    std::fprintf(out,
                 "usage: zyn-serial [options]\n"
                 "  --camera-id ID     camera ID the virtual head answers (default 0x48)\n"
                 "  --firmware REV     firmware revision the head answers (default 0x100)\n"
                 "  --send TEXT        bytes to send to serial port 1 (default \"hello\")\n"
                 "  --send-hex HEX     bytes to send, as hex pairs (\"48 65 6c\" or \"48656c\")\n"
                 "  --reply-count N    bytes to wait for (default 0: whatever has arrived)\n"
                 "  --plugin PATH      plug-in to load (default: the one built with this tool)\n"
                 "  --debug            load the device with its debug log on\n"
                 "                     (ZYN_DEBUG_OUTPUT=- shows it on standard error)\n");
}

bool ParseNumber(const char* text, unsigned long max, unsigned long* value) {
    char* end = nullptr;
    const unsigned long parsed = std::strtoul(text, &end, 0);
    // Refuses text without a number, trailing characters as in "0x48z", and values above max. The
    // result is stored only after all three tests pass.
    if (end == text || *end != '\0' || parsed > max) return false;
    *value = parsed;
    return true;
}

// Gathers the digits first and pairs them afterwards, so separators carry no meaning: "48 69",
// "48:69" and "4869" all give the bytes 0x48 and 0x69.
bool ParseHex(const char* text, std::vector<uint8_t>* bytes) {
    std::string digits;
    for (const char* p = text; *p != '\0'; ++p) {
        // The cast matters where char is signed: isxdigit is undefined for negative values, which
        // bytes above 0x7F would become.
        if (std::isxdigit(static_cast<unsigned char>(*p))) {
            digits += *p;
        } else if (*p != ' ' && *p != ':' && *p != ',') {
            return false;
        }
    }
    // An empty or odd number of digits is refused before the output is cleared, so a failed parse
    // leaves the earlier bytes in place.
    if (digits.empty() || digits.size() % 2 != 0) return false;
    bytes->clear();
    for (size_t i = 0; i < digits.size(); i += 2) {
        // Only hex digits got this far, so stoul cannot throw, and two of them give at most 255.
        bytes->push_back(static_cast<uint8_t>(std::stoul(digits.substr(i, 2), nullptr, 16)));
    }
    return true;
}

// 0: run; 1: stop with success (help); 2: bad arguments.
int ParseOptions(int argc, char** argv, Options* options) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        unsigned long number = 0;
        if (arg == "--help" || arg == "-h") {
            Usage(stdout);
            return 1;
        } else if (arg == "--debug") {
            options->debug = 1;
        } else if (arg == "--camera-id" && hasValue && ParseNumber(argv[i + 1], 0xFFFF, &number)) {
            options->cameraId = static_cast<uint16_t>(number);
            ++i;
        } else if (arg == "--firmware" && hasValue && ParseNumber(argv[i + 1], 0xFFFF, &number)) {
            options->firmware = static_cast<uint16_t>(number);
            ++i;
        } else if (arg == "--send" && hasValue && argv[i + 1][0] != '\0') {
            // Takes the characters without the terminating zero, so "hi" sends two bytes. The
            // condition above turns down an empty text.
            options->send.assign(argv[i + 1], argv[i + 1] + std::strlen(argv[i + 1]));
            ++i;
        } else if (arg == "--send-hex" && hasValue && ParseHex(argv[i + 1], &options->send)) {
            // The bytes are already in place: ParseHex stored them while the condition was
            // evaluated. Only the argument is left to skip.
            ++i;
        } else if (arg == "--reply-count" && hasValue && ParseNumber(argv[i + 1], 4096, &number)) {
            // Capped at 4096 by the parse. A nonzero count later becomes the size of the reply
            // buffer.
            options->replyCount = static_cast<uint32_t>(number);
            ++i;
        } else if (arg == "--plugin" && hasValue) {
            options->plugin = argv[i + 1];
            ++i;
        } else {
            std::fprintf(stderr, "zyn-serial: bad or incomplete option '%s'\n", arg.c_str());
            Usage(stderr);
            return 2;
        }
    }
    return 0;
}

// Relies on the caller having zeroed info: the copy stops one byte short of the field's end, and
// that untouched zero terminates a long text.
void PutText(CameraOpenInfo& info, size_t offset, const std::string& text) {
    std::strncpy(info.Bytes + offset, text.c_str(), CameraOpenInfo::kFieldSize - 1);
}

std::string Hex(const uint8_t* bytes, uint32_t count) {
    std::string text;
    // Room for the longest piece: a space, two digits and the terminator. The first byte gets no
    // space, so 0x48 and 0x69 become "48 69", and a count of 0 gives an empty string.
    char pair[4];
    for (uint32_t i = 0; i < count; ++i) {
        std::snprintf(pair, sizeof(pair), i == 0 ? "%02X" : " %02X", bytes[i]);
        text += pair;
    }
    return text;
}

// Holds the plug-in library open while the tool uses it. The library stays
// mapped after dlclose (RTLD_NODELETE): its platform layer keeps process-wide
// services (the debug channel, the settings-file lock) alive up to exit.
class Library {
  public:
    explicit Library(const std::string& path)
        : handle_(dlopen(path.c_str(), RTLD_NOW | RTLD_NODELETE)) {}
    ~Library() {
        if (handle_ != nullptr) dlclose(handle_);
    }
    // Each handle has one owner; a copied object would call dlclose on it again.
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;
    void* Symbol(const char* name) const {
        return handle_ != nullptr ? dlsym(handle_, name) : nullptr;
    }
    bool IsLoaded() const { return handle_ != nullptr; }

  private:
    void* handle_;
};

}  // namespace

int main(int argc, char** argv) {
    Options options;
    const int parsed = ParseOptions(argc, argv, &options);
    if (parsed != 0) return parsed == 1 ? 0 : 2;

    // Declared ahead of everything that uses the plug-in, so its destructor runs after the device
    // is gone, on the error returns too.
    Library plugin(options.plugin);
    if (!plugin.IsLoaded()) {
        std::fprintf(stderr, "zyn-serial: cannot load %s: %s\n", options.plugin.c_str(), dlerror());
        return 1;
    }
    // The casts supply types that dlsym does not know. They must agree with the plug-in's exported
    // functions, or the calls below pass their arguments wrongly.
    auto load = reinterpret_cast<LoadFn>(plugin.Symbol("ZYN_Load"));
    auto unload = reinterpret_cast<UnLoadFn>(plugin.Symbol("ZYN_UnLoad"));
    if (load == nullptr || unload == nullptr) {
        std::fprintf(stderr, "zyn-serial: %s lacks ZYN_Load or ZYN_UnLoad\n",
                     options.plugin.c_str());
        return 1;
    }

    zynsdk::virt::CameraConfig config;
    config.mac = "00:11:1c:5e:00:01";
    config.ip = "169.254.94.1";
    config.cameraId = options.cameraId;
    // Sets what the virtual head answers, so the revision printed later can be compared with the
    // one asked for by --firmware.
    config.firmware = options.firmware;
    auto camera = zynsdk::virt::AddCamera(config);
    if (!camera) {
        std::fprintf(stderr, "zyn-serial: cannot add the virtual camera %s\n", config.mac.c_str());
        return 1;
    }

    CameraOpenInfo info;
    // Clears all fields at once; PutText then needs to write only the text and finds its
    // terminator already there.
    std::memset(&info, 0, sizeof(info));
    PutText(info, CameraOpenInfo::kCameraIpOffset, config.ip);
    PutText(info, CameraOpenInfo::kCameraMacOffset, config.mac);
    PutText(info, CameraOpenInfo::kAdapterMacOffset, "00:0c:29:00:00:01");
    PutText(info, CameraOpenInfo::kAdapterIpOffset, "169.254.94.100");
    CameraOpenParam param;
    std::memset(&param, 0, sizeof(param));
    param.Words[kOpenParamPacketSizeWord] = 1440;

    CZYNSPECDEVICE* device = load(options.debug, 0, info, param);
    if (device == nullptr) {
        std::printf("Camera ID 0x%04X: ZYN_Load failed (not a supported camera head?)\n",
                    options.cameraId);
        // The load failed, so only the camera is cleaned up; there is no device to hand to
        // ZYN_UnLoad.
        zynsdk::virt::RemoveAllCameras();
        return 1;
    }

    // The firmware the driver read from the head; the configured one if the
    // driver cannot report it.
    uint32_t firmware = options.firmware;
    // A separate variable, so that whatever a failed call leaves in it is ignored. The value is
    // taken over only when the result is 0.
    uint32_t reported = options.firmware;
    if (device->GetParameter(kFirmwareParameter, &reported) == 0) firmware = reported;
    std::printf("Camera ID 0x%04X, firmware 0x%04X, model code %d\n", options.cameraId, firmware,
                device->GetCameraType());

    uint8_t port = 1;
    // With a count of 0 the driver reads whatever has arrived: leave room for
    // more than the echo of what was sent.
    const size_t room = options.send.size() > 4096 ? options.send.size() : 4096;
    std::vector<uint8_t> reply(options.replyCount != 0 ? options.replyCount : room);
    // Goes in as the number of bytes wanted and is printed afterwards as the number received. The
    // dump below reads that many bytes from reply, so it must stay within the buffer's size.
    uint32_t count = options.replyCount;
    const int32_t result =
        device->SerialWriteRead(&port, options.send.data(),
                                static_cast<uint32_t>(options.send.size()), reply.data(), &count);
    std::printf("Sent to serial port 1 (%zu bytes): %s\n", options.send.size(),
                Hex(options.send.data(), static_cast<uint32_t>(options.send.size())).c_str());
    std::printf("Reply (%u bytes, result %d): %s\n", count, result,
                Hex(reply.data(), count).c_str());

    // Unloading comes before the camera is removed, so the device never outlives the camera it was
    // opened on.
    unload(device);
    zynsdk::virt::RemoveAllCameras();
    // The exit status follows the serial exchange. It is returned only here, so a failed exchange
    // still prints its reply line and goes through the same cleanup.
    return result == 0 ? 0 : 1;
}
