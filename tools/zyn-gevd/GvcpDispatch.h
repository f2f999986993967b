// The control channel of a served device: one thread receives GVCP
// datagrams on the camera's address (and discovery broadcasts), checks
// their framing, answers a repeated command of the controller from its
// last acknowledgement, and dispatches the rest to the registers, the
// control privilege and the stream channel's packet resend.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "ControlPrivilege.h"
#include "GevProtocol.h"
#include "Registers.h"
#include "Socket.h"
#include "StreamChannel.h"

namespace zyn::gevd {

class GvcpDispatch {
  public:
    struct Parts {
        Registers& registers;
        ControlPrivilege& privilege;
        StreamChannel& stream;
        // False while the camera's link is down: nothing is answered then.
        std::function<bool()> linkUp;
        std::function<void(const std::string&)> log;
    };

    explicit GvcpDispatch(Parts parts);
    ~GvcpDispatch();  // stops
    GvcpDispatch(const GvcpDispatch&) = delete;
    GvcpDispatch& operator=(const GvcpDispatch&) = delete;

    // Binds the control port of ip (and the broadcast address, when it can)
    // and starts serving; false with *error when the port is taken.
    bool Start(uint32_t ip, uint16_t port, std::string* error);
    void Stop();
    // Control was released: a repeated command is no longer recognised.
    void Forget();

    uint64_t Commands() const { return commands_; }
    uint64_t Rejected() const { return rejected_; }

  private:
    void Serve();
    void AnswerBroadcast(std::vector<uint8_t>& buffer);
    std::vector<uint8_t> Handle(const uint8_t* data, size_t size, const Peer& peer);
    Status Dispatch(Command command, const uint8_t* payload, size_t length,
                    std::vector<uint8_t>& out, AccessContext& context);
    Status ReadRegisters(const uint8_t* payload, size_t length, std::vector<uint8_t>& out,
                         AccessContext& context);
    Status WriteRegisters(const uint8_t* payload, size_t length, std::vector<uint8_t>& out,
                          AccessContext& context);
    Status ReadMemory(const uint8_t* payload, size_t length, std::vector<uint8_t>& out,
                      AccessContext& context);
    Status WriteMemory(const uint8_t* payload, size_t length, std::vector<uint8_t>& out,
                       AccessContext& context);
    void PacketResend(const uint8_t* payload, size_t length);

    Parts parts_;
    // The serving thread's only.
    UdpSocket control_;
    UdpSocket discovery_;  // broadcasts to the control port; none when it cannot be bound
    uint16_t lastRequestId_ = 0;
    std::vector<uint8_t> lastCommand_;
    std::vector<uint8_t> lastAck_;

    Waker waker_;
    std::atomic<bool> stop_{false};
    std::atomic<uint64_t> commands_{0};
    std::atomic<uint64_t> rejected_{0};
    std::thread thread_;
};

}  // namespace zyn::gevd
