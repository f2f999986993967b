// The receiving end of a device's GigE Vision message channel: a UDP
// socket and a thread that takes EVENT and EVENTDATA commands from the
// device, acknowledges each one that asks for it and hands its events on.
// A command the device sends again (same request ID, its acknowledgement
// was lost) is acknowledged again but its events are not handed on twice.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <thread>

#include "aravis/GevProtocol.h"
#include "aravis/GevSocket.h"

namespace zynsdk::gev {

class MessageChannel {
  public:
    using Handler = std::function<void(const DeviceEvent& event)>;

    MessageChannel() = default;
    ~MessageChannel();  // closes
    MessageChannel(const MessageChannel&) = delete;
    MessageChannel& operator=(const MessageChannel&) = delete;

    // Binds to localAddress on a free port and starts receiving packets from
    // deviceAddress (packets from elsewhere are dropped). The handler runs
    // on the channel's thread.
    bool Open(uint32_t localAddress, uint32_t deviceAddress, Handler handler);
    // No handler call runs or follows once Close returns.
    void Close();
    bool IsOpen() const { return thread_.joinable(); }
    uint32_t LocalAddress() const { return localAddress_; }
    uint16_t LocalPort() const { return localPort_; }

  private:
    void Receive();
    bool SeenBefore(uint16_t command, uint16_t requestId);

    UdpSocket socket_;
    uint32_t localAddress_ = 0;
    uint16_t localPort_ = 0;
    uint32_t deviceAddress_ = 0;
    Handler handler_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    std::deque<uint32_t> recent_;  // command << 16 | request ID; receive thread only
};

}  // namespace zynsdk::gev
