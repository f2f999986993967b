// Shared fixture of the driver tests: a virtual camera, a recording clock, a
// capture of the debug channel, a private settings directory, and the device
// loaded through ZYN_Load the way a host loads it.
#pragma once

#include <gtest/gtest.h>
#include <zynplatform/Platform.h>
#include <zynsdk/VirtualIPEngine.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CZYNGEV.h"

namespace zyn::test {

CameraOpenInfo MakeOpenInfo(const std::string& cameraMac, const std::string& cameraIp,
                            const std::string& adapterMac = "00:0c:29:aa:bb:cc",
                            const std::string& adapterIp = "169.254.10.100");
CameraOpenParam MakeOpenParam(int32_t packetSize = 1440);

// A camera config with a MAC and IP unique to this process.
zynsdk::virt::CameraConfig UniqueCameraConfig(uint16_t cameraId = 0x0048);

class DriverTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // Adds the virtual camera (a unique MAC/IP unless the config sets them).
    std::shared_ptr<zynsdk::virt::VirtualCamera> AddCamera(
        std::optional<zynsdk::virt::CameraConfig> config = std::nullopt);
    // ZYN_Load for the camera added last; null when loading failed.
    CZYNGEV* Load(int debug = 1, int cameraIndex = 0, int32_t packetSize = 1440);
    // ZYN_UnLoad of the device loaded last (harmless when none).
    void Unload();
    // The interface as the host sees it.
    CZYNSPECDEVICE* Host() const { return device_; }

    // Pauses the calling thread asked for, in order (from the recording clock).
    std::vector<uint32_t> PausesOfThisThread() const;
    // Path of a file in this test's private settings directory.
    std::string SettingsPath(const std::string& fileName) const;

    zyn::platform::RecordingClock clock_;
    std::unique_ptr<zyn::platform::ScopedClock> clockGuard_;
    std::unique_ptr<zyn::platform::DebugCapture> debug_;
    std::shared_ptr<zynsdk::virt::VirtualCamera> camera_;
    CZYNGEV* device_ = nullptr;
    std::string settingsDir_;

  private:
    // Every camera this test added, removed at its end.
    std::vector<std::shared_ptr<zynsdk::virt::VirtualCamera>> cameras_;
    std::string savedXdg_;
    bool hadXdg_ = false;
};

}  // namespace zyn::test
