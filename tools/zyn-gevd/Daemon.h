// The daemon: creates virtual cameras from camera descriptions or a
// camera file and serves each one as a GevDevice.
//
// A camera description is one line of comma-separated KEY=VALUE pairs with
// the keys of the virtual engine's camera file (MAC, IP, CameraID, Firmware,
// Width, Height, SensorWidth, SensorHeight, PixelFormat, FrameRate,
// LinkDropEveryMs, LinkDownMs, PlcInterruptEveryMs, IncompleteEvery,
// MaxPacketSize) and two of the daemon's own: Serial (the serial number;
// default: "ZYN" and the MAC's last three bytes) and UserName.
// Example: "MAC=00:11:1c:00:00:01,IP=127.12.0.2,CameraID=0x0048,Serial=ZV100".
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "GevDevice.h"

namespace zyn::gevd {

class Daemon {
  public:
    explicit Daemon(DeviceOptions options);
    ~Daemon();  // stops serving and removes the cameras
    Daemon(const Daemon&) = delete;
    Daemon& operator=(const Daemon&) = delete;

    bool AddCamerasFromFile(const std::string& path, std::string* error);
    bool AddCamera(const std::string& description, std::string* error);
    // Serves every camera added; on failure nothing is served.
    bool Start(std::string* error);
    void Stop();
    const std::vector<std::unique_ptr<GevDevice>>& Devices() const { return devices_; }

  private:
    const DeviceOptions options_;
    std::vector<std::string> macs_;  // cameras added, in order
    std::map<std::string, DeviceIdentity> identities_;
    std::vector<std::unique_ptr<GevDevice>> devices_;
};

}  // namespace zyn::gevd
