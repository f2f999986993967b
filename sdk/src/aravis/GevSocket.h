// A UDP/IPv4 socket owned by one object (closed by its destructor).
#pragma once

#include <cstddef>
#include <cstdint>

namespace zynsdk::gev {

class UdpSocket {
  public:
    UdpSocket() = default;
    ~UdpSocket();
    UdpSocket(UdpSocket&& other) noexcept;
    UdpSocket& operator=(UdpSocket&& other) noexcept;
    UdpSocket(const UdpSocket&) = delete;
    UdpSocket& operator=(const UdpSocket&) = delete;

    // Opens and binds to address:port (host order; 0 for any / a free
    // port). False on failure (the socket stays closed).
    bool Open(uint32_t address, uint16_t port, bool broadcast = false);
    void Close();
    bool IsOpen() const { return fd_ >= 0; }
    int Fd() const { return fd_; }
    uint32_t LocalAddress() const;
    uint16_t LocalPort() const;

    bool SendTo(uint32_t address, uint16_t port, const void* data, size_t size);
    // Waits at most timeoutMs for one datagram. Returns its size (0 for an
    // empty one), -1 on time-out or error; the sender goes to from/fromPort.
    long ReceiveFrom(void* buffer, size_t size, uint32_t& from, uint16_t& fromPort, int timeoutMs);

  private:
    int fd_ = -1;
};

}  // namespace zynsdk::gev
