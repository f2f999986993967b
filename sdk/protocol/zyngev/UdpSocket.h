// A UDP/IPv4 socket owned by one object (closed by its destructor), and a
// waker that ends a wait for a datagram from another thread. Addresses and
// ports are in host byte order.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace zyn::gev {

// Wakes a thread waiting in UdpSocket::Receive (an eventfd).
class Waker {
  public:
    Waker();
    ~Waker();
    Waker(const Waker&) = delete;
    Waker& operator=(const Waker&) = delete;
    void Wake();
    int Fd() const { return fd_; }

  private:
    int fd_ = -1;
};

class UdpSocket {
  public:
    UdpSocket() = default;
    ~UdpSocket();
    UdpSocket(UdpSocket&& other) noexcept;
    UdpSocket& operator=(UdpSocket&& other) noexcept;
    UdpSocket(const UdpSocket&) = delete;
    UdpSocket& operator=(const UdpSocket&) = delete;

    // Opens and binds to address:port (0 for any / a free port); with
    // reuseAddress other sockets may bind the same (SO_REUSEADDR). False on
    // failure, with a message in *error; the socket stays closed.
    bool Open(uint32_t address, uint16_t port, bool broadcast = false, std::string* error = nullptr,
              bool reuseAddress = false);
    void Close();
    bool IsOpen() const { return fd_ >= 0; }
    int Fd() const { return fd_; }
    uint32_t LocalAddress() const;
    uint16_t LocalPort() const;
    void SetBuffers(int sendBytes, int receiveBytes);

    bool SendTo(uint32_t address, uint16_t port, const void* data, size_t size) const;
    // Waits at most timeoutMs for one datagram. Returns its size (0 for an
    // empty one), -1 on time-out or error; the sender goes to from/fromPort.
    long ReceiveFrom(void* buffer, size_t size, uint32_t& from, uint16_t& fromPort,
                     int timeoutMs) const;
    // Waits at most timeoutMs for a datagram or the waker. Returns its size,
    // 0 when the wait ended without one (time-out or the waker), -1 on
    // error. A datagram longer than the buffer is dropped and reported as
    // `truncated`.
    ssize_t Receive(uint8_t* buffer, size_t capacity, uint32_t& from, uint16_t& fromPort,
                    int timeoutMs, const Waker* waker, bool& truncated) const;

  private:
    int fd_ = -1;
};

}  // namespace zyn::gev
