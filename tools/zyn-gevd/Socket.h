// UDP sockets of the daemon, IPv4 only and loopback only: a socket binds to
// an address of 127.0.0.0/8 (or, to hear discovery broadcasts, to the
// broadcast address) and sends only to 127.0.0.0/8, so nothing the daemon
// sends can leave the machine.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

#include "zyngev/UdpSocket.h"

namespace zyn::gevd {

// Addresses are in host byte order.
bool IsLoopback(uint32_t ip);
bool ParseIpv4(const std::string& text, uint32_t& ip);
std::string IpText(uint32_t ip);

struct Peer {
    uint32_t ip = 0;
    uint16_t port = 0;
    bool operator==(const Peer& other) const { return ip == other.ip && port == other.port; }
    bool operator!=(const Peer& other) const { return !(*this == other); }
};

// A peer that one thread sets and others read without a lock: a reader sees
// the address and the port of the same Store.
class AtomicPeer {
  public:
    void Store(uint32_t ip, uint16_t port) { packed_ = (uint64_t{ip} << 16) | port; }
    Peer Load() const {
        const uint64_t packed = packed_;
        return Peer{static_cast<uint32_t>(packed >> 16), static_cast<uint16_t>(packed & 0xFFFF)};
    }

  private:
    std::atomic<uint64_t> packed_{0};  // ip << 16 | port
};

using zyn::gev::Waker;

// A socket of the shared protocol library held to loopback.
class UdpSocket {
  public:
    // Binds to a loopback address (port 0: any free port). False with a
    // message in *error when the address is not loopback or is taken.
    bool Bind(uint32_t ip, uint16_t port, std::string* error);
    // Binds to the limited broadcast address 255.255.255.255, shared with
    // any other socket so bound (SO_REUSEADDR): each one receives every
    // broadcast to the port that loopback carries. Sending stays loopback
    // only.
    bool BindBroadcast(uint16_t port, std::string* error);
    bool IsOpen() const { return socket_.IsOpen(); }
    int Fd() const { return socket_.Fd(); }
    uint16_t LocalPort() const { return socket_.LocalPort(); }
    void SetBuffers(int sendBytes, int receiveBytes) {
        socket_.SetBuffers(sendBytes, receiveBytes);
    }

    // Sends one datagram; refuses (false) any destination off loopback.
    bool SendTo(const Peer& to, const void* data, size_t size) const;

    // Waits at most timeoutMs for a datagram. Returns its size, 0 when the
    // wait ended without one (time-out or the waker), -1 on error. A
    // datagram longer than the buffer is dropped and reported as `truncated`.
    ssize_t Receive(uint8_t* buffer, size_t capacity, Peer& from, int timeoutMs, const Waker* waker,
                    bool& truncated) const {
        return socket_.Receive(buffer, capacity, from.ip, from.port, timeoutMs, waker, truncated);
    }

  private:
    zyn::gev::UdpSocket socket_;
};

}  // namespace zyn::gevd
