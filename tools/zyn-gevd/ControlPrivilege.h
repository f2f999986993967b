// Which application controls a served device, and the heartbeat that keeps
// its control: the control channel privilege register (CCP), the heartbeat
// timeout and the GVCP configuration's heartbeat-disable bit.
//
// An application takes control by writing CCP; each of its commands counts
// as a heartbeat. When it releases control, or its heartbeat expires, the
// release callback makes the device forget what that application set up.
// Used on the control channel's thread only; Controlled and Expiries may be
// read from any thread.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "GevProtocol.h"
#include "RegisterMap.h"
#include "Socket.h"

namespace zyn::gevd {

class ControlPrivilege {
  public:
    using Clock = std::chrono::steady_clock;

    ControlPrivilege(std::function<Clock::time_point()> now,
                     std::function<void(const std::string&)> log, std::function<void()> released);

    bool IsController(const Peer& peer) const { return controller_ && controller_->peer == peer; }
    // Another application holds exclusive control: the peer may only discover.
    bool ShutsOut(const Peer& peer) const {
        return controller_ && controller_->exclusive && controller_->peer != peer;
    }
    // A command arrived from the peer: a heartbeat when it is the controller.
    void Heard(const Peer& peer);

    uint32_t Ccp() const;
    Status WriteCcp(uint32_t value, const Peer& peer);
    uint32_t HeartbeatMs() const { return heartbeatMs_; }
    void SetHeartbeatMs(uint32_t value);
    uint32_t Configuration() const { return configuration_; }
    void SetConfiguration(uint32_t value);

    // Releases control when the controller's heartbeat has expired.
    void CheckHeartbeat();

    bool Controlled() const { return controlled_; }
    uint64_t Expiries() const { return expiries_; }

  private:
    struct Controller {
        Peer peer;
        bool exclusive = false;
        Clock::time_point lastHeard;
    };
    void Release(const std::string& reason);

    const std::function<Clock::time_point()> now_;
    const std::function<void(const std::string&)> log_;
    const std::function<void()> released_;
    std::optional<Controller> controller_;
    uint32_t heartbeatMs_ = kDefaultHeartbeatMs;
    uint32_t configuration_ = 0;
    std::atomic<bool> controlled_{false};
    std::atomic<uint64_t> expiries_{0};
};

}  // namespace zyn::gevd
