// Stream channel 0 of a served IP engine: receives the virtual camera's
// frames in-process and sends each one over GVSP to the channel's
// destination (SCDA:SCP) as a leader, payload packets of the channel's
// packet size and a trailer. The last frames are kept so that a
// PACKETRESEND_CMD can be answered; an incomplete frame of the camera goes
// out without its last payload packet, which a resend then delivers.
//
// A sender thread of the channel puts each frame on the wire, so the camera
// makes its next frame while the last one is being sent; OnFrame waits for
// the sender to finish the frame before, so frames are never dropped and the
// camera's pace follows the link's.
//
// Thread-safe: OnFrame runs on the camera's image source thread, Resend and
// the settings on the control channel's thread.
#pragma once

#include <zynsdk/transport/Transport.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "GevProtocol.h"
#include "Socket.h"

namespace zyn::gevd {

struct StreamStatistics {
    uint64_t framesSent = 0;
    uint64_t framesWithoutDestination = 0;  // arrived while SCDA:SCP was unset
    uint64_t packetsSent = 0;
    uint64_t packetsResent = 0;
    uint64_t packetsUnavailable = 0;  // resend requests for packets no longer kept
    uint64_t testPackets = 0;
    uint64_t sendErrors = 0;
};

class StreamChannel final : public zynsdk::FrameReceiver {
  public:
    struct Settings {
        size_t historyFrames = 64;        // frames kept for resends ...
        size_t historyBytes = 64u << 20;  // ... and at most this many bytes (at least one frame)
        uint32_t largestPacket = 9000;    // larger test packets are lost on the simulated link
        // The current packet size (GevSCPSPacketSize) and image offsets.
        std::function<uint32_t()> packetSize;
        std::function<std::pair<uint32_t, uint32_t>()> offsets;
    };

    StreamChannel(uint32_t deviceIp, Settings settings);
    ~StreamChannel() override;

    bool Open(std::string* error);
    uint16_t SourcePort() const { return sourcePort_; }

    // ip 0 or port 0: the channel sends nothing.
    void SetDestination(uint32_t ip, uint16_t port) { destination_.Store(ip, port); }
    Peer Destination() const { return destination_.Load(); }
    void SetDoNotFragment(bool on);

    // Sends one test packet of `packetSize` bytes (IP and UDP headers
    // included) to the destination; false when nothing was sent.
    bool SendTestPacket(uint32_t packetSize);
    // Sends the packets firstId..lastId of a block again (status
    // PACKET_RESEND); those no longer kept are answered with
    // PACKET_UNAVAILABLE.
    void Resend(uint16_t blockId, uint32_t firstId, uint32_t lastId);

    StreamStatistics Statistics() const;

    // zynsdk::FrameReceiver
    void OnFrame(const zynsdk::IncomingFrame& frame) override;

  private:
    struct StoredFrame {
        uint16_t blockId = 0;
        uint32_t width = 0;
        uint32_t height = 0;
        uint32_t pixelType = 0;
        uint32_t offsetX = 0;
        uint32_t offsetY = 0;
        uint64_t timestamp = 0;
        uint32_t payloadPerPacket = 1;
        uint32_t dataPackets = 0;
        std::vector<uint8_t> data;
    };
    struct Outgoing;

    // Header bytes and data of one packet of a stored frame.
    static size_t BuildPacket(const StoredFrame& frame, uint32_t packetId, Status status,
                              uint8_t* header, const uint8_t*& data, size_t& dataSize);
    void SendPackets(const StoredFrame& frame, const Peer& to, uint32_t firstId, uint32_t lastId,
                     Status status, uint32_t skipId);
    void Flush(Outgoing& batch);
    void SendLoop();

    const uint32_t deviceIp_;
    const Settings settings_;
    UdpSocket socket_;
    uint16_t sourcePort_ = 0;
    AtomicPeer destination_;

    mutable std::mutex historyMutex_;  // the deque and resends; OnFrame writes only under it
    std::deque<std::unique_ptr<StoredFrame>> history_;
    size_t historyBytes_ = 0;

    // The hand-over to the sender thread. OnFrame changes the history only
    // while the sender is idle, so the frame being sent is never replaced.
    struct Pending {
        const StoredFrame* frame = nullptr;
        Peer to;
        uint32_t skipId = 0;
    };
    std::mutex sendMutex_;
    std::condition_variable sendWake_;
    Pending pending_;       // frame == nullptr: nothing to send
    bool sending_ = false;  // the sender holds a frame
    bool stopSending_ = false;
    std::thread sender_;

    std::atomic<uint64_t> framesSent_{0};
    std::atomic<uint64_t> framesWithoutDestination_{0};
    std::atomic<uint64_t> packetsSent_{0};
    std::atomic<uint64_t> packetsResent_{0};
    std::atomic<uint64_t> packetsUnavailable_{0};
    std::atomic<uint64_t> testPackets_{0};
    std::atomic<uint64_t> sendErrors_{0};
};

}  // namespace zyn::gevd
