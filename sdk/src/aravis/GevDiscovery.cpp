/*
 * Finds cameras by sending one discovery command to each resolved target and gathering the replies
 * until a deadline. Targets that share a local address share a socket, and all commands carry one
 * request ID, by which late replies to an earlier search are dropped. A reply must parse, match
 * that ID, lie in scope and be new before it becomes a result. LocalAddressFacing then adds the
 * host's own address on the route to that device.
 */
#include "aravis/GevDiscovery.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <map>

#include "aravis/GevSocket.h"

namespace zynsdk::gev {

namespace {

// Request IDs of discovery commands; never 0.
uint16_t NextRequestId() {
    // The counter is shared by concurrent searches and wraps after 65535. The call that draws 0
    // draws again and normally gets 1.
    static std::atomic<uint16_t> next{1};
    uint16_t id = next.fetch_add(1);
    if (id == 0) id = next.fetch_add(1);
    return id;
}

// recvfrom cuts a longer datagram to this size, so the parser sees at most this many bytes.
constexpr size_t kReceiveBuffer = 1500;

}  // namespace

// Takes and returns addresses in host byte order. A failure at any step leaves the result at 0.
uint32_t LocalAddressFacing(uint32_t device) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return 0;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(device);
    to.sin_port = htons(kGvcpPort);
    uint32_t local = 0;
    // Connecting a UDP socket only picks the route; nothing is sent.
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0) {
        sockaddr_in self{};
        socklen_t length = sizeof self;
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&self), &length) == 0) {
            local = ntohl(self.sin_addr.s_addr);
        }
    }
    ::close(fd);
    return local;
}

std::vector<DiscoveredDevice> Discover(const DiscoverySettings& settings,
                                       std::optional<uint64_t> wantedMac,
                                       std::optional<uint32_t> wantedAddress) {
    const std::vector<InterfaceAddress> interfaces = ListInterfaceAddresses();
    const std::vector<DiscoveryTarget> targets = ResolveTargets(settings, interfaces);
    std::vector<DiscoveredDevice> found;
    if (targets.empty()) return found;

    // One socket per local address the targets are sent from.
    std::map<uint32_t, UdpSocket> sockets;
    const uint16_t requestId = NextRequestId();
    const std::vector<uint8_t> command = BuildDiscoveryCommand(requestId);
    for (const DiscoveryTarget& target : targets) {
        auto it = sockets.find(target.localAddress);
        if (it == sockets.end()) {
            UdpSocket socket;
            // A local address that cannot be opened costs just its own targets; the search goes on
            // with the others.
            if (!socket.Open(target.localAddress, 0, true)) continue;
            it = sockets.emplace(target.localAddress, std::move(socket)).first;
        }
        it->second.SendTo(target.destination, kGvcpPort, command.data(), command.size());
    }
    if (sockets.empty()) return found;

    std::vector<pollfd> waiting;
    for (const auto& [address, socket] : sockets) waiting.push_back(pollfd{socket.Fd(), POLLIN, 0});

    // The steady clock keeps the time-out unaffected by changes to the system time. The remaining
    // wait is worked out anew each round, so early replies do not extend it.
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(settings.timeoutMs);
    uint8_t buffer[kReceiveBuffer];
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        if (left <= 0) break;
        // poll may leave revents unset when a signal interrupts it. Clearing them first makes such
        // a round find no ready socket and simply try again.
        for (pollfd& entry : waiting) entry.revents = 0;
        const int ready = ::poll(waiting.data(), waiting.size(), static_cast<int>(left));
        if (ready < 0 && errno != EINTR) break;
        bool done = false;
        for (const pollfd& entry : waiting) {
            if ((entry.revents & POLLIN) == 0) continue;
            // Drain what has arrived on this socket.
            for (int drained = 0; drained < 64; ++drained) {
                // At most 64 datagrams are read per socket and round, so a busy socket cannot hold
                // up the others or the deadline. Anything left makes the next poll return at once.
                sockaddr_in sender{};
                socklen_t length = sizeof sender;
                const ssize_t size = ::recvfrom(entry.fd, buffer, sizeof buffer, MSG_DONTWAIT,
                                                reinterpret_cast<sockaddr*>(&sender), &length);
                if (size < 0) break;
                std::optional<DiscoveryAck> ack =
                    ParseDiscoveryAck(buffer, static_cast<size_t>(size));
                if (!ack || ack->requestId != requestId) continue;
                DiscoveredDevice device;
                // A device that reports no address of its own is known by the sender address of
                // its reply.
                device.address = ack->ip != 0 ? ack->ip : ntohl(sender.sin_addr.s_addr);
                if (!InScope(device.address, settings, interfaces)) continue;
                device.description = std::move(*ack);
                const bool seen = std::any_of(found.begin(), found.end(), [&](const auto& other) {
                    return other.description.mac == device.description.mac &&
                           other.address == device.address;
                });
                if (seen) continue;
                // Done after the duplicate check, since each call opens a socket of its own.
                device.localAddress = LocalAddressFacing(device.address);
                if ((wantedMac && device.description.mac == *wantedMac) ||
                    (wantedAddress && device.address == *wantedAddress)) {
                    // Ends the search only after this round's ready sockets are drained, so the
                    // result may hold other devices too.
                    done = true;
                }
                found.push_back(std::move(device));
            }
        }
        if (done) break;
    }
    return found;
}

}  // namespace zynsdk::gev
