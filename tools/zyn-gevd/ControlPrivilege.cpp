/*
 * Grants control of the device to one peer at a time and takes it back on request or after
 * silence. WriteCcp creates the controller record, Heard renews its time stamp, and
 * CheckHeartbeat, which has to be called repeatedly, compares that stamp with the timeout. Both
 * ways of losing control end in Release.
 */
#include "ControlPrivilege.h"

#include <algorithm>
#include <utility>

namespace zyn::gevd {

namespace {

std::string PeerText(const Peer& peer) { return IpText(peer.ip) + ":" + std::to_string(peer.port); }

}  // namespace

ControlPrivilege::ControlPrivilege(std::function<Clock::time_point()> now,
                                   std::function<void(const std::string&)> log,
                                   std::function<void()> released)
    : now_(std::move(now)), log_(std::move(log)), released_(std::move(released)) {}

void ControlPrivilege::Heard(const Peer& peer) {
    if (IsController(peer)) controller_->lastHeard = now_();
}

uint32_t ControlPrivilege::Ccp() const {
    if (!controller_) return 0;
    // If both bits were written, exclusive wins and is the one read back.
    return controller_->exclusive ? kCcpExclusive : kCcpControl;
}

Status ControlPrivilege::WriteCcp(uint32_t value, const Peer& peer) {
    const bool wantsControl = (value & (kCcpExclusive | kCcpControl)) != 0;
    // Another peer is refused even when it writes 0, so it cannot end the holder's control.
    if (controller_ && controller_->peer != peer) return Status::AccessDenied;
    if (!controller_) {
        if (!wantsControl) return Status::Success;
        controller_ = Controller{peer, (value & kCcpExclusive) != 0, now_()};
        controlled_ = true;
        log_("control granted to " + PeerText(peer));
        return Status::Success;
    }
    if (!wantsControl) {
        Release("control released by " + PeerText(peer));
        return Status::Success;
    }
    // The holder can switch between the two modes without a release, so the callback does not run.
    controller_->exclusive = (value & kCcpExclusive) != 0;
    return Status::Success;
}

void ControlPrivilege::SetHeartbeatMs(uint32_t value) {
    heartbeatMs_ = std::clamp(value, kMinHeartbeatMs, kMaxHeartbeatMs);
}

void ControlPrivilege::SetConfiguration(uint32_t value) {
    configuration_ = value & kGvcpConfigHeartbeatDisable;
}

void ControlPrivilege::CheckHeartbeat() {
    if (!controller_ || (configuration_ & kGvcpConfigHeartbeatDisable) != 0) return;
    // Silence of exactly the timeout still counts as alive.
    if (now_() - controller_->lastHeard <= std::chrono::milliseconds(heartbeatMs_)) return;
    ++expiries_;
    Release("heartbeat of " + PeerText(controller_->peer) + " expired; control released");
}

void ControlPrivilege::Release(const std::string& reason) {
    log_(reason);
    // Cleared before the callback, which therefore finds no controller.
    controller_.reset();
    controlled_ = false;
    released_();
}

}  // namespace zyn::gevd
