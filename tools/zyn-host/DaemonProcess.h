// The IP engine daemon (zyn-gevd) as a child process of zyn-host, serving
// one camera on a loopback address for 'zyn-host --network'.
#pragma once

#include <sys/types.h>

#include <string>

namespace zynhost {

class DaemonProcess {
  public:
    // Starts PROGRAM --camera DESCRIPTION and waits until it has written its
    // ready file. Throws std::runtime_error when it does not start, exits or
    // is not ready within ten seconds (the child is then stopped).
    DaemonProcess(const std::string& program, const std::string& cameraDescription);
    // Stops the daemon (SIGTERM, then SIGKILL when it does not exit) and
    // reaps it.
    ~DaemonProcess();
    DaemonProcess(const DaemonProcess&) = delete;
    DaemonProcess& operator=(const DaemonProcess&) = delete;

    pid_t Pid() const { return pid_; }
    // SIGSTOP: the daemon stops answering, the way a camera whose link is
    // lost does; SIGCONT lets it go on.
    void Pause();
    void Resume();

  private:
    void Stop();

    pid_t pid_ = -1;
    std::string directory_;
    std::string readyFile_;
};

}  // namespace zynhost
