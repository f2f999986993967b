// The link probe and its silence watch: a device played by the test answers
// (or not) the probe's register read; the watch calls a device gone only
// after it answered once and then stayed silent for its heartbeat timeout.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "PrivateNetwork.h"
#include "aravis/GevLinkProbe.h"
#include "aravis/GevProtocol.h"
#include "aravis/GevSocket.h"

namespace {

using namespace zynsdk::gev;
using namespace std::chrono_literals;

constexpr uint32_t kLoopback = 0x7F000001;
constexpr uint32_t kStranger = 0x7F000002;

TEST(GevReadRegisterPacketTest, CommandReadsOneRegisterWithAnAcknowledgement) {
    EXPECT_EQ(BuildReadRegisterCommand(0x0102, 0x0A00),
              (std::vector<uint8_t>{0x42, 0x01, 0x00, 0x80, 0x00, 0x04, 0x01, 0x02, 0x00, 0x00,
                                    0x0A, 0x00}));
}

TEST(GevReadRegisterPacketTest, AnyReadRegisterAcknowledgementCounts) {
    struct Case {
        std::vector<uint8_t> packet;
        bool ack;
    };
    const Case cases[] = {
        {{0x00, 0x00, 0x00, 0x81, 0x00, 0x04, 0x00, 0x01, 0, 0, 0, 2}, true},
        {{0x80, 0x06, 0x00, 0x81, 0x00, 0x00, 0x00, 0x01}, true},   // refused: still an answer
        {{0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 0x01}, false},  // a discovery answer
        {{0x42, 0x01, 0x00, 0x80, 0x00, 0x04, 0x00, 0x01, 0, 0, 0x0A, 0}, false},  // a command
        {{0x00, 0x00, 0x00, 0x81, 0x00, 0x04, 0x00}, false},                       // short
        {{}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsReadRegisterAck(c.packet.data(), c.packet.size()), c.ack)
            << "packet of " << c.packet.size() << " bytes";
    }
    EXPECT_FALSE(IsReadRegisterAck(nullptr, 8));
}

class LinkProbeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        GEV_REQUIRE_PRIVATE_NETWORK();
        ASSERT_TRUE(device_.Open(kLoopback, 0));
        ASSERT_TRUE(probe_.Open(kLoopback));
    }

    // Receives the probe's command and answers it from `from` (the device
    // unless a stranger is played); false when no command came.
    bool Answer(UdpSocket& from) {
        uint8_t command[64];
        uint32_t address = 0;
        uint16_t port = 0;
        const long size = device_.ReceiveFrom(command, sizeof command, address, port, 2000);
        if (size != 12 || Load16(command + 2) != Code(Command::ReadReg)) return false;
        std::vector<uint8_t> ack(12, 0);
        Store16(&ack[2], Code(Command::ReadRegAck));
        Store16(&ack[4], 4);
        ack[6] = command[6];
        ack[7] = command[7];
        return from.SendTo(address, port, ack.data(), ack.size());
    }

    UdpSocket device_;
    LinkProbe probe_;
};

TEST_F(LinkProbeTest, AnAnsweringDeviceIsThere) {
    std::thread device([&] { EXPECT_TRUE(Answer(device_)); });
    EXPECT_TRUE(probe_.Ask(kLoopback, device_.LocalPort(), 5000));
    device.join();
}

TEST_F(LinkProbeTest, SilenceAndStrangersAreNoAnswer) {
    EXPECT_FALSE(probe_.Ask(kLoopback, device_.LocalPort(), 50));
    UdpSocket stranger;
    ASSERT_TRUE(stranger.Open(kStranger, 0));
    ASSERT_TRUE(Answer(stranger));
    EXPECT_FALSE(probe_.Ask(kLoopback, device_.LocalPort(), 50));
}

TEST_F(LinkProbeTest, ALateAnswerCountsForTheNextProbe) {
    EXPECT_FALSE(probe_.Ask(kLoopback, device_.LocalPort(), 0));
    ASSERT_TRUE(Answer(device_));  // answers the first probe, too late for it
    EXPECT_TRUE(probe_.Ask(kLoopback, device_.LocalPort(), 2000));
}

TEST(LinkProbeClosedTest, AClosedProbeAsksNothing) {
    LinkProbe probe;
    EXPECT_FALSE(probe.IsOpen());
    EXPECT_FALSE(probe.Ask(kLoopback, kGvcpPort, 0));
}

TEST(SilenceWatchTest, GoneOnlyAfterAnAnswerAndTheWholeTimeout) {
    const SilenceWatch::Clock::time_point t0{std::chrono::seconds(1000)};
    SilenceWatch watch;
    watch.Start(3000ms);
    EXPECT_FALSE(watch.Gone(t0 + 1h)) << "never heard: left to the heartbeat";
    watch.Heard(t0);
    EXPECT_FALSE(watch.Gone(t0 + 2999ms));
    EXPECT_TRUE(watch.Gone(t0 + 3000ms));
    watch.Heard(t0 + 3500ms);
    EXPECT_FALSE(watch.Gone(t0 + 6000ms)) << "heard again";
    EXPECT_TRUE(watch.Gone(t0 + 6500ms));
    watch.Start(1000ms);
    EXPECT_FALSE(watch.Gone(t0 + 1h)) << "a new connection starts unheard";
}

}  // namespace
