// A second opinion on whether a device is still there. Aravis's heartbeat
// gives up on a silent device only after about five seconds; the link probe
// asks the device for its privilege register on a socket of its own, and the
// silence watch calls the device gone once it has not answered for as long
// as its heartbeat timeout, after which the device has dropped our control
// in any case. A device that never answers the probe (one that keeps other
// applications out altogether) is left to the heartbeat.
#pragma once

#include <chrono>
#include <cstdint>

#include "aravis/GevSocket.h"

namespace zynsdk::gev {

class LinkProbe {
  public:
    // Binds to a free port on the local address that reaches the device.
    bool Open(uint32_t localAddress);
    void Close() { socket_.Close(); }
    bool IsOpen() const { return socket_.IsOpen(); }

    // Sends one READREG of the privilege register to the device and waits
    // at most waitMs for an acknowledgement from it; a late answer to an
    // earlier probe waiting in the socket counts as well.
    bool Ask(uint32_t deviceAddress, uint16_t devicePort, int waitMs);

  private:
    UdpSocket socket_;
    uint16_t nextRequestId_ = 1;
};

class SilenceWatch {
  public:
    using Clock = std::chrono::steady_clock;

    // A new connection: nothing heard yet; `limit` is the device's
    // heartbeat timeout.
    void Start(std::chrono::milliseconds limit);
    void Heard(Clock::time_point now);
    // True once the device, heard at least once, has been silent for the
    // limit.
    bool Gone(Clock::time_point now) const;

  private:
    std::chrono::milliseconds limit_{3000};
    bool heard_ = false;
    Clock::time_point lastHeard_{};
};

}  // namespace zynsdk::gev
