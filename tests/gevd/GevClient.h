// A small GigE Vision client for the daemon's tests: GVCP commands over UDP
// from a loopback address, a UDP endpoint for stream and message packets,
// a minimal XML reader, and a fixture that serves one virtual camera on a
// free loopback address in the test's process.
//
// The client builds and reads packets with its own code, not the daemon's,
// so that a mistake in the daemon's encoding cannot hide in both.
#pragma once

#include <gtest/gtest.h>
#include <zynsdk/VirtualIPEngine.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "GevDevice.h"

namespace gevdtest {

using Bytes = std::vector<uint8_t>;

// Longest wait for something that must happen; reached only when broken.
constexpr int kPatienceMs = 5000;

constexpr uint32_t kLocalHost = 0x7F000001;  // 127.0.0.1

// GVCP command codes and status codes as the tests spell them.
namespace cmd {
constexpr uint16_t kDiscovery = 0x0002;
constexpr uint16_t kForceIp = 0x0004;
constexpr uint16_t kPacketResend = 0x0040;
constexpr uint16_t kReadReg = 0x0080;
constexpr uint16_t kWriteReg = 0x0082;
constexpr uint16_t kReadMem = 0x0084;
constexpr uint16_t kWriteMem = 0x0086;
constexpr uint16_t kEventData = 0x00C2;
constexpr uint16_t kEventDataAck = 0x00C3;
}  // namespace cmd
namespace status {
constexpr uint16_t kSuccess = 0x0000;
constexpr uint16_t kPacketResend = 0x0100;
constexpr uint16_t kNotImplemented = 0x8001;
constexpr uint16_t kInvalidParameter = 0x8002;
constexpr uint16_t kInvalidAddress = 0x8003;
constexpr uint16_t kWriteProtect = 0x8004;
constexpr uint16_t kBadAlignment = 0x8005;
constexpr uint16_t kAccessDenied = 0x8006;
constexpr uint16_t kPacketUnavailable = 0x800C;
constexpr uint16_t kInvalidHeader = 0x800E;
constexpr uint16_t kWrongConfig = 0x800F;
constexpr uint16_t kError = 0x8FFF;
}  // namespace status

// Big-endian fields.
void Put16(Bytes& out, uint16_t value);
void Put32(Bytes& out, uint32_t value);
void Put64(Bytes& out, uint64_t value);
uint16_t Get16(const uint8_t* p);
uint32_t Get32(const uint8_t* p);
uint64_t Get64(const uint8_t* p);
std::string IpText(uint32_t ip);
// "02:00:" and the address's four bytes: a locally administered MAC.
std::string MacOfAddress(uint32_t ip);

struct Datagram {
    Bytes bytes;
    uint32_t fromIp = 0;
    uint16_t fromPort = 0;
};

// A UDP socket bound to a loopback address.
class UdpEndpoint {
  public:
    explicit UdpEndpoint(uint32_t ip = kLocalHost);
    ~UdpEndpoint();
    UdpEndpoint(const UdpEndpoint&) = delete;
    UdpEndpoint& operator=(const UdpEndpoint&) = delete;
    uint32_t Ip() const { return ip_; }
    uint16_t Port() const { return port_; }
    void SendTo(uint32_t ip, uint16_t port, const Bytes& bytes) const;
    // To 255.255.255.255, only inside a loopback-only network namespace
    // (ZYN_GEVD_NETNS=1, see scripts/netns-test.sh).
    void Broadcast(uint16_t port, const Bytes& bytes) const;
    std::optional<Datagram> Receive(int timeoutMs = kPatienceMs) const;
    // Everything already waiting, without waiting.
    std::vector<Datagram> Drain() const;

  private:
    int fd_ = -1;
    uint32_t ip_ = 0;
    uint16_t port_ = 0;
};

struct Reply {
    bool received = false;
    uint16_t status = 0xFFFF;
    uint16_t answer = 0;
    uint16_t ackId = 0;
    Bytes payload;
};

// GVCP: one command at a time, waiting for the acknowledgement of its ID.
class GvcpClient {
  public:
    explicit GvcpClient(uint32_t deviceIp, uint16_t devicePort = 3956,
                        uint32_t localIp = kLocalHost);

    static Bytes Packet(uint16_t command, uint16_t requestId, const Bytes& payload,
                        uint8_t flags = 0x01);
    Reply Command(uint16_t command, const Bytes& payload, uint8_t flags = 0x01);
    // Sends a raw datagram; waits for an acknowledgement with that ID.
    Reply Raw(const Bytes& datagram, uint16_t ackId, int timeoutMs = kPatienceMs);
    void SendOnly(const Bytes& datagram) const;
    uint16_t NextId();

    Reply ReadRegs(const std::vector<uint32_t>& addresses);
    Reply WriteRegs(const std::vector<std::pair<uint32_t, uint32_t>>& writes);
    Reply ReadMem(uint32_t address, uint16_t count);
    Reply WriteMem(uint32_t address, const Bytes& data);
    Reply Discovery();

    // One register; the status goes to *status (may be null).
    uint32_t Read(uint32_t address, uint16_t* statusOut = nullptr);
    uint16_t Write(uint32_t address, uint32_t value);
    uint64_t Read64(uint32_t address, uint16_t* statusOut = nullptr);
    uint16_t Write64(uint32_t address, uint64_t value);  // one WRITEMEM of 8 bytes
    bool TakeControl(bool exclusive = false);

    UdpEndpoint& Socket() { return socket_; }
    uint32_t DeviceIp() const { return deviceIp_; }

  private:
    UdpEndpoint socket_;
    uint32_t deviceIp_;
    uint16_t devicePort_;
    uint16_t nextId_ = 1;
};

// A minimal XML element tree: enough to read the GenICam description and
// to find it malformed.
struct XmlElement {
    std::string name;
    std::map<std::string, std::string> attributes;
    std::string text;
    std::vector<XmlElement> children;
    const XmlElement* Child(const std::string& childName) const;
    std::string ChildText(const std::string& childName) const;
};
// False with a message when the text is not well-formed.
bool ParseXml(const std::string& text, XmlElement& root, std::string& error);

// The description's nodes by their Name attribute.
std::map<std::string, const XmlElement*> NodesByName(const XmlElement& root);

// Serves one virtual camera on a free loopback address. The heartbeat clock
// is the test's: Advance moves it.
class ServedCameraTest : public ::testing::Test {
  protected:
    void TearDown() override;

    // Adds the camera (MAC and IP are chosen here) and serves it.
    void Serve(zynsdk::virt::CameraConfig config = {}, zyn::gevd::DeviceIdentity identity = {});
    void Advance(std::chrono::milliseconds by) { clockOffsetMs_ += by.count(); }
    std::vector<std::string> LogLines() const;

    // The feature's slot address in the served map (fails the test when absent).
    uint32_t Slot(const std::string& feature) const;

    std::shared_ptr<zynsdk::virt::VirtualCamera> camera;
    std::unique_ptr<zyn::gevd::GevDevice> device;
    std::unique_ptr<GvcpClient> client;
    uint32_t ip = 0;

  private:
    std::atomic<int64_t> clockOffsetMs_{0};
    mutable std::mutex logMutex_;
    std::vector<std::string> log_;
};

// Polls until the condition holds or the patience runs out.
bool Eventually(const std::function<bool()>& condition);

}  // namespace gevdtest
