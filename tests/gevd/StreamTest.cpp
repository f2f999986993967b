// The stream channel: GVSP leader, payload and trailer packets, the packet
// size, packet resend and the test packet.
#include <map>
#include <optional>
#include <thread>

#include "GevClient.h"

namespace gevdtest {
namespace {

// kScps holds the packet size in its low bits and flags in its top bits; kScsp is read to learn
// the port the stream is sent from.
constexpr uint32_t kScp = 0x0D00;
constexpr uint32_t kScps = 0x0D04;
constexpr uint32_t kScda = 0x0D18;
constexpr uint32_t kScsp = 0x0D1C;

// One stream packet taken apart. Format 1 is a leader, 3 payload and 2 a trailer; the status tells
// resent packets from those of the running stream.
struct Packet {
    uint16_t status = 0;
    uint16_t block = 0;
    uint8_t format = 0;
    uint32_t id = 0;
    Bytes body;  // after the 8-byte header
};

// A packet too short for its header is recorded as a failure and returned with format 0, which the
// assembler ignores.
Packet Parse(const Bytes& bytes) {
    Packet packet;
    if (bytes.size() < 8) {
        ADD_FAILURE() << "a stream packet of " << bytes.size() << " bytes";
        return packet;
    }
    packet.status = Get16(bytes.data());
    packet.block = Get16(bytes.data() + 2);
    packet.format = bytes[4];
    packet.id = Get32(bytes.data() + 4) & 0xFFFFFF;
    packet.body.assign(bytes.begin() + 8, bytes.end());
    return packet;
}

// The leader has packet ID 0, payload starts at 1 and the trailer takes the next ID after it. As
// data is keyed by ID, a packet received twice counts once.
struct Frame {
    uint16_t block = 0;
    Packet leader;
    std::map<uint32_t, Packet> data;
    Packet trailer;
};

class GevdStreamTest : public ServedCameraTest {
  protected:
    // A 64 x 20 Mono8 camera: 1280 bytes, three payload packets of at most
    // 540 bytes at the smallest packet size.
    void Start(zynsdk::virt::CameraConfig config = {}, uint32_t packetSize = 576) {
        // Size and rate are set over whatever the caller passed, because the tests rely on the
        // 1280-byte frame; the caller's other settings stay.
        config.width = 64;
        config.height = 20;
        config.frameRate = 200;
        Serve(config);
        ASSERT_TRUE(client->TakeControl());
        // The packet size includes 20 bytes of IP, 8 of UDP and 8 of stream header, so 576 leaves
        // 576 - 36 = 540 for payload.
        ASSERT_EQ(client->Write(kScps, packetSize), status::kSuccess);
        ASSERT_EQ(client->Write(kScda, receiver.Ip()), status::kSuccess);
        ASSERT_EQ(client->Write(kScp, receiver.Port()), status::kSuccess);
    }
    void Acquire() { ASSERT_EQ(client->Write64(Slot("AcquisitionStart"), 1), status::kSuccess); }

    // Frames put together from their packets: a frame is whole once its
    // trailer follows its leader.
    class Assembler {
      public:
        // Returns a frame when its trailer arrives and nothing otherwise. It does not check for
        // gaps in the payload, which lets a test look at a frame with a missing packet. A new
        // leader drops an unfinished frame.
        std::optional<Frame> Add(const Packet& packet) {
            if (packet.format == 1) {
                frame_ = Frame{};
                frame_.block = packet.block;
                frame_.leader = packet;
                started_ = true;
            } else if (!started_ || packet.block != frame_.block) {
                return std::nullopt;
            } else if (packet.format == 3) {
                frame_.data[packet.id] = packet;
            } else if (packet.format == 2) {
                frame_.trailer = packet;
                started_ = false;
                return frame_;
            }
            return std::nullopt;
        }

      private:
        Frame frame_;
        bool started_ = false;
    };

    // The next frame that arrives whole from its leader to its trailer.
    Frame NextFrame() {
        // Starting empty on each call loses nothing after a success, since the last call stopped
        // reading right at a trailer.
        Assembler assembler;
        while (auto datagram = receiver.Receive()) {
            EXPECT_EQ(datagram->fromIp, ip);
            if (auto frame = assembler.Add(Parse(datagram->bytes))) return *frame;
        }
        ADD_FAILURE() << "no whole frame arrived";
        return Frame{};
    }

