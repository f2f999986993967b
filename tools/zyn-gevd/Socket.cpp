#include "Socket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace zyn::gevd {

namespace {

sockaddr_in SocketAddress(const Peer& peer) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(peer.ip);
    address.sin_port = htons(peer.port);
    return address;
}

}  // namespace

bool IsLoopback(uint32_t ip) { return (ip >> 24) == 127; }

bool ParseIpv4(const std::string& text, uint32_t& ip) {
    in_addr address{};
    if (inet_pton(AF_INET, text.c_str(), &address) != 1) return false;
    ip = ntohl(address.s_addr);
    return true;
}

std::string IpText(uint32_t ip) {
    in_addr address{};
    address.s_addr = htonl(ip);
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &address, text, sizeof text);
    return text;
}

Waker::Waker() : fd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

Waker::~Waker() {
    if (fd_ >= 0) close(fd_);
}

void Waker::Wake() {
    const uint64_t one = 1;
    if (fd_ >= 0) {
        [[maybe_unused]] const ssize_t written = write(fd_, &one, sizeof one);
    }
}

UdpSocket::~UdpSocket() {
    if (fd_ >= 0) close(fd_);
}

UdpSocket::UdpSocket(UdpSocket&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

UdpSocket& UdpSocket::operator=(UdpSocket&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) close(fd_);
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

bool UdpSocket::Bind(uint32_t ip, uint16_t port, std::string* error) {
    auto fail = [&](const std::string& message) {
        if (error != nullptr) *error = message;
        if (fd_ >= 0) close(fd_);
        fd_ = -1;
        return false;
    };
    if (!IsLoopback(ip)) return fail(IpText(ip) + " is not a loopback address");
    fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) return fail(std::string("socket: ") + std::strerror(errno));
    const sockaddr_in address = SocketAddress(Peer{ip, port});
    if (bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        return fail("bind " + IpText(ip) + ":" + std::to_string(port) + ": " +
                    std::strerror(errno));
    }
    return true;
}

bool UdpSocket::BindBroadcast(uint16_t port, std::string* error) {
    auto fail = [&](const std::string& message) {
        if (error != nullptr) *error = message;
        if (fd_ >= 0) close(fd_);
        fd_ = -1;
        return false;
    };
    fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) return fail(std::string("socket: ") + std::strerror(errno));
    const int on = 1;
    if (setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) {
        return fail(std::string("SO_REUSEADDR: ") + std::strerror(errno));
    }
    const sockaddr_in address = SocketAddress(Peer{INADDR_BROADCAST, port});
    if (bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        return fail("bind 255.255.255.255:" + std::to_string(port) + ": " + std::strerror(errno));
    }
    return true;
}

uint16_t UdpSocket::LocalPort() const {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    if (fd_ < 0 || getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        return 0;
    }
    return ntohs(address.sin_port);
}

void UdpSocket::SetBuffers(int sendBytes, int receiveBytes) {
    if (fd_ < 0) return;
    if (sendBytes > 0) setsockopt(fd_, SOL_SOCKET, SO_SNDBUF, &sendBytes, sizeof sendBytes);
    if (receiveBytes > 0) {
        setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBytes, sizeof receiveBytes);
    }
}

bool UdpSocket::SendTo(const Peer& to, const void* data, size_t size) const {
    if (fd_ < 0 || !IsLoopback(to.ip) || to.port == 0) return false;
    const sockaddr_in address = SocketAddress(to);
    const ssize_t sent = sendto(fd_, data, size, MSG_NOSIGNAL,
                                reinterpret_cast<const sockaddr*>(&address), sizeof address);
    return sent == static_cast<ssize_t>(size);
}

ssize_t UdpSocket::Receive(uint8_t* buffer, size_t capacity, Peer& from, int timeoutMs,
                           const Waker* waker, bool& truncated) const {
    truncated = false;
    if (fd_ < 0) return -1;
    pollfd fds[2] = {{fd_, POLLIN, 0}, {waker != nullptr ? waker->Fd() : -1, POLLIN, 0}};
    const int ready = poll(fds, waker != nullptr ? 2 : 1, timeoutMs);
    if (ready < 0) return errno == EINTR ? 0 : -1;
    if (ready == 0 || (fds[0].revents & POLLIN) == 0) return 0;
    sockaddr_in address{};
    socklen_t length = sizeof address;
    const ssize_t received = recvfrom(fd_, buffer, capacity, MSG_TRUNC | MSG_DONTWAIT,
                                      reinterpret_cast<sockaddr*>(&address), &length);
    if (received < 0) return errno == EAGAIN || errno == EINTR ? 0 : -1;
    from.ip = ntohl(address.sin_addr.s_addr);
    from.port = ntohs(address.sin_port);
    if (static_cast<size_t>(received) > capacity) {
        truncated = true;
        return 0;
    }
    return received;
}

}  // namespace zyn::gevd
