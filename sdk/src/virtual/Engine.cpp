// The registry of virtual cameras and the transport that reaches them.
#include "virtual/Engine.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "virtual/Camera.h"
#include "virtual/ImagePlayer.h"

namespace zynsdk::virt {

#ifdef _WIN32
void KeepSdkLoaded();
#endif

namespace {

// Lower bound that IsUsable puts on maxPacketSize: 576 is accepted, 575 makes AddCamera fail.
constexpr uint32_t kMinPacketSize = 576;

// Cameras are shut down (threads joined) when the process ends.
struct CameraRegistry {
    // Guards the list of cameras, not the cameras themselves. It is not recursive, so code holding
    // it must not call FindInternal, and it is released before any Shutdown outside the
    // destructor.
    std::mutex mutex;
    std::vector<std::shared_ptr<Camera>> cameras;
    ~CameraRegistry() {
        for (const auto& camera : cameras) camera->Shutdown();
    }
};

// Creates the registry on first use; the language makes that first call thread-safe.
CameraRegistry& Registry() {
#ifdef _WIN32
    // Never destroyed on Windows: when a process ends, the system ends every
    // other thread before the DLL's destructors run, so Shutdown would wait
    // for camera threads that are gone. The DLL is kept loaded instead of
    // being unloaded under running camera threads (KeepLoaded.cpp).
    static CameraRegistry* registry = [] {
        KeepSdkLoaded();
        return new CameraRegistry;
    }();
    return *registry;
#else
    static CameraRegistry registry;
    return registry;
#endif
}

// Returns a shared owner, so the camera stays alive for the caller even if another thread removes
// it right after the lock is released.
std::shared_ptr<Camera> FindInternal(const std::string& address) {
    CameraRegistry& registry = Registry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    for (const auto& camera : registry.cameras) {
        if (camera->Matches(address)) return camera;
    }
    return nullptr;
}

bool IsMacText(const std::string& text) {
    // Six pairs of hex digits separated by ':' or '-'.
    if (text.size() != 17) return false;
    // 17 characters are six pairs plus five separators, so i % 3 == 2 picks out the separators at
    // 2, 5, 8, 11 and 14. Each one is checked alone, so ':' and '-' may be mixed.
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (i % 3 == 2) {
            if (c != ':' && c != '-') return false;
        } else if (!std::isxdigit(c)) {
            return false;
        }
    }
    return true;
}

// A sensor size of 0 stands for the image size: width 640 with sensorWidth 0 passes, with
// sensorWidth 320 it fails. The IP text only has to be non-empty, and a NaN frame rate fails the
// >= 0.0 test.
bool IsUsable(const CameraConfig& config) {
    const uint32_t sensorWidth = config.sensorWidth != 0 ? config.sensorWidth : config.width;
    const uint32_t sensorHeight = config.sensorHeight != 0 ? config.sensorHeight : config.height;
    return IsMacText(config.mac) && !config.ip.empty() && config.width >= 8 && config.height >= 1 &&
           sensorWidth >= config.width && sensorHeight >= config.height &&
           PvPixelTypeFromName(config.pixelFormat.c_str()) != PvPixelTypes::Undefined &&
           config.maxPacketSize >= kMinPacketSize && config.frameRate >= 0.0;
}

// The cameras of the file named by ZYN_VIRTUAL_CAMERAS, once per process.
void LoadEnvironmentCameras() {
    static std::once_flag once;
    // Threads arriving during the load wait here until it is done, so none of them misses a camera
    // of the file. The load goes through AddCamera, which must not call this function: re-entering
    // the same call_once would deadlock.
    std::call_once(once, [] {
        const char* path = std::getenv("ZYN_VIRTUAL_CAMERAS");
        if (path == nullptr || *path == '\0') return;
        std::string error;
        LoadCamerasFromFile(path, &error);
        // Tested instead of the returned count, because bad sections are reported even when others
        // were added.
        if (!error.empty())
            std::fprintf(stderr, "zynsdk: ZYN_VIRTUAL_CAMERAS: %s\n", error.c_str());
    });
}

class VirtualTransport final : public Transport {
  public:
    const char* Name() const override { return "virtual"; }

    // The transport's methods trigger the environment load; FindCamera and Cameras do not, so they
    // show those cameras only after a first transport lookup.
    bool Knows(const std::string& address) override {
        LoadEnvironmentCameras();
        return FindInternal(address) != nullptr;
    }

