/*
 * Sends queued interrupts as GVCP event commands from one worker thread and waits for each
 * acknowledgement before taking the next. Post fills a mutex-guarded queue that Run empties;
 * Deliver builds the packet and repeats it while WaitForAck reports none. Open must succeed before
 * anything is sent, since it binds the socket and starts the thread. Settings and counters are
 * atomics, so other threads use them without the mutex.
 */
#include "MessageChannel.h"

#include <algorithm>
#include <chrono>
#include <vector>

#include "GevProtocol.h"

namespace zyn::gevd {

MessageChannel::MessageChannel(uint32_t deviceIp) : deviceIp_(deviceIp) {}

MessageChannel::~MessageChannel() {
    stop_ = true;
    {
        std::lock_guard<std::mutex> lock(mutex_);  // a waiter sees the flag
    }
    // The worker can block in two places: wake_ ends the wait for an interrupt, waker_ the wait
    // for an acknowledgement.
    wake_.notify_all();
    waker_.Wake();
    if (thread_.joinable()) thread_.join();
}

bool MessageChannel::Open(std::string* error) {
    // Port 0 lets the system choose a free port, which is read back before the thread starts.
    if (!socket_.Bind(deviceIp_, 0, error)) return false;
    sourcePort_ = socket_.LocalPort();
    thread_ = std::thread([this] { Run(); });
    return true;
}

void MessageChannel::Post(uint64_t blockId, uint64_t timestamp) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // With 256 interrupts queued, the next one pushes out the oldest, so the queue never
        // exceeds the limit.
        if (queue_.size() >= kQueueLimit) {
            queue_.pop_front();
            ++dropped_;
        }
        queue_.push_back(Interrupt{blockId, timestamp});
    }
    wake_.notify_all();
}

// An interrupt already taken by Run is not affected and may still be retried.
void MessageChannel::Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    queue_.clear();
}

MessageStatistics MessageChannel::Statistics() const {
    MessageStatistics out;
    out.eventsSent = eventsSent_;
    out.retries = retriesSent_;
    out.acknowledged = acknowledged_;
    out.unacknowledged = unacknowledged_;
    out.withoutDestination = withoutDestination_;
    out.dropped = dropped_;
    return out;
}

void MessageChannel::Run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stop_ || !queue_.empty(); });
        if (stop_) return;
        const Interrupt interrupt = queue_.front();
        queue_.pop_front();
        // Delivery can last several timeouts; unlocked, Post and Clear need not wait for it.
        lock.unlock();
        Deliver(interrupt);
        lock.lock();
    }
}

void MessageChannel::Deliver(const Interrupt& interrupt) {
    const Peer to = Destination();
    if (to.ip == 0 || to.port == 0) {
        ++withoutDestination_;
        return;
    }
    const uint16_t requestId = nextRequestId_;
    // Skips 0, which GVCP does not allow as a request ID: 0xFFFF is followed by 1.
    nextRequestId_ = nextRequestId_ == 0xFFFF ? 1 : static_cast<uint16_t>(nextRequestId_ + 1);
    std::vector<uint8_t> payload;
    Append16(payload, 0);
    Append16(payload, kEventIdPlcInterrupt);
    Append16(payload, kNoStreamChannel);
    Append16(payload, static_cast<uint16_t>(interrupt.blockId));
    Append64(payload, interrupt.timestamp);
    Append64(payload, interrupt.blockId);
    Append64(payload, interrupt.timestamp);
    const std::vector<uint8_t> packet = CommandPacket(Command::EventData, requestId, payload);

    const uint32_t retries = std::min(retries_.load(), kMaxMessageRetries);
    // Two retries mean up to three sends; a failed send or a stop ends the loop early and counts
    // as unacknowledged.
    for (uint32_t attempt = 0; attempt <= retries && !stop_; ++attempt) {
        if (!socket_.SendTo(to, packet.data(), packet.size())) break;
        if (attempt == 0) {
            ++eventsSent_;
        } else {
            ++retriesSent_;
        }
        if (WaitForAck(requestId)) {
            ++acknowledged_;
            return;
        }
    }
    ++unacknowledged_;
}

// Waits for the acknowledgement of requestId; other datagrams are dropped.
bool MessageChannel::WaitForAck(uint16_t requestId) {
    using Clock = std::chrono::steady_clock;
    const uint32_t timeout = std::min(timeoutMs_.load(), kMaxMessageTimeoutMs);
    // The deadline is fixed once, so unrelated datagrams cannot prolong the wait.
    const Clock::time_point end = Clock::now() + std::chrono::milliseconds(timeout);
    uint8_t buffer[64];
    while (!stop_) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
        if (left <= 0) return false;
        Peer from;
        bool truncated = false;
        const ssize_t size = socket_.Receive(buffer, sizeof buffer, from, static_cast<int>(left),
                                             &waker_, truncated);
        if (size < 0) return false;
        if (size < static_cast<ssize_t>(kGvcpHeaderSize) || !IsLoopback(from.ip)) continue;
        if (Load16(buffer + 2) == static_cast<uint16_t>(Command::EventDataAck) &&
            Load16(buffer + 6) == requestId) {
            return true;
        }
    }
    return false;
}

}  // namespace zyn::gevd
