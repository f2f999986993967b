/*
 * Owns one IPv4 UDP descriptor from a successful Open until Close, a move or destruction, and
 * sends and receives single datagrams on it. While nothing is open fd_ is -1, and the calls then
 * report failure or 0 without touching the system. Callers use host byte order; conversion happens
 * where the system's structures are filled or read.
 */
#include "aravis/GevSocket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace zynsdk::gev {

namespace {

sockaddr_in MakeAddress(uint32_t address, uint16_t port) {
    sockaddr_in socketAddress{};
    socketAddress.sin_family = AF_INET;
    socketAddress.sin_addr.s_addr = htonl(address);
    socketAddress.sin_port = htons(port);
    return socketAddress;
}

}  // namespace

UdpSocket::~UdpSocket() { Close(); }

// The source is left at -1, so its destructor can't close the descriptor that now belongs here.
UdpSocket::UdpSocket(UdpSocket&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

UdpSocket& UdpSocket::operator=(UdpSocket&& other) noexcept {
    if (this != &other) {
        Close();
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

bool UdpSocket::Open(uint32_t address, uint16_t port, bool broadcast) {
    // The old descriptor goes first, so a failed Open leaves the socket closed.
    Close();
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    // Without this option the system refuses to send to a broadcast address.
    if (broadcast) {
        const int on = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    }
    // Port 0 lets the system choose one, which LocalPort then tells.
    const sockaddr_in local = MakeAddress(address, port);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
        ::close(fd);
        return false;
    }
    fd_ = fd;
    return true;
}

void UdpSocket::Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

uint32_t UdpSocket::LocalAddress() const {
    sockaddr_in local{};
    socklen_t length = sizeof local;
    if (fd_ < 0 || ::getsockname(fd_, reinterpret_cast<sockaddr*>(&local), &length) != 0) return 0;
    return ntohl(local.sin_addr.s_addr);
}

uint16_t UdpSocket::LocalPort() const {
    sockaddr_in local{};
    socklen_t length = sizeof local;
    if (fd_ < 0 || ::getsockname(fd_, reinterpret_cast<sockaddr*>(&local), &length) != 0) return 0;
    return ntohs(local.sin_port);
}

bool UdpSocket::SendTo(uint32_t address, uint16_t port, const void* data, size_t size) {
    if (fd_ < 0) return false;
    const sockaddr_in to = MakeAddress(address, port);
    const ssize_t sent =
        ::sendto(fd_, data, size, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    return sent == static_cast<ssize_t>(size);
}

long UdpSocket::ReceiveFrom(void* buffer, size_t size, uint32_t& from, uint16_t& fromPort,
                            int timeoutMs) {
    if (fd_ < 0) return -1;
    pollfd waiting{fd_, POLLIN, 0};
    int ready = 0;
    do {
        // Poll would take a negative time-out as waiting forever; here it means not waiting. After
        // a signal the full time-out starts again.
        ready = ::poll(&waiting, 1, timeoutMs < 0 ? 0 : timeoutMs);
    } while (ready < 0 && errno == EINTR);
    if (ready <= 0) return -1;
    sockaddr_in sender{};
    socklen_t length = sizeof sender;
    // Readiness is no promise that a datagram is still there, so the read must not block. A result
    // of 0 is an empty datagram, not a failure.
    const ssize_t received =
        ::recvfrom(fd_, buffer, size, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&sender), &length);
    if (received < 0) return -1;
    from = ntohl(sender.sin_addr.s_addr);
    fromPort = ntohs(sender.sin_port);
    return static_cast<long>(received);
}

}  // namespace zynsdk::gev
