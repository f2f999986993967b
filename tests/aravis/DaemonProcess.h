// Our IP engine daemon (zyn-gevd) serving one camera on 127.0.0.2, as a
// process of its own, so that the camera is reached over the network only.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <string>

#include "PrivateNetwork.h"

namespace gevtest {

inline constexpr const char* kDaemonMac = "00:11:1c:00:00:21";
inline constexpr const char* kDaemonIp = "127.0.0.2";
inline constexpr uint16_t kDaemonCameraId = 0x0048;

class Daemon {
  public:
    // Serves the camera with extra camera-file keys (",Key=Value..."); returns
    // once it is served.
    bool Start(const std::string& extraKeys) {
        readyFile_ = "/tmp/zyn-gevd-ready-" + std::to_string(::getpid());
        std::remove(readyFile_.c_str());
        const std::string camera = std::string("MAC=") + kDaemonMac + ",IP=" + kDaemonIp +
                                   ",CameraID=0x0048,Serial=ZTEST1" + extraKeys;
        if (!process_.Start(ZYN_GEVD_PROGRAM,
                            {"--camera", camera, "--ready-file", readyFile_, "--quiet"})) {
            return false;
        }
        return Eventually([&] { return ::access(readyFile_.c_str(), F_OK) == 0; });
    }
    void Stop() {
        process_.Stop();
        std::remove(readyFile_.c_str());
    }
    ~Daemon() { Stop(); }

  private:
    ChildProcess process_;
    std::string readyFile_;
};

#define GEV_REQUIRE_DAEMON()                                                      \
    do {                                                                          \
        GEV_REQUIRE_PRIVATE_NETWORK();                                            \
        if (::access(ZYN_GEVD_PROGRAM, X_OK) != 0)                                \
            GTEST_SKIP() << "zyn-gevd is not built (" << ZYN_GEVD_PROGRAM << ")"; \
    } while (0)

}  // namespace gevtest
