/*
 * Runs a receive thread that turns a device's event packets into handler calls. Open sets the
 * addresses and the handler before the thread starts, and Close joins the thread before clearing
 * the handler, so these need no lock; the atomic stop_ is what ends the loop. A packet is filtered
 * by sender, parsed, acknowledged if asked, compared with recent requests and then delivered.
 */
#include "aravis/GevMessageChannel.h"

#include <algorithm>

namespace zynsdk::gev {

namespace {

// How long one wait for a packet lasts, which bounds how long Close waits
// for the thread.
constexpr int kReceiveSliceMs = 50;
// Request IDs remembered to recognise commands sent again.
constexpr size_t kRememberedRequests = 32;
constexpr size_t kPacketBuffer = 2048;

}  // namespace

MessageChannel::~MessageChannel() { Close(); }

bool MessageChannel::Open(uint32_t localAddress, uint32_t deviceAddress, Handler handler) {
    Close();
    if (!socket_.Open(localAddress, 0)) return false;
    localAddress_ = socket_.LocalAddress();
    localPort_ = socket_.LocalPort();
    deviceAddress_ = deviceAddress;
    handler_ = std::move(handler);
    recent_.clear();
    // The Close above has set this; left true, the new thread would return at once.
    stop_ = false;
    thread_ = std::thread([this] { Receive(); });
    return true;
}

void MessageChannel::Close() {
    stop_ = true;
    // Must not be reached from the handler, which runs on the very thread joined here.
    if (thread_.joinable()) thread_.join();
    socket_.Close();
    handler_ = nullptr;
    localPort_ = 0;
}

bool MessageChannel::SeenBefore(uint16_t command, uint16_t requestId) {
    // Command 0x00C0 with request ID 5 gives 0x00C00005.
    const uint32_t key = (static_cast<uint32_t>(command) << 16) | requestId;
    if (std::find(recent_.begin(), recent_.end(), key) != recent_.end()) return true;
    recent_.push_back(key);
    if (recent_.size() > kRememberedRequests) recent_.pop_front();
    return false;
}

void MessageChannel::Receive() {
    uint8_t buffer[kPacketBuffer];
    while (!stop_) {
        uint32_t from = 0;
        uint16_t fromPort = 0;
        const long size =
            socket_.ReceiveFrom(buffer, sizeof buffer, from, fromPort, kReceiveSliceMs);
        if (size < 0 || from != deviceAddress_) continue;
        std::optional<EventPacket> packet = ParseEventPacket(buffer, static_cast<size_t>(size));
        if (!packet) continue;
        // Sent before the handler runs, so a slow handler does not delay it.
        if (packet->ackRequired) {
            const std::vector<uint8_t> ack = BuildEventAck(*packet);
            socket_.SendTo(from, fromPort, ack.data(), ack.size());
        }
        if (SeenBefore(packet->command, packet->requestId)) continue;
        for (const DeviceEvent& event : packet->events) {
            try {
                if (handler_) handler_(event);
            } catch (...) {
                // A failing handler must not end the channel's thread.
            }
        }
    }
}

}  // namespace zynsdk::gev
