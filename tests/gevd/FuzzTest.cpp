// Random datagrams, some well-formed enough to reach the register code, from
// the controlling application and a stranger, while the device streams:
// the device must go on answering correctly (and the sanitizer builds find
// any out-of-bounds access on the way).
#include <random>

#include "GevClient.h"

namespace gevdtest {
namespace {

constexpr int kDatagrams = 20000;

// Addresses around the edges of every region of the map.
constexpr uint32_t kRegionStarts[] = {0x00000000, 0x00000200, 0x00000900, 0x00000A00, 0x00000D00,
                                      0x00000FFC, 0x00010000, 0x00017FF8, 0x00018000, 0x0001FFC0,
                                      0x00020000, 0x00020100, 0x00020400, 0x00021000, 0x00021FFC,
                                      0x00100000, 0x001FFFFC, 0xFFFFFFFC};

// Registers whose writes would aim the device's packets elsewhere than at
// this test (or, for the frame rate, at a period the image source cannot
// represent); the fuzzer leaves them alone.
bool Avoided(uint32_t address, uint32_t frameRateSlot) {
    return address == 0x0B00 || address == 0x0B10 || address == 0x0D00 || address == 0x0D18 ||
           (address & ~7u) == frameRateSlot;
}

class GevdFuzzTest : public ServedCameraTest {
  protected:
    uint32_t Address(std::mt19937& random) {
        uint32_t address = random() % 4 == 0 ? static_cast<uint32_t>(random())
                                             : kRegionStarts[random() % std::size(kRegionStarts)] +
                                                   static_cast<uint32_t>(random() % 0x600);
        if (random() % 8 != 0) address &= ~3u;
        return Avoided(address, Slot("AcquisitionFrameRate")) ? 0x0000 : address;
    }

    Bytes Structured(std::mt19937& random) {
        static constexpr uint16_t kCommands[] = {
            cmd::kDiscovery,    cmd::kReadReg, cmd::kWriteReg, cmd::kReadMem, cmd::kWriteMem,
            cmd::kPacketResend, cmd::kForceIp, 0x00C0,         0x0100};
        const uint16_t command = kCommands[random() % std::size(kCommands)];
        Bytes payload;
        const size_t count = random() % 140;
        switch (command) {
            case cmd::kReadReg:
                for (size_t i = 0; i < count; ++i) Put32(payload, Address(random));
                break;
            case cmd::kWriteReg:
                for (size_t i = 0; i < count / 2; ++i) {
                    Put32(payload, Address(random));
                    Put32(payload, random() % 2 ? static_cast<uint32_t>(random()) : random() % 4);
                }
                break;
            case cmd::kReadMem:
                Put32(payload, Address(random));
                Put16(payload, 0);
                Put16(payload, static_cast<uint16_t>(random() % 2 ? random() % 600 : random()));
                break;
            case cmd::kWriteMem: {
                Put32(payload, Address(random));
                const size_t size = random() % 2 ? 4 * (random() % 136) : random() % 600;
                for (size_t i = 0; i < size; ++i) payload.push_back(static_cast<uint8_t>(random()));
                if (size >= 4 && random() % 2) {  // a serial transfer length that may fit
                    payload[4] = 0;
                    payload[5] = 0;
                    payload[6] = static_cast<uint8_t>(random() % 3);
                }
                break;
            }
            case cmd::kPacketResend:
                Put16(payload, static_cast<uint16_t>(random() % 2));
                Put16(payload, static_cast<uint16_t>(random()));
                Put32(payload, static_cast<uint32_t>(random()) % 8);
                Put32(payload, random() % 2 ? static_cast<uint32_t>(random()) : random() % 16);
                break;
            default:
                for (size_t i = 0; i < count; ++i)
                    payload.push_back(static_cast<uint8_t>(random()));
        }
        Bytes datagram = GvcpClient::Packet(command, static_cast<uint16_t>(random()), payload,
                                            static_cast<uint8_t>(random()));
        if (random() % 10 == 0) datagram[5] = static_cast<uint8_t>(random());  // wrong length
        if (random() % 20 == 0) datagram.resize(random() % datagram.size());
        return datagram;
    }
};

TEST_F(GevdFuzzTest, RandomDatagramsNeitherCrashNorStopTheDevice) {
    zynsdk::virt::CameraConfig config;
    config.width = 64;
    config.height = 20;
    config.frameRate = 100;
    config.incompleteEvery = 3;
    config.plcInterruptEveryMs = 20;
    Serve(config);
    UdpEndpoint receiver;
    GvcpClient stranger(ip);
    ASSERT_TRUE(client->TakeControl());
    ASSERT_EQ(client->Write(0x0D18, receiver.Ip()), status::kSuccess);
    ASSERT_EQ(client->Write(0x0D00, receiver.Port()), status::kSuccess);
    ASSERT_EQ(client->Write64(Slot("AcquisitionStart"), 1), status::kSuccess);
    const uint16_t messagePort = static_cast<uint16_t>(client->Read(0x0B1C));
    const uint16_t streamPort = static_cast<uint16_t>(client->Read(0x0D1C));

    std::mt19937 random(20240611);
    for (int i = 0; i < kDatagrams; ++i) {
        Bytes datagram;
        if (random() % 3 == 0) {
            datagram.resize(random() % 600);
            for (uint8_t& byte : datagram) byte = static_cast<uint8_t>(random());
            if (!datagram.empty() && random() % 2) datagram[0] = 0x42;
        } else {
            datagram = Structured(random);
        }
        GvcpClient& sender = random() % 2 ? *client : stranger;
        switch (random() % 16) {
            case 0:
                sender.Socket().SendTo(ip, messagePort, datagram);
                break;
            case 1:
                sender.Socket().SendTo(ip, streamPort, datagram);
                break;
            default:
                sender.SendOnly(datagram);
        }
        if (i % 32 == 0) {
            client->Socket().Drain();
            stranger.Socket().Drain();
            receiver.Drain();
        }
    }

    // Still serving, and correctly. The daemon may first have to work through
    // the datagrams still queued for it, so the check gets a few tries.
    Reply discovery;
    for (int attempt = 0; attempt < 20 && !discovery.received; ++attempt) {
        stranger.Socket().Drain();
        discovery = stranger.Discovery();
    }
    ASSERT_TRUE(discovery.received);
    EXPECT_EQ(discovery.payload.size(), 248u);
    GvcpClient checker(ip);
    const Reply version = checker.ReadRegs({0x0000, 0x0904});
    ASSERT_TRUE(version.received);
    if (version.status == status::kSuccess) {  // unless the fuzzer took exclusive control
        EXPECT_EQ(Get32(version.payload.data()), 0x00010002u);
        EXPECT_EQ(Get32(version.payload.data() + 4), 1u);
    } else {
        EXPECT_EQ(version.status, status::kAccessDenied);
    }
    EXPECT_GT(device->Statistics().commands, static_cast<uint64_t>(kDatagrams / 4));
    EXPECT_GT(device->Statistics().rejected, 0u);
}

}  // namespace
}  // namespace gevdtest
