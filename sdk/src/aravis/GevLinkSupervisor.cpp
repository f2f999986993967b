#include "aravis/GevLinkSupervisor.h"

#include <algorithm>

#include "aravis/GevProtocol.h"

namespace zynsdk::gev {

namespace {

// How often the link is checked, and how often a lost device is looked
// for again. A connection without control asks the device every
// kChecksPerQuery checks.
constexpr auto kSupervisionPeriod = std::chrono::milliseconds(100);
constexpr uint32_t kChecksPerQuery = 10;
// The link probe: asked every kChecksPerProbe checks, waited for this long.
// The device's heartbeat timeout, within these bounds, is how long it may
// stay silent (3000 ms when it cannot be read).
constexpr uint32_t kChecksPerProbe = 5;
constexpr int kProbeWaitMs = 100;
constexpr uint32_t kDefaultHeartbeatTimeoutMs = 3000;
constexpr uint32_t kShortestSilenceMs = 1000;
constexpr uint32_t kLongestSilenceMs = 60000;
constexpr auto kReconnectPeriod = std::chrono::milliseconds(1000);

}  // namespace

void LinkSupervisor::Start() {
    // The first probe is answered before the connection is handed out, so
    // that a device lost right after it is found by its silence as well
    // (never heard, it would be left to Aravis's slower heartbeat).
    StartProbing();
    thread_ = std::thread([this] { Run(); });
}

void LinkSupervisor::Stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
}

bool LinkSupervisor::WaitForStop(std::chrono::milliseconds period) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, period, [&] { return stop_; });
}

bool LinkSupervisor::StopAsked() {
    std::lock_guard<std::mutex> lock(mutex_);
    return stop_;
}

void LinkSupervisor::StartProbing() {
    uint32_t timeout = link_.HeartbeatTimeoutMs();
    if (timeout == 0) timeout = kDefaultHeartbeatTimeoutMs;
    silence_.Start(
        std::chrono::milliseconds(std::clamp(timeout, kShortestSilenceMs, kLongestSilenceMs)));
    // Asked at once, so that a device lost soon after the connection is
    // found as quickly.
    if (probe_.Open(link_.LocalAddress()) &&
        probe_.Ask(link_.DeviceAddress(), kGvcpPort, kProbeWaitMs)) {
        silence_.Heard(SilenceWatch::Clock::now());
    }
}

bool LinkSupervisor::ProbeFindsDeviceGone() {
    if (!probe_.IsOpen()) return false;
    if (probe_.Ask(link_.DeviceAddress(), kGvcpPort, kProbeWaitMs)) {
        silence_.Heard(SilenceWatch::Clock::now());
        return false;
    }
    return silence_.Gone(SilenceWatch::Clock::now());
}

void LinkSupervisor::Run() {
    uint32_t checks = 0;
    for (;;) {
        if (WaitForStop(kSupervisionPeriod)) return;
        ++checks;
        const bool control = link_.HasControl();
        // Without control there is no heartbeat: the device is asked
        // instead, every kChecksPerQuery checks.
        const bool silent = control && checks % kChecksPerProbe == 0 && ProbeFindsDeviceGone();
        const bool query = control || checks % kChecksPerQuery == 0;
        if (!link_.CheckLink(silent, query)) continue;
        probe_.Close();
        if (!Reconnect()) return;
        StartProbing();
    }
}

bool LinkSupervisor::Reconnect() {
    for (;;) {
        if (WaitForStop(kReconnectPeriod)) return false;
        if (link_.TryReconnect([this] { return StopAsked(); })) return true;
    }
}

}  // namespace zynsdk::gev
