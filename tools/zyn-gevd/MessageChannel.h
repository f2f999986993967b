// The message channel of a served IP engine: each PLC interrupt of the
// virtual camera goes to the channel's destination (MCDA:MCP) as an
// EVENTDATA_CMD asking for an acknowledgement:
//
//   event header  reserved 0 (16 bits), event ID 0x9000 (16), stream channel
//                 0xFFFF (16), block ID low 16 bits (16), timestamp (64)
//   data          the interrupt's 64-bit block ID, then its 64-bit timestamp
//
// A command not acknowledged within MCTT milliseconds is sent again, at
// most MCRC times, with the same request ID. Interrupts are queued on a
// thread of the channel (at most kQueueLimit; the oldest go first when full).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "RegisterMap.h"
#include "Socket.h"

namespace zyn::gevd {

struct MessageStatistics {
    uint64_t eventsSent = 0;  // commands sent, first tries
    uint64_t retries = 0;     // commands sent again
    uint64_t acknowledged = 0;
    uint64_t unacknowledged = 0;      // given up after the retries
    uint64_t withoutDestination = 0;  // interrupts while MCDA:MCP was unset
    uint64_t dropped = 0;             // queue overflow
};

class MessageChannel {
  public:
    static constexpr size_t kQueueLimit = 256;

    explicit MessageChannel(uint32_t deviceIp);
    ~MessageChannel();  // stops the thread
    MessageChannel(const MessageChannel&) = delete;
    MessageChannel& operator=(const MessageChannel&) = delete;

    bool Open(std::string* error);
    uint16_t SourcePort() const { return sourcePort_; }

    void SetDestination(uint32_t ip, uint16_t port) { destination_.Store(ip, port); }
    Peer Destination() const { return destination_.Load(); }
    void SetTimeoutMs(uint32_t ms) { timeoutMs_ = ms; }
    void SetRetries(uint32_t retries) { retries_ = retries; }
    uint32_t TimeoutMs() const { return timeoutMs_; }
    uint32_t Retries() const { return retries_; }

    // Queues one interrupt; returns at once.
    void Post(uint64_t blockId, uint64_t timestamp);
    // Drops what is queued (the controlling application left).
    void Clear();

    MessageStatistics Statistics() const;

  private:
    struct Interrupt {
        uint64_t blockId;
        uint64_t timestamp;
    };
    void Run();
    void Deliver(const Interrupt& interrupt);
    bool WaitForAck(uint16_t requestId);

    const uint32_t deviceIp_;
    UdpSocket socket_;
    uint16_t sourcePort_ = 0;
    Waker waker_;
    AtomicPeer destination_;
    std::atomic<uint32_t> timeoutMs_{kDefaultMessageTimeoutMs};
    std::atomic<uint32_t> retries_{kDefaultMessageRetries};
    std::atomic<bool> stop_{false};

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Interrupt> queue_;
    uint16_t nextRequestId_ = 1;  // the channel thread's

    std::atomic<uint64_t> eventsSent_{0};
    std::atomic<uint64_t> retriesSent_{0};
    std::atomic<uint64_t> acknowledged_{0};
    std::atomic<uint64_t> unacknowledged_{0};
    std::atomic<uint64_t> withoutDestination_{0};
    std::atomic<uint64_t> dropped_{0};

    std::thread thread_;
};

}  // namespace zyn::gevd
