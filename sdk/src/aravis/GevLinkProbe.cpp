/*
 * Asks a device for one register over UDP and keeps the time of its last answer. The two classes
 * share no state: the caller passes a successful Ask on through Heard, then reads Gone.
 */
#include "aravis/GevLinkProbe.h"

#include <vector>

#include "aravis/GevProtocol.h"

namespace zynsdk::gev {

bool LinkProbe::Open(uint32_t localAddress) {
    socket_.Close();
    return socket_.Open(localAddress, 0);
}

bool LinkProbe::Ask(uint32_t deviceAddress, uint16_t devicePort, int waitMs) {
    if (!socket_.IsOpen()) return false;
    const uint16_t id = nextRequestId_;
    // IDs run from 1 to 65535 and wrap to 1, so 0 is never sent.
    nextRequestId_ = static_cast<uint16_t>(id == 0xFFFF ? 1 : id + 1);
    const std::vector<uint8_t> command = BuildReadRegisterCommand(id, reg::kCcp);
    if (!socket_.SendTo(deviceAddress, devicePort, command.data(), command.size())) return false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    uint8_t answer[576];
    for (;;) {
        // Computed anew for each packet, so unrelated packets cannot stretch the wait: of 100 ms,
        // about 70 remain after a stray one at 30 ms.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() < 0) return false;
        uint32_t from = 0;
        uint16_t fromPort = 0;
        const long size = socket_.ReceiveFrom(answer, sizeof answer, from, fromPort,
                                              static_cast<int>(left.count()));
        if (size < 0) return false;
        if (from == deviceAddress && IsReadRegisterAck(answer, static_cast<size_t>(size))) {
            return true;
        }
    }
}

void SilenceWatch::Start(std::chrono::milliseconds limit) {
    limit_ = limit;
    heard_ = false;
}

void SilenceWatch::Heard(Clock::time_point now) {
    heard_ = true;
    lastHeard_ = now;
}

bool SilenceWatch::Gone(Clock::time_point now) const {
    // With a limit of 3000 ms and an answer at 10 s, this turns true at 13 s.
    return heard_ && now - lastHeard_ >= limit_;
}

}  // namespace zynsdk::gev