    // Stops the stream once it runs and gives the last frame that arrived
    // whole. However many frames went out before the stop took effect, that
    // one is the newest the camera keeps for resends.
    Frame StopAndTakeLastFrame() {
        // Waiting for one whole frame first shows that the stream runs and gives a result if the
        // queue holds no later one.
        std::optional<Frame> last = NextFrame();
        EXPECT_EQ(client->Write64(Slot("AcquisitionStop"), 1), status::kSuccess);
        // The order matters: once the camera has stopped, FramesSent no longer grows, and once the
        // device has sent that many, the last frame is on its way. Draining earlier could miss it
        // and return an older frame.
        EXPECT_TRUE(Eventually([&] { return !camera->IsAcquiring(); }));
        EXPECT_TRUE(Eventually(
            [&] { return device->Statistics().stream.framesSent == camera->FramesSent(); }));
        Assembler assembler;
        // Each whole frame replaces the one before, so the newest in the queue is what remains.
        for (const Datagram& datagram : receiver.Drain()) {
            if (auto frame = assembler.Add(Parse(datagram.bytes))) last = std::move(frame);
        }
        return *last;
    }

    // The next answer to a resend request (late packets of the stream are
    // passed over).
    Packet NextPacket() {
        // Packets of the running stream carry the success status, while answers to a resend carry
        // either the resend or the unavailable status.
        while (auto datagram = receiver.Receive()) {
            const Packet packet = Parse(datagram->bytes);
            if (packet.status != status::kSuccess) return packet;
        }
        ADD_FAILURE() << "no packet";
        return Packet{};
    }

    // Asks for the packets first to last, both included, so 1 and 2 asks for two. No reply to the
    // command is awaited; the answers arrive at the stream receiver and are read with NextPacket.
    void RequestResend(uint16_t block, uint32_t first, uint32_t last) {
        Bytes payload;
        Put16(payload, 0);
        Put16(payload, block);
        Put32(payload, first);
        Put32(payload, last);
        client->SendOnly(GvcpClient::Packet(cmd::kPacketResend, client->NextId(), payload, 0));
    }

