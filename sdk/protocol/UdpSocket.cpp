/*
 * Wraps one IPv4 datagram socket and the eventfd that can interrupt a wait on it. Open has to
 * succeed before anything can be sent or received; on a closed socket the calls return a failure
 * value, 0 or nothing. Both receive paths wait in poll first and then read without blocking, and
 * Receive also polls the waker's descriptor so that another thread can end its wait. Addresses are
 * converted to and from network order at the system calls.
 */
#include "zyngev/UdpSocket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace zyn::gev {

namespace {

// The address is a plain number in host order: 0xA9FE0A01 becomes 169.254.10.1.
sockaddr_in MakeAddress(uint32_t address, uint16_t port) {
    sockaddr_in socketAddress{};
    socketAddress.sin_family = AF_INET;
    socketAddress.sin_addr.s_addr = htonl(address);
    socketAddress.sin_port = htons(port);
    return socketAddress;
}

std::string AddressText(uint32_t address, uint16_t port) {
    in_addr ip{};
    ip.s_addr = htonl(address);
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &ip, text, sizeof text);
    return std::string(text) + ":" + std::to_string(port);
}

}  // namespace

// Non-blocking, so Wake cannot stall its caller when the counter is full.
Waker::Waker() : fd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

Waker::~Waker() {
    if (fd_ >= 0) close(fd_);
}

// Adds 1 to the eventfd counter, which makes it readable. Receive polls the counter but does not
// read it, so a wake sent before the wait starts still ends that wait.
void Waker::Wake() {
    const uint64_t one = 1;
    if (fd_ >= 0) {
        [[maybe_unused]] const ssize_t written = write(fd_, &one, sizeof one);
    }
}

UdpSocket::~UdpSocket() { Close(); }

UdpSocket::UdpSocket(UdpSocket&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

UdpSocket& UdpSocket::operator=(UdpSocket&& other) noexcept {
    // Without this check a self-move would close the very descriptor it is meant to keep.
    if (this != &other) {
        Close();
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

bool UdpSocket::Open(uint32_t address, uint16_t port, bool broadcast, std::string* error,
                     bool reuseAddress) {
    // A previous socket is given up even if the new one then fails to open.
    Close();
    auto fail = [&](const std::string& what, int fd) {
        // The message is built before close, which may overwrite errno.
        if (error != nullptr) *error = what + ": " + std::strerror(errno);
        if (fd >= 0) ::close(fd);
        return false;
    };
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return fail("socket", -1);
    const int on = 1;
    if (broadcast) ::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    // Has to be set before bind to have an effect on it.
    if (reuseAddress && ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) {
        return fail("SO_REUSEADDR", fd);
    }
    const sockaddr_in local = MakeAddress(address, port);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
        return fail("bind " + AddressText(address, port), fd);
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

// Asks the kernel, so it yields the port actually chosen when Open was given 0.
uint16_t UdpSocket::LocalPort() const {
    sockaddr_in local{};
    socklen_t length = sizeof local;
    if (fd_ < 0 || ::getsockname(fd_, reinterpret_cast<sockaddr*>(&local), &length) != 0) return 0;
    return ntohs(local.sin_port);
}

void UdpSocket::SetBuffers(int sendBytes, int receiveBytes) {
    if (fd_ < 0) return;
    if (sendBytes > 0) ::setsockopt(fd_, SOL_SOCKET, SO_SNDBUF, &sendBytes, sizeof sendBytes);
    if (receiveBytes > 0) {
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBytes, sizeof receiveBytes);
    }
}

bool UdpSocket::SendTo(uint32_t address, uint16_t port, const void* data, size_t size) const {
    if (fd_ < 0) return false;
    const sockaddr_in to = MakeAddress(address, port);
    const ssize_t sent =
        ::sendto(fd_, data, size, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    // True means the kernel took the whole datagram, not that it arrived.
    return sent == static_cast<ssize_t>(size);
}

long UdpSocket::ReceiveFrom(void* buffer, size_t size, uint32_t& from, uint16_t& fromPort,
                            int timeoutMs) const {
    if (fd_ < 0) return -1;
    pollfd waiting{fd_, POLLIN, 0};
    int ready = 0;
    do {
        // A negative time-out checks once without waiting, whereas in Receive it waits
        // indefinitely.
        ready = ::poll(&waiting, 1, timeoutMs < 0 ? 0 : timeoutMs);
    } while (ready < 0 && errno == EINTR);
    if (ready <= 0) return -1;
    sockaddr_in sender{};
    socklen_t length = sizeof sender;
    const ssize_t received =
        ::recvfrom(fd_, buffer, size, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&sender), &length);
    if (received < 0) return -1;
    from = ntohl(sender.sin_addr.s_addr);
    fromPort = ntohs(sender.sin_port);
    return static_cast<long>(received);
}

ssize_t UdpSocket::Receive(uint8_t* buffer, size_t capacity, uint32_t& from, uint16_t& fromPort,
                           int timeoutMs, const Waker* waker, bool& truncated) const {
    truncated = false;
    if (fd_ < 0) return -1;
    // poll skips an entry whose descriptor is negative.
    pollfd fds[2] = {{fd_, POLLIN, 0}, {waker != nullptr ? waker->Fd() : -1, POLLIN, 0}};
    const int ready = ::poll(fds, waker != nullptr ? 2 : 1, timeoutMs);
    if (ready < 0) return errno == EINTR ? 0 : -1;
    // A waiting datagram is read even if the waker fired too.
    if (ready == 0 || (fds[0].revents & POLLIN) == 0) return 0;
    sockaddr_in sender{};
    socklen_t length = sizeof sender;
    // MSG_TRUNC returns the datagram's real length: 1500 bytes arriving for a 576-byte buffer give
    // 1500, which the capacity check below detects.
    const ssize_t received = ::recvfrom(fd_, buffer, capacity, MSG_TRUNC | MSG_DONTWAIT,
                                        reinterpret_cast<sockaddr*>(&sender), &length);
    if (received < 0) return errno == EAGAIN || errno == EINTR ? 0 : -1;
    from = ntohl(sender.sin_addr.s_addr);
    fromPort = ntohs(sender.sin_port);
    if (static_cast<size_t>(received) > capacity) {
        truncated = true;
        return 0;
    }
    return received;
}

}  // namespace zyn::gev
