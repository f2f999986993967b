/*
 * Copies each incoming frame into a bounded history and sends it as numbered UDP packets from a
 * thread of its own. OnFrame fills the history and hands a pointer over through pending_; SendLoop
 * takes it and calls SendPackets, which has BuildPacket make the headers and Flush pass them to
 * the kernel in batches. Resend walks the same path on its caller's thread while it holds
 * historyMutex_, so each call has its own batch and the two threads share just the socket and the
 * atomic counters. Open must succeed before frames arrive, since it starts the sender that OnFrame
 * waits for.
 */
#include "StreamChannel.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/uio.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <system_error>

namespace zyn::gevd {

namespace {

constexpr size_t kBatch = 64;                    // packets per sendmmsg
constexpr uint32_t kMaxResendPackets = 4096;     // packets one resend request may ask for
constexpr uint32_t kMaxUnavailableAnswers = 16;  // PACKET_UNAVAILABLE answers per request
// The image leader is the longest header BuildPacket writes, so a row of this size holds that of
// any packet.
constexpr size_t kMaxHeader = kGvspHeaderSize + kGvspImageLeaderSize;
// No packet of a frame has this id, so the comparison in SendPackets never matches.
constexpr uint32_t kNoSkip = UINT32_MAX;

}  // namespace

// Row i of the three arrays belongs to packet i of the batch. The messages point into headers,
// parts and address of the same object, so it must not be copied or moved while it holds packets.
struct StreamChannel::Outgoing {
    uint8_t headers[kBatch][kMaxHeader];
    iovec parts[kBatch][2];
    mmsghdr messages[kBatch];
    sockaddr_in address{};
    size_t count = 0;
};

StreamChannel::StreamChannel(uint32_t deviceIp, Settings settings)
    : deviceIp_(deviceIp), settings_(std::move(settings)) {}

StreamChannel::~StreamChannel() {
    {
        // The flag changes under the mutex so that the sender cannot miss it between testing its
        // condition and falling asleep. A frame being sent is finished before the join returns;
        // one still pending is dropped.
        std::lock_guard<std::mutex> lock(sendMutex_);
        stopSending_ = true;
    }
    sendWake_.notify_all();
    if (sender_.joinable()) sender_.join();
}

bool StreamChannel::Open(std::string* error) {
    if (!socket_.Bind(deviceIp_, 0, error)) return false;
    socket_.SetBuffers(8 << 20, 0);
    sourcePort_ = socket_.LocalPort();
    // A second Open keeps the running thread, because assigning to a joinable std::thread would
    // terminate the process.
    if (!sender_.joinable()) {
        try {
            sender_ = std::thread([this] { SendLoop(); });
        } catch (const std::system_error& failure) {
            if (error != nullptr)
                *error = std::string("cannot start the sender: ") + failure.what();
            return false;
        }
    }
    return true;
}

void StreamChannel::SendLoop() {
    std::unique_lock<std::mutex> lock(sendMutex_);
    for (;;) {
        sendWake_.wait(lock, [this] { return stopSending_ || pending_.frame != nullptr; });
        if (stopSending_) return;
        // Taking the job and setting sending_ happen under one lock, so OnFrame never sees an idle
        // sender between the two. The lock is then released for the slow part.
        const Pending job = pending_;
        pending_ = Pending{};
        sending_ = true;
        lock.unlock();
        // Id 0 is the leader and dataPackets + 1 the trailer: a frame with 3 payload packets uses
        // ids 0 to 4.
        SendPackets(*job.frame, job.to, 0, job.frame->dataPackets + 1, Status::Success, job.skipId);
        ++framesSent_;
        lock.lock();
        sending_ = false;
        sendWake_.notify_all();
    }
}

void StreamChannel::SetDoNotFragment(bool on) {
    // With IP_PMTUDISC_DO a datagram above the path MTU fails instead of being fragmented. The
    // mode is not remembered, so a call before Open has no effect.
    const int mode = on ? IP_PMTUDISC_DO : IP_PMTUDISC_DONT;
    if (socket_.IsOpen()) setsockopt(socket_.Fd(), IPPROTO_IP, IP_MTU_DISCOVER, &mode, sizeof mode);
}

// Each counter is read on its own, so the values are no common snapshot: during a frame
// packetsSent can already include packets of a frame that framesSent does not.
StreamStatistics StreamChannel::Statistics() const {
    StreamStatistics out;
    out.framesSent = framesSent_;
    out.framesWithoutDestination = framesWithoutDestination_;
    out.packetsSent = packetsSent_;
    out.packetsResent = packetsResent_;
    out.packetsUnavailable = packetsUnavailable_;
    out.testPackets = testPackets_;
    out.sendErrors = sendErrors_;
    return out;
}

bool StreamChannel::SendTestPacket(uint32_t packetSize) {
    const Peer to = Destination();
    if (to.ip == 0 || to.port == 0) return false;
    if (packetSize < kStreamPacketOverhead || packetSize > settings_.largestPacket) return false;
    // The payload is a pseudo-random byte sequence after a zeroed GVSP header.
    std::vector<uint8_t> packet(packetSize - kIpUdpOverhead, 0);
    // A 16-bit shift register with a fixed seed, so packets of one size are identical. The first
    // step turns 0xACE1 into 0x5670 ^ 0xB400 = 0xE270 and stores 0x70.
    uint32_t lfsr = 0xACE1u;
    for (size_t i = kGvspHeaderSize; i < packet.size(); ++i) {
        lfsr = (lfsr >> 1) ^ (-(lfsr & 1u) & 0xB400u);
        packet[i] = static_cast<uint8_t>(lfsr);
    }
    if (!socket_.SendTo(to, packet.data(), packet.size())) {
        ++sendErrors_;
        return false;
    }
    ++testPackets_;
    return true;
}

// Returns the header length, or 0 for an id past the trailer. Only payload packets set data, which
// points into the frame rather than to a copy, so the frame must stay unchanged until the packet
// is sent.
size_t StreamChannel::BuildPacket(const StoredFrame& frame, uint32_t packetId, Status status,
                                  uint8_t* header, const uint8_t*& data, size_t& dataSize) {
    data = nullptr;
    dataSize = 0;
    const uint32_t trailerId = frame.dataPackets + 1;
    if (packetId == 0) {
        StoreGvspHeader(header, status, frame.blockId, kGvspFormatLeader, 0);
        uint8_t* p = header + kGvspHeaderSize;
        Store16(p, 0);
        Store16(p + 2, kGvspPayloadTypeImage);
        Store64(p + 4, frame.timestamp);
        Store32(p + 12, frame.pixelType);
        Store32(p + 16, frame.width);
        Store32(p + 20, frame.height);
        Store32(p + 24, frame.offsetX);
        Store32(p + 28, frame.offsetY);
        Store16(p + 32, 0);
        Store16(p + 34, 0);
        return kGvspHeaderSize + kGvspImageLeaderSize;
    }
    if (packetId == trailerId) {
        StoreGvspHeader(header, status, frame.blockId, kGvspFormatTrailer, packetId);
        uint8_t* p = header + kGvspHeaderSize;
        Store16(p, 0);
        Store16(p + 2, kGvspPayloadTypeImage);
        Store32(p + 4, frame.height);
        return kGvspHeaderSize + kGvspImageTrailerSize;
    }
    if (packetId > frame.dataPackets) return 0;
    StoreGvspHeader(header, status, frame.blockId, kGvspFormatPayload, packetId);
    // Payload ids start at 1. With 2500 bytes and 1000 per packet, id 3 starts at 2000 and carries
    // the remaining 500, without padding. Widening before the multiplication keeps the offset out
    // of 32-bit arithmetic.
    const size_t offset = size_t{packetId - 1} * frame.payloadPerPacket;
    data = frame.data.data() + offset;
    dataSize = std::min<size_t>(frame.payloadPerPacket, frame.data.size() - offset);
    return kGvspHeaderSize;
}

void StreamChannel::Flush(Outgoing& batch) {
    size_t done = 0;
    while (done < batch.count) {
        const int sent = sendmmsg(socket_.Fd(), batch.messages + done,
                                  static_cast<unsigned>(batch.count - done), 0);
        // The kernel may take only part of the batch, and the loop goes on from there. If it takes
        // 40 of 64 and the next call fails, the other 24 are counted as errors and dropped.
        if (sent <= 0) {
            if (sent < 0 && errno == EINTR) continue;
            sendErrors_ += batch.count - done;
            break;
        }
        done += static_cast<size_t>(sent);
    }
    batch.count = 0;
}

void StreamChannel::SendPackets(const StoredFrame& frame, const Peer& to, uint32_t firstId,
                                uint32_t lastId, Status status, uint32_t skipId) {
    // The batch goes straight to the file descriptor and so bypasses the destination check of
    // UdpSocket::SendTo; this line keeps the loopback rule.
    if (!IsLoopback(to.ip) || to.port == 0) return;
    auto batch = std::make_unique<Outgoing>();
    batch->address.sin_family = AF_INET;
    batch->address.sin_addr.s_addr = htonl(to.ip);
    batch->address.sin_port = htons(to.port);
    uint64_t sent = 0;
    for (uint32_t id = firstId; id <= lastId; ++id) {
        if (id == skipId) continue;
        const size_t i = batch->count;
        const uint8_t* data = nullptr;
        size_t dataSize = 0;
        const size_t headerSize = BuildPacket(frame, id, status, batch->headers[i], data, dataSize);
        if (headerSize == 0) break;
        batch->parts[i][0] = iovec{batch->headers[i], headerSize};
        batch->parts[i][1] = iovec{const_cast<uint8_t*>(data), dataSize};
        msghdr& message = batch->messages[i].msg_hdr;
        message = msghdr{};
        message.msg_name = &batch->address;
        message.msg_namelen = sizeof batch->address;
        message.msg_iov = batch->parts[i];
        message.msg_iovlen = dataSize > 0 ? 2 : 1;
        batch->messages[i].msg_len = 0;
        ++batch->count;
        ++sent;
        if (batch->count == kBatch) Flush(*batch);
    }
    if (batch->count > 0) Flush(*batch);
    if (status == Status::PacketResend) {
        packetsResent_ += sent;
    } else {
        packetsSent_ += sent;
    }
}

void StreamChannel::OnFrame(const zynsdk::IncomingFrame& frame) {
    const Peer to = Destination();
    if (to.ip == 0 || to.port == 0) {
        ++framesWithoutDestination_;
        return;
    }
    const uint32_t packetSize = settings_.packetSize ? settings_.packetSize() : 1500;
    // The lower bound leaves at least 4 payload bytes, so the subtraction cannot wrap and the
    // division below never has a zero divisor: a packet size of 0 gives 4.
    const uint32_t payload =
        std::max<uint32_t>(packetSize, kStreamPacketOverhead + 4) - kStreamPacketOverhead;
    const std::pair<uint32_t, uint32_t> offsets =
        settings_.offsets ? settings_.offsets() : std::pair<uint32_t, uint32_t>{0, 0};
    const size_t size = frame.data != nullptr ? frame.size : 0;

    // The frame before must be on the wire before the history changes.
    {
        std::unique_lock<std::mutex> lock(sendMutex_);
        // pending_ covers a frame not yet picked up, sending_ one being sent. The lock can go
        // after the wait because nothing but OnFrame fills pending_.
        sendWake_.wait(lock,
                       [this] { return stopSending_ || (pending_.frame == nullptr && !sending_); });
        if (stopSending_) return;
    }

    StoredFrame* stored = nullptr;
    {
        std::lock_guard<std::mutex> lock(historyMutex_);
        std::unique_ptr<StoredFrame> slot;
        // Drops the oldest frames until both limits hold; with 64 MiB and 20 MiB frames, three
        // stay. A frame above the byte limit empties the history and is stored all the same. The
        // last frame dropped is reused, which can save an allocation.
        while (!history_.empty() &&
               (history_.size() >= std::max<size_t>(settings_.historyFrames, 1) ||
                historyBytes_ + size > settings_.historyBytes)) {
            slot = std::move(history_.front());
            history_.pop_front();
            historyBytes_ -= slot->data.size();
        }
        if (!slot) slot = std::make_unique<StoredFrame>();
        slot->blockId = frame.blockId;
        slot->width = frame.width;
        slot->height = frame.height;
        slot->pixelType = frame.pixelType;
        slot->offsetX = offsets.first;
        slot->offsetY = offsets.second;
        slot->timestamp = frame.timestamp;
        slot->payloadPerPacket = payload;
        // Rounds up: 2500 bytes at 1000 per packet make 3 packets. An empty frame has none and
        // goes out as leader and trailer.
        slot->dataPackets = static_cast<uint32_t>((size + payload - 1) / payload);
        slot->data.assign(frame.data, frame.data + size);
        historyBytes_ += size;
        // The pointer survives the move below, since only the owning unique_ptr moves into the
        // deque.
        stored = slot.get();
        history_.push_back(std::move(slot));
    }
    // Only this thread replaces stored frames, and only while the sender is
    // idle, so the frame stays put while it is sent; a resend reads it under
    // the lock meanwhile.
    const uint32_t skip =
        frame.missingPackets > 0 && stored->dataPackets > 0 ? stored->dataPackets : kNoSkip;
    {
        std::lock_guard<std::mutex> lock(sendMutex_);
        if (stopSending_) return;
        pending_ = Pending{stored, to, skip};
    }
    sendWake_.notify_all();
}

void StreamChannel::Resend(uint16_t blockId, uint32_t firstId, uint32_t lastId) {
    const Peer to = Destination();
    firstId &= kGvspMaxPacketId;
    lastId &= kGvspMaxPacketId;
    if (to.ip == 0 || to.port == 0 || firstId > lastId) return;
    // Packets past the end of a kept block, or of a block no longer kept,
    // are answered as unavailable.
    std::optional<uint32_t> unavailableFrom = firstId;
    {
        std::lock_guard<std::mutex> lock(historyMutex_);
        // Searches from the newest frame, so the latest one wins if a block id occurs twice.
        auto found = std::find_if(history_.rbegin(), history_.rend(),
                                  [&](const auto& frame) { return frame->blockId == blockId; });
        if (found != history_.rend()) {
            const StoredFrame& frame = **found;
            const uint32_t trailerId = frame.dataPackets + 1;
            if (firstId <= trailerId) {
                // SendPackets runs under historyMutex_, so OnFrame cannot replace the frame
                // meanwhile. A request for 10..10000 of a long frame ends at 4105.
                const uint32_t last =
                    std::min({lastId, trailerId, firstId + kMaxResendPackets - 1});
                SendPackets(frame, to, firstId, last, Status::PacketResend, kNoSkip);
                unavailableFrom.reset();
                // Only a request that runs past the trailer leaves ids to refuse: with the trailer
                // at 4, a request for 2..9 resends 2..4 and refuses 5..9. Ids cut off by the
                // resend limit get no answer.
                if (last == trailerId && lastId > trailerId) unavailableFrom = trailerId + 1;
            }
        }
    }
    if (!unavailableFrom) return;
    // Bounds the replies to a wide request: from id 5 on, the last one answered is 20.
    const uint32_t end = std::min(lastId, *unavailableFrom + kMaxUnavailableAnswers - 1);
    for (uint32_t id = *unavailableFrom; id <= end; ++id) {
        uint8_t header[kGvspHeaderSize];
        StoreGvspHeader(header, Status::PacketUnavailable, blockId, kGvspFormatPayload, id);
        if (socket_.SendTo(to, header, sizeof header)) ++packetsUnavailable_;
    }
}

}  // namespace zyn::gevd
