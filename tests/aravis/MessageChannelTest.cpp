// The message channel against a device played by the test: events are
// acknowledged and handed on once, strangers are ignored.
#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "PrivateNetwork.h"
#include "aravis/GevMessageChannel.h"
#include "aravis/GevSocket.h"

namespace {

using namespace zynsdk::gev;

constexpr uint32_t kLoopback = 0x7F000001;
constexpr uint32_t kStranger = 0x7F000002;

// Builds a 40-byte datagram: an 8-byte header, a 16-byte event record and 16 bytes of event data.
// The record has room for only the low 16 bits of the block id, so the data repeats the full id,
// followed by the timestamp. A block id of 0x1122334455667788 leaves 0x7788 in the record and all
// eight bytes in the data.
std::vector<uint8_t> EventDataCommand(uint16_t requestId, uint16_t eventId, uint64_t blockId,
                                      uint64_t timestamp, bool ack = true) {
    std::vector<uint8_t> packet(8 + 16 + 16, 0);
    packet[0] = 0x42;
    packet[1] = ack ? 0x01 : 0x00;
    Store16(&packet[2], 0x00C2);
    // The length field counts only what follows the header: 16 + 16 = 32, not 40.
    Store16(&packet[4], 32);
    Store16(&packet[6], requestId);
    uint8_t* p = &packet[8];
    Store16(p + 2, eventId);
    Store16(p + 4, 0xFFFF);
    Store16(p + 6, static_cast<uint16_t>(blockId));
    // 64-bit values go in as two words, high word first: 0x0102030405060708 becomes 0x01020304
    // here and 0x05060708 four bytes on.
    Store32(p + 8, static_cast<uint32_t>(timestamp >> 32));
    Store32(p + 12, static_cast<uint32_t>(timestamp));
    Store32(p + 16, static_cast<uint32_t>(blockId >> 32));
    Store32(p + 20, static_cast<uint32_t>(blockId));
    Store32(p + 24, static_cast<uint32_t>(timestamp >> 32));
    Store32(p + 28, static_cast<uint32_t>(timestamp));
    return packet;
}

class MessageChannelTest : public ::testing::Test {
  protected:
    void SetUp() override {
        GEV_REQUIRE_PRIVATE_NETWORK();
        ASSERT_TRUE(device_.Open(kLoopback, 0));
        ASSERT_TRUE(channel_.Open(kLoopback, kLoopback, [this](const DeviceEvent& event) {
            // Pairs with the locks in EventCount and the tests, which read the vector while the
            // channel may still be adding to it.
            std::lock_guard<std::mutex> lock(mutex_);
            events_.push_back(event);
        }));
        ASSERT_NE(channel_.LocalPort(), 0);
    }

    void Send(UdpSocket& from, const std::vector<uint8_t>& packet) {
        ASSERT_TRUE(from.SendTo(kLoopback, channel_.LocalPort(), packet.data(), packet.size()));
    }

    // The acknowledgement the device got, or an empty vector.
    std::vector<uint8_t> Ack(UdpSocket& at, int timeoutMs = 2000) {
        uint8_t buffer[64];
        uint32_t from = 0;
        uint16_t port = 0;
        const long size = at.ReceiveFrom(buffer, sizeof buffer, from, port, timeoutMs);
        // A timeout becomes an empty vector, so tests can check for silence with empty().
        if (size < 0) return {};
        return std::vector<uint8_t>(buffer, buffer + size);
    }

    size_t EventCount() {
        std::lock_guard<std::mutex> lock(mutex_);
        return events_.size();
    }

    UdpSocket device_;
    MessageChannel channel_;
    std::mutex mutex_;
    std::vector<DeviceEvent> events_;
};

TEST_F(MessageChannelTest, EventsAreAcknowledgedAndHandedOn) {
    Send(device_, EventDataCommand(5, 0x9000, 0x1122334455667788, 0x0102030405060708));
    // Status 0, acknowledgement code 0x00C3, no payload, and the request id 5 sent back.
    EXPECT_EQ(Ack(device_), (std::vector<uint8_t>{0, 0, 0x00, 0xC3, 0, 0, 0, 5}));
    // The acknowledgement does not prove that the callback has run, so the test polls for the
    // event before reading it.
    ASSERT_TRUE(gevtest::Eventually([&] { return EventCount() == 1; }));
    // Taken only after the polling, because EventCount locks the same non-recursive mutex.
    std::lock_guard<std::mutex> lock(mutex_);
    EXPECT_EQ(events_[0].eventId, 0x9000);
    ASSERT_EQ(events_[0].data.size(), 16u);
    EXPECT_EQ(Load64(events_[0].data.data()), 0x1122334455667788u);
    EXPECT_EQ(Load64(events_[0].data.data() + 8), 0x0102030405060708u);
}

TEST_F(MessageChannelTest, ACommandSentAgainIsAcknowledgedAgainButHandedOnOnce) {
    const std::vector<uint8_t> command = EventDataCommand(9, 0x9000, 1, 2);
    Send(device_, command);
    EXPECT_FALSE(Ack(device_).empty());
    Send(device_, command);  // the acknowledgement was "lost"
    EXPECT_FALSE(Ack(device_).empty());
    // A new request id marks the end of the repeats. Once two events are in and the second has
    // block id 3, the repeated request 9 was not handed on.
    Send(device_, EventDataCommand(10, 0x9000, 3, 4));
    EXPECT_FALSE(Ack(device_).empty());
    ASSERT_TRUE(gevtest::Eventually([&] { return EventCount() == 2; }));
    std::lock_guard<std::mutex> lock(mutex_);
    EXPECT_EQ(events_[1].blockId, 3u);
}

TEST_F(MessageChannelTest, StrangersAndBrokenPacketsAreIgnored) {
    UdpSocket stranger;
    ASSERT_TRUE(stranger.Open(kStranger, 0));
    Send(stranger, EventDataCommand(1, 0x9000, 1, 1));
    // Silence is the expected result, so this waits out its whole timeout; 200 ms keeps that
    // short.
    EXPECT_TRUE(Ack(stranger, 200).empty());
    Send(device_, {0x42, 0x01, 0x00, 0xC2, 0x00, 0x40, 0x00, 0x01});  // length beyond the datagram
    Send(device_, {0x00});
    EXPECT_TRUE(Ack(device_, 200).empty());
    // Without a request for it, no acknowledgement.
    Send(device_, EventDataCommand(2, 0x9000, 1, 1, false));
    EXPECT_TRUE(Ack(device_, 200).empty());
    // The single event is the last one sent: it was handed on although it asked for no
    // acknowledgement, and the packets before it added nothing.
    ASSERT_TRUE(gevtest::Eventually([&] { return EventCount() == 1; }));
}

TEST_F(MessageChannelTest, CloseEndsTheChannel) {
    channel_.Close();
    EXPECT_FALSE(channel_.IsOpen());
    channel_.Close();  // harmless
    EXPECT_EQ(EventCount(), 0u);
}

}  // namespace
