// Reconnection soak: one device on a virtual camera loses its link hundreds
// of times (link recovery off, so each loss ends the connection) and is
// connected again by the host. Prints the process's resident memory as the
// drops go by; it stays flat when nothing of an ended connection is kept.
//
//   zyn_reconnect_soak [drops]   (default 600)
#include <zynsdk/PvSDK.h>
#include <zynsdk/VirtualIPEngine.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

namespace {

long ResidentKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    }
    return -1;
}

class LossCounter : public PvDeviceEventSink {
  public:
    void OnLinkDisconnected(PvDevice*) override {
        std::lock_guard<std::mutex> lock(mutex_);
        ++losses_;
        changed_.notify_all();
    }
    bool WaitFor(unsigned count) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return losses_ >= count; });
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    unsigned losses_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
    const unsigned drops =
        argc > 1 ? static_cast<unsigned>(std::strtoul(argv[1], nullptr, 10)) : 600;
    auto camera = zynsdk::virt::AddCamera({});
    if (!camera) return 1;
    PvDevice device;
    LossCounter losses;
    device.RegisterEventSink(&losses);
    std::printf("%8s %12s\n", "drops", "VmRSS KiB");
    for (unsigned drop = 1; drop <= drops; ++drop) {
        if (!device.Connect("00:11:1c:00:00:01").IsOK()) {
            std::fprintf(stderr, "connect failed at drop %u\n", drop);
            return 1;
        }
        int64_t width = 0;
        device.GetGenParameters()->GetInteger("Width")->GetValue(width);
        camera->DropLink();
        if (!losses.WaitFor(drop)) {
            std::fprintf(stderr, "no loss reported at drop %u\n", drop);
            return 1;
        }
        camera->RestoreLink();
        if (drop == 1 || drop % 100 == 0) std::printf("%8u %12ld\n", drop, ResidentKiB());
    }
    device.UnregisterEventSink(&losses);
    device.Disconnect();
    zynsdk::virt::RemoveAllCameras();
    return 0;
}
