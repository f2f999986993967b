/*
 * Converts IPv4 addresses between text and host byte order, and checks for loopback before passing
 * ordinary binds and sends to the shared socket.
 */
#include "Socket.h"

#include <arpa/inet.h>
#include <netinet/in.h>

namespace zyn::gevd {

bool IsLoopback(uint32_t ip) { return (ip >> 24) == 127; }

bool ParseIpv4(const std::string& text, uint32_t& ip) {
    in_addr address{};
    // Only a result of 1 means a parsed address; otherwise ip keeps its old value.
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

bool UdpSocket::Bind(uint32_t ip, uint16_t port, std::string* error) {
    if (!IsLoopback(ip)) {
        if (error != nullptr) *error = IpText(ip) + " is not a loopback address";
        return false;
    }
    return socket_.Open(ip, port, false, error);
}

bool UdpSocket::BindBroadcast(uint16_t port, std::string* error) {
    return socket_.Open(0xFFFFFFFFu, port, false, error, true);
}

bool UdpSocket::SendTo(const Peer& to, const void* data, size_t size) const {
    // Checked on every send, so a socket bound to broadcast is held to loopback destinations too.
    if (!IsLoopback(to.ip) || to.port == 0) return false;
    return socket_.SendTo(to.ip, to.port, data, size);
}

}  // namespace zyn::gevd
