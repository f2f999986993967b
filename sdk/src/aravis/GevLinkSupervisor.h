// The link supervisor of a connection: a thread of its own that watches the
// link, reports its loss and looks for the device again until it is back.
//
// Aravis keeps the control privilege alive with its heartbeat and drops it
// when the device stops answering. The supervisor has the connection check
// the privilege every 100 ms (a connection without control asks the device
// every second instead). Besides, every half second it asks the device for
// a register itself (the link probe): a device that answered once and then
// stays silent for its heartbeat timeout is lost at that point, without
// waiting for Aravis's heartbeat to give up (about five seconds). Once the
// link is down, it has the connection look for the device again by its MAC
// about once a second, until the device is back or the supervisor stops.
// The privilege is watched rather than Aravis's "control-lost" signal
// taken: the signal's emission holds a reference to the device, and the
// last release there would end the heartbeat thread from inside itself.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

#include "aravis/GevLinkProbe.h"

namespace zynsdk::gev {

// The connection a supervisor watches; implemented by the session. Called
// on the supervisor's thread only, and from Start before that runs.
class SupervisedLink {
  public:
    virtual ~SupervisedLink() = default;
    virtual bool HasControl() const = 0;
    virtual uint32_t LocalAddress() const = 0;
    virtual uint32_t DeviceAddress() const = 0;
    // The device's heartbeat timeout in ms; 0 when it cannot be read.
    virtual uint32_t HeartbeatTimeoutMs() const = 0;
    // One check. `silent`: the probe has found the device gone; `query`:
    // a connection without control asks the device now. True when the link
    // went down: the connection is then let go and the loss reported.
    virtual bool CheckLink(bool silent, bool query) = 0;
    // Looks for the device once; true when it is back, connected and its
    // return reported. `stopped` is asked before the new connection is
    // taken.
    virtual bool TryReconnect(const std::function<bool()>& stopped) = 0;
};

class LinkSupervisor {
  public:
    explicit LinkSupervisor(SupervisedLink& link) : link_(link) {}
    ~LinkSupervisor() { Stop(); }
    LinkSupervisor(const LinkSupervisor&) = delete;
    LinkSupervisor& operator=(const LinkSupervisor&) = delete;

    // Probes the device once, then starts the thread.
    void Start();
    // Ends the thread (a search under way ends at its next wait).
    // Idempotent.
    void Stop();

  private:
    void Run();
    // Waits for the period; true when a stop was asked.
    bool WaitForStop(std::chrono::milliseconds period);
    bool StopAsked();
    // Starts the probe and the silence watch on the current connection
    // (on the caller's thread for the first connection, then on the
    // supervisor's).
    void StartProbing();
    bool ProbeFindsDeviceGone();
    bool Reconnect();

    SupervisedLink& link_;
    std::mutex mutex_;  // stop_
    std::condition_variable changed_;
    bool stop_ = false;
    LinkProbe probe_;       // Start's, then the thread's alone
    SilenceWatch silence_;  // Start's, then the thread's alone
    std::thread thread_;
};

}  // namespace zynsdk::gev
