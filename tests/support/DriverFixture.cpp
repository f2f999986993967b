/*
 * Builds the surroundings of a driver test and takes them down again. SetUp installs the clock and
 * the debug capture and points the settings at a private directory before the test body runs.
 * AddCamera leaves the newest camera in camera_, and Load writes that camera's MAC and IP into the
 * open record, so a camera has to be added before the Load meant for it. TearDown unloads the
 * device first, then removes the cameras, the settings and the clock.
 */
#include "DriverFixture.h"

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#ifdef _WIN32
#include <zynplatform/PlatformTestHooks.h>
#endif

namespace zyn::test {

namespace {
// strncpy writes no terminator when it cuts a text short, so the record must already be zeroed;
// the field's last byte then ends the text.
void PutText(CameraOpenInfo& info, size_t offset, const std::string& text) {
    std::strncpy(info.Bytes + offset, text.c_str(), CameraOpenInfo::kFieldSize - 1);
}
std::atomic<uint32_t> g_nextCamera{1};
}  // namespace

CameraOpenInfo MakeOpenInfo(const std::string& cameraMac, const std::string& cameraIp,
                            const std::string& adapterMac, const std::string& adapterIp) {
    CameraOpenInfo info;
    std::memset(&info, 0, sizeof(info));
    PutText(info, CameraOpenInfo::kCameraIpOffset, cameraIp);
    PutText(info, CameraOpenInfo::kCameraMacOffset, cameraMac);
    PutText(info, CameraOpenInfo::kAdapterMacOffset, adapterMac);
    PutText(info, CameraOpenInfo::kAdapterIpOffset, adapterIp);
    return info;
}

CameraOpenParam MakeOpenParam(int32_t packetSize) {
    CameraOpenParam param;
    std::memset(&param, 0, sizeof(param));
    param.Words[kOpenParamPacketSizeWord] = packetSize;
    return param;
}

zynsdk::virt::CameraConfig UniqueCameraConfig(uint16_t cameraId) {
    const uint32_t n = g_nextCamera.fetch_add(1);
    // The low byte of the process ID separates test programs running side by side. With process ID
    // 4660 (0x1234) and n = 1 the camera gets MAC 00:11:1c:34:00:01 and IP 10.52.0.1.
    const uint32_t pid = static_cast<uint32_t>(getpid()) & 0xFF;
    char mac[32];
    char ip[32];
    std::snprintf(mac, sizeof(mac), "00:11:1c:%02x:%02x:%02x", pid, (n >> 8) & 0xFF, n & 0xFF);
    std::snprintf(ip, sizeof(ip), "10.%u.%u.%u", pid, (n >> 8) & 0xFF, n & 0xFF);
    zynsdk::virt::CameraConfig config;
    config.mac = mac;
    config.ip = ip;
    config.cameraId = cameraId;
    return config;
}

void DriverTest::SetUp() {
    clockGuard_ = std::make_unique<zyn::platform::ScopedClock>(&clock_);
    debug_ = std::make_unique<zyn::platform::DebugCapture>();
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    // Kept apart from the value so that TearDown can tell a variable that was unset from one that
    // was set but empty.
    hadXdg_ = xdg != nullptr;
    if (hadXdg_) savedXdg_ = xdg;
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "." + info->name();
    // Names of parameterized tests contain slashes, which would nest directories:
    // Windows/StatisticsTest.FrameRateWindow/99 becomes Windows_StatisticsTest.FrameRateWindow_99.
    for (char& c : name)
        if (c == '/') c = '_';
    settingsDir_ = (std::filesystem::temp_directory_path() /
                    ("zyn-test-" + std::to_string(getpid()) + "-" + name))
                       .string();
    // What an earlier run left (a path too long for Windows to remove, say)
    // is no reason to fail.
    std::error_code leftover;
    std::filesystem::remove_all(settingsDir_, leftover);
    std::filesystem::create_directories(settingsDir_);
#ifdef _WIN32
    // There the settings directory is the Windows directory, which no
    // environment variable moves.
    zyn::platform::SetSystemSettingsDirectoryOverride(
        (std::filesystem::path(settingsDir_) / "zyn-gev").string());
#else
    setenv("XDG_CONFIG_HOME", settingsDir_.c_str(), 1);
#endif
}

void DriverTest::TearDown() {
    // Comes first, while the cameras, the settings directory and the test clock are still in place
    // for the unloading device.
    Unload();
    for (const auto& camera : cameras_) zynsdk::virt::RemoveCamera(camera->Config().mac);
    cameras_.clear();
    camera_.reset();
#ifdef _WIN32
    zyn::platform::SetSystemSettingsDirectoryOverride("");
#else
    if (hadXdg_)
        setenv("XDG_CONFIG_HOME", savedXdg_.c_str(), 1);
    else
        unsetenv("XDG_CONFIG_HOME");
#endif
    std::error_code ec;
    std::filesystem::remove_all(settingsDir_, ec);
    debug_.reset();
    clockGuard_.reset();
}

std::shared_ptr<zynsdk::virt::VirtualCamera> DriverTest::AddCamera(
    std::optional<zynsdk::virt::CameraConfig> config) {
    zynsdk::virt::CameraConfig c = config ? *config : UniqueCameraConfig();
    // Fills in just the missing address and keeps one the test chose.
    if (c.mac.empty() || c.ip.empty()) {
        const auto unique = UniqueCameraConfig();
        if (c.mac.empty()) c.mac = unique.mac;
        if (c.ip.empty()) c.ip = unique.ip;
    }
    camera_ = zynsdk::virt::AddCamera(c);
    // TearDown dereferences each entry, so a null camera must stay out of the list.
    if (camera_) cameras_.push_back(camera_);
    // An EXPECT, because gtest's ASSERT macros need a function that returns void.
    EXPECT_NE(camera_, nullptr) << "virtual camera " << c.mac << " could not be added";
    return camera_;
}

CZYNGEV* DriverTest::Load(int debug, int cameraIndex, int32_t packetSize) {
    // Without a camera the all-zero addresses are passed on, so a test can also load with no
    // camera added.
    const std::string mac = camera_ ? camera_->Config().mac : "00:00:00:00:00:00";
    const std::string ip = camera_ ? camera_->Config().ip : "0.0.0.0";
    CZYNSPECDEVICE* device =
        ZYN_Load(debug, cameraIndex, MakeOpenInfo(mac, ip), MakeOpenParam(packetSize));
    device_ = static_cast<CZYNGEV*>(device);
    return device_;
}

void DriverTest::Unload() {
    // Clearing device_ afterwards lets a test unload by itself and TearDown call this again.
    if (device_ != nullptr) ZYN_UnLoad(device_);
    device_ = nullptr;
}

std::vector<uint32_t> DriverTest::PausesOfThisThread() const {
    return clock_.PausesOf(zyn::platform::CurrentThreadId());
}

std::string DriverTest::SettingsPath(const std::string& fileName) const {
    return (std::filesystem::path(settingsDir_) / "zyn-gev" / fileName).string();
}

}  // namespace zyn::test