    std::unique_ptr<DeviceTransport> Connect(const std::string& address, PvAccessType access,
                                             PvResult& result) override {
        LoadEnvironmentCameras();
        std::shared_ptr<Camera> camera = FindInternal(address);
        if (!camera) {
            result = PvResult::NOT_FOUND;
            return nullptr;
        }
        // The registry lock is already released here, so connecting to one camera does not hold up
        // lookups of others.
        return camera->Connect(access, result);
    }

    std::unique_ptr<StreamTransport> OpenStream(const std::string& deviceAddress,
                                                uint16_t localPort, uint16_t channel,
                                                const std::string& localIp, FrameReceiver* receiver,
                                                PvResult& result) override {
        LoadEnvironmentCameras();
        std::shared_ptr<Camera> camera = FindInternal(deviceAddress);
        if (!camera) {
            result = PvResult::NOT_FOUND;
            return nullptr;
        }
        // Channel 0 is the only one accepted. The address is checked first, so an unknown address
        // yields NOT_FOUND whatever the channel.
        if (channel != 0) {
            result = PvResult::INVALID_PARAMETER;
            return nullptr;
        }
        return camera->OpenStream(localPort, localIp, receiver, result);
    }
};

}  // namespace

std::shared_ptr<Transport> BuiltInTransport() { return std::make_shared<VirtualTransport>(); }

VirtualCamera::~VirtualCamera() = default;

std::shared_ptr<VirtualCamera> AddCamera(const CameraConfig& config) {
    return AddCamera(config, nullptr);
}

std::shared_ptr<VirtualCamera> AddCamera(const CameraConfig& config, std::string* error) {
    // Stores the reason if the caller wants one and yields the null result, so that each failure
    // is a single return. On success the caller's string is left untouched.
    auto fail = [error](const std::string& reason) {
        if (error != nullptr) *error = reason;
        return nullptr;
    };
    if (!IsUsable(config))
        return fail(
            "bad settings (MAC or IP text, a size above the sensor size, pixel format or packet "
            "size)");
    // Checked again under the lock below; this spares decoding for nothing.
    if (FindInternal(config.mac) || FindInternal(config.ip))
        return fail("a camera with MAC " + config.mac + " or IP " + config.ip + " exists");
    // Decoded before the camera exists, so a bad file leaves nothing running.
    std::unique_ptr<ImagePlayer> images;
    if (!config.images.empty()) {
        std::string reason;
        // Runs without the registry lock, so lookups are not blocked while images are decoded.
        images = ImagePlayer::Load(config.images, reason);
        if (!images) return fail("Images: " + reason);
    }
    CameraRegistry& registry = Registry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    // Another thread may have added the same address during decoding. The check and the push_back
    // share one lock, which keeps addresses unique; the loop is written out because FindInternal
    // would lock the mutex again.
    for (const auto& camera : registry.cameras) {
        if (camera->Matches(config.mac) || camera->Matches(config.ip)) {
            return fail("a camera with MAC " + config.mac + " or IP " + config.ip + " exists");
        }
    }
    auto camera = std::make_shared<Camera>(config, std::move(images));
    registry.cameras.push_back(camera);
    return camera;
}

bool RemoveCamera(const std::string& macOrIp) {
    std::shared_ptr<Camera> removed;
    {
        CameraRegistry& registry = Registry();
        std::lock_guard<std::mutex> lock(registry.mutex);
        auto found = std::find_if(registry.cameras.begin(), registry.cameras.end(),
                                  [&](const auto& camera) { return camera->Matches(macOrIp); });
        if (found == registry.cameras.end()) return false;
        removed = *found;
        registry.cameras.erase(found);
    }
    // Shutdown joins the camera's threads. With the registry lock still held, a camera thread
    // waiting for that lock could never finish, and this join would hang.
    removed->Shutdown();
    return true;
}

void RemoveAllCameras() {
    std::vector<std::shared_ptr<Camera>> removed;
    {
        CameraRegistry& registry = Registry();
        std::lock_guard<std::mutex> lock(registry.mutex);
        // Empties the registry in one step, so lookups stop finding the cameras before the first
        // one is shut down.
        removed.swap(registry.cameras);
    }
    for (const auto& camera : removed) camera->Shutdown();
}

std::shared_ptr<VirtualCamera> FindCamera(const std::string& macOrIp) {
    return FindInternal(macOrIp);
}

// Returns a snapshot: later additions and removals do not change it, and a camera in it may have
// been shut down since.
std::vector<std::shared_ptr<VirtualCamera>> Cameras() {
    CameraRegistry& registry = Registry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    return {registry.cameras.begin(), registry.cameras.end()};
}

}  // namespace zynsdk::virt