    // The one queue behind all helpers: what one of them reads is gone for the next.
    UdpEndpoint receiver;
};

TEST_F(GevdStreamTest, FramesArriveAsLeaderPayloadAndTrailer) {
    Start();
    Acquire();
    uint16_t previousBlock = 0;
    uint64_t previousTime = 0;
    for (int i = 0; i < 3; ++i) {
        const Frame frame = NextFrame();
        SCOPED_TRACE(frame.block);
        EXPECT_NE(frame.block, 0);
        if (i > 0) {
            EXPECT_EQ(frame.block, static_cast<uint16_t>(previousBlock + 1));
        }
        previousBlock = frame.block;
        const Bytes& leader = frame.leader.body;
        // The leader's fields are read at fixed offsets: payload type at 2, timestamp at 4, pixel
        // format at 12, width at 16 and height at 20.
        ASSERT_EQ(leader.size(), 36u);
        EXPECT_EQ(frame.leader.id, 0u);
        EXPECT_EQ(frame.leader.status, status::kSuccess);
        EXPECT_EQ(Get16(leader.data() + 2), 0x0001) << "image payload";
        const uint64_t time = Get64(leader.data() + 4);
        EXPECT_GT(time, previousTime);
        previousTime = time;
        EXPECT_EQ(Get32(leader.data() + 12), PvPixelTypes::Mono8);
        EXPECT_EQ(Get32(leader.data() + 16), 64u);
        EXPECT_EQ(Get32(leader.data() + 20), 20u);
        ASSERT_EQ(frame.data.size(), 3u);
        // 540 + 540 + 200 = 1280, the whole image; only the last packet is short, and the trailer
        // follows with ID 4.
        EXPECT_EQ(frame.data.at(1).body.size(), 540u);
        EXPECT_EQ(frame.data.at(2).body.size(), 540u);
        EXPECT_EQ(frame.data.at(3).body.size(), 200u);
        EXPECT_EQ(frame.trailer.id, 4u);
        ASSERT_EQ(frame.trailer.body.size(), 8u);
        EXPECT_EQ(Get16(frame.trailer.body.data() + 2), 0x0001);
        EXPECT_EQ(Get32(frame.trailer.body.data() + 4), 20u);
    }
    // The acquisition is still running, so another packet is due; only its source port matters
    // here.
    const auto datagram = receiver.Receive();
    ASSERT_TRUE(datagram);
    EXPECT_EQ(datagram->fromPort, client->Read(kScsp)) << "sent from the stream source port";
}

TEST_F(GevdStreamTest, PacketSizeComesFromScps) {
    Start({}, 1000);
    int64_t size = 0;
    // The register write must also reach the camera's own feature, not just the device's register.
    camera->Feature("GevSCPSPacketSize")->GetInteger(size);
    EXPECT_EQ(size, 1000);
    Acquire();
    const Frame frame = NextFrame();
    ASSERT_EQ(frame.data.size(), 2u);
    // 1000 - 36 = 964 bytes fit in the first packet, which leaves 1280 - 964 = 316 for the second.
    EXPECT_EQ(frame.data.at(1).body.size(), 964u);
    EXPECT_EQ(frame.data.at(2).body.size(), 316u);
}

// At full rate a frame of 973 packets takes longer to send than the camera
// takes to make the next: the camera waits for the link, and every frame it
// made goes out whole.
TEST_F(GevdStreamTest, AtFullRateEveryFrameGoesOutWhole) {
    zynsdk::virt::CameraConfig config;
    config.width = 1024;
    config.height = 512;
    config.frameRate = 0;
    // Set up by hand because Start would force the small frame and the rate of 200.
    Serve(config);
    ASSERT_TRUE(client->TakeControl());
    ASSERT_EQ(client->Write(kScps, 576), status::kSuccess);
    ASSERT_EQ(client->Write(kScda, receiver.Ip()), status::kSuccess);
    ASSERT_EQ(client->Write(kScp, receiver.Port()), status::kSuccess);
    Acquire();
    ASSERT_TRUE(Eventually([&] { return camera->FramesSent() >= 20; }));
    ASSERT_EQ(client->Write64(Slot("AcquisitionStop"), 1), status::kSuccess);
    ASSERT_TRUE(Eventually([&] { return !camera->IsAcquiring(); }));

    // Read only after the camera has stopped, so the number is final and the device can catch up
    // with it.
    const uint64_t made = camera->FramesSent();
    ASSERT_TRUE(Eventually([&] { return device->Statistics().stream.framesSent == made; }))
        << device->Statistics().stream.framesSent << " of " << made << " frames sent";
    const zyn::gevd::StreamStatistics sent = device->Statistics().stream;
    // Rounds up: 524288 bytes fill 970 packets of 540 and leave 488 for another, so 971 payload
    // packets plus leader and trailer make 973.
    constexpr uint64_t kPacketsPerFrame = (1024 * 512 + 539) / 540 + 2;
    // Checked on the device's counters, not at the receiver, whose queue is never read here and
    // may overflow without affecting the result.
    EXPECT_EQ(sent.packetsSent, made * kPacketsPerFrame);
    EXPECT_EQ(sent.sendErrors, 0u);
}

TEST_F(GevdStreamTest, ResendDeliversKeptPacketsAndReportsTheOthers) {
    Start();
    Acquire();
    // With the stream stopped, no newer frame can push this one out of the kept frames while the
    // resends are tested.
    const Frame frame = StopAndTakeLastFrame();
    ASSERT_EQ(frame.data.size(), 3u);

    RequestResend(frame.block, 1, 2);
    // The answers are expected in ascending order, with the same bodies as the first time.
    for (uint32_t id : {1u, 2u}) {
        const Packet packet = NextPacket();
        EXPECT_EQ(packet.status, status::kPacketResend);
        EXPECT_EQ(packet.block, frame.block);
        EXPECT_EQ(packet.id, id);
        EXPECT_EQ(packet.body, frame.data.at(id).body);
    }
    RequestResend(frame.block, 0, 0);
    const Packet leader = NextPacket();
    EXPECT_EQ(leader.format, 1);
    EXPECT_EQ(leader.body, frame.leader.body);

    // Past the trailer, and a block that was never sent: unavailable.
    RequestResend(frame.block, 4, 5);
    // Packet 4 is the trailer and is still delivered; 5 does not exist and is answered by a packet
    // without a body that names the ID asked for.
    const Packet trailer = NextPacket();
    EXPECT_EQ(trailer.format, 2);
    EXPECT_EQ(trailer.status, status::kPacketResend);
    const Packet beyond = NextPacket();
    EXPECT_EQ(beyond.status, status::kPacketUnavailable);
    EXPECT_EQ(beyond.id, 5u);
    EXPECT_TRUE(beyond.body.empty());
    // The cast wraps the block ID to 16 bits, so block 40000 would become 70000 - 65536 = 4464;
    // the check below wraps the same way.
    RequestResend(static_cast<uint16_t>(frame.block + 30000), 1, 1);
    const Packet gone = NextPacket();
    EXPECT_EQ(gone.status, status::kPacketUnavailable);
    EXPECT_EQ(gone.block, static_cast<uint16_t>(frame.block + 30000));
    // At least four packets were really resent: payload 1 and 2, the leader and the trailer.
    EXPECT_GE(device->Statistics().stream.packetsResent, 4u);
}

// A client asks for a resend only after its packet timeout, when frames have
// gone out since: the device keeps its frame history (here far inside the
// byte cap), and only frames older than that are gone.
TEST_F(GevdStreamTest, ResendReachesBackThroughTheFrameHistory) {
    const size_t kept = zyn::gevd::DeviceOptions{}.historyFrames;
    Start();
    Acquire();
    const uint16_t first = NextFrame().block;
    while (static_cast<uint16_t>(NextFrame().block - first) < kept + 4) {
    }
    const Frame last = StopAndTakeLastFrame();
    ASSERT_EQ(last.data.size(), 3u);

    const struct {
        size_t age;  // frames sent after it
        uint16_t status;
    } cases[] = {
        {20, status::kPacketResend},         // beyond a short history of 8 frames
        {kept - 1, status::kPacketResend},   // the oldest kept
        {kept, status::kPacketUnavailable},  // gone
        {kept + 2, status::kPacketUnavailable},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.age);
        const auto block = static_cast<uint16_t>(last.block - c.age);
        RequestResend(block, 2, 2);
        const Packet answer = NextPacket();
        EXPECT_EQ(answer.status, c.status);
        EXPECT_EQ(answer.block, block);
        EXPECT_EQ(answer.id, 2u);
        EXPECT_EQ(answer.body.size(), c.status == status::kPacketResend ? 540u : 0u);
    }
}

TEST_F(GevdStreamTest, AnIncompleteFrameLacksItsLastPacketUntilResent) {
    zynsdk::virt::CameraConfig config;
    // With 1, every frame goes out without its last payload packet, so whichever frame is taken
    // last has the gap.
    config.incompleteEvery = 1;
    Start(config);
    Acquire();
    const Frame frame = StopAndTakeLastFrame();
    // The frame still counts as whole for the assembler because its trailer came; only packet 3 is
    // absent.
    EXPECT_EQ(frame.data.count(3), 0u);
    EXPECT_EQ(frame.data.size(), 2u);
    RequestResend(frame.block, 3, 3);
    const Packet resent = NextPacket();
    EXPECT_EQ(resent.status, status::kPacketResend);
    EXPECT_EQ(resent.id, 3u);
    // The packet left out was kept all the same: the resend brings the remaining 1280 - 1080 = 200
    // bytes.
    EXPECT_EQ(resent.body.size(), 200u);
}

TEST_F(GevdStreamTest, TheTestPacketHasTheRequestedSize) {
    zynsdk::virt::CameraConfig config;
    config.maxPacketSize = 4000;
    Start(config);
    // The top bit asks for one test packet of the size in the low bits. No acquisition is running,
    // so the next datagram can only be that packet.
    ASSERT_EQ(client->Write(kScps, 0x80000000u | 1200), status::kSuccess);
    const auto datagram = receiver.Receive();
    ASSERT_TRUE(datagram);
    EXPECT_EQ(datagram->bytes.size(), 1200u - 28u) << "IP and UDP headers are counted";
    EXPECT_EQ(client->Read(kScps), 1200u) << "the fire bit does not stay set";
    EXPECT_EQ(client->Write(kScps, 0x80000000u | 4004), status::kInvalidParameter)
        << "beyond the link's largest packet";
    // 0xC0000000 joins the fire bit 0x80000000 and the do-not-fragment bit 0x40000000; of the two,
    // only the second is read back.
    EXPECT_EQ(client->Write(kScps, 0xC0000000u | 4000), status::kSuccess);
    const auto largest = receiver.Receive();
    ASSERT_TRUE(largest);
    EXPECT_EQ(largest->bytes.size(), 4000u - 28u);
    EXPECT_EQ(client->Read(kScps), 0x40000000u | 4000) << "do-not-fragment stays";
    // The refused size of 4004 sent nothing, so two of the three requests count.
    EXPECT_EQ(device->Statistics().stream.testPackets, 2u);
}

// The camera forgets where its frames go when its link drops; starting the
// acquisition again after the link is back must stream again.
TEST_F(GevdStreamTest, StreamingStartsAgainAfterTheCamerasLinkCameBack) {
    Start();
    Acquire();
    const uint16_t before = NextFrame().block;
    camera->DropLink();
    ASSERT_TRUE(Eventually([&] { return !camera->IsAcquiring(); }));
    camera->RestoreLink();
    // The link needs time to return; an answered discovery shows that the device can be reached
    // before the next command is sent.
    ASSERT_TRUE(Eventually([&] { return client->Discovery().received; }));
    // Neither control nor the destination registers are written again, so the device has to supply
    // the destination from what it still holds.
    Acquire();
    const uint16_t after = NextFrame().block;
    EXPECT_NE(after, before);
}

TEST_F(GevdStreamTest, NothingIsSentWithoutADestination) {
    Start();
    // Start has set a valid port; writing 0 takes the destination away before the first frame is
    // made.
    ASSERT_EQ(client->Write(kScp, 0), status::kSuccess);
    Acquire();
    // Waits until a frame was made and had nowhere to go. Without this, the packet count could be
    // zero merely because nothing had happened yet.
    ASSERT_TRUE(
        Eventually([&] { return device->Statistics().stream.framesWithoutDestination > 0; }));
    EXPECT_EQ(device->Statistics().stream.packetsSent, 0u);
}

}  // namespace
}  // namespace gevdtest
