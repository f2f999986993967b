// The message channel: PLC interrupts as EVENTDATA commands with
// acknowledgement and retries.
#include "GevClient.h"

namespace gevdtest {
namespace {

// kMcda and kMcp take the address and port events go to, kMctt the wait for an acknowledgement in
// milliseconds and kMcrc the number of repeats. kMcsp is only read here: it gives the port the
// device sends from.
constexpr uint32_t kMcp = 0x0B00;
constexpr uint32_t kMcda = 0x0B10;
constexpr uint32_t kMctt = 0x0B14;
constexpr uint32_t kMcrc = 0x0B18;
constexpr uint32_t kMcsp = 0x0B1C;

// The fields of one received event. They stay zero when no event arrives or the datagram is too
// short.
struct Event {
    uint16_t requestId = 0;
    uint8_t flags = 0;
    uint16_t eventId = 0;
    uint16_t channel = 0;
    uint16_t blockLow = 0;
    uint64_t timestamp = 0;
    uint64_t dataBlock = 0;
    uint64_t dataTimestamp = 0;
};

class GevdMessageTest : public ServedCameraTest {
  protected:
    // Control has to be taken before the registers are written. A test that needs other timing
    // sets kMctt and kMcrc after this call.
    void Configure(zynsdk::virt::CameraConfig config = {}) {
        Serve(config);
        ASSERT_TRUE(client->TakeControl());
        ASSERT_EQ(client->Write(kMcda, listener.Ip()), status::kSuccess);
        ASSERT_EQ(client->Write(kMcp, listener.Port()), status::kSuccess);
    }

    // Checks what is the same for every event (sender, size, command, length) and hands the rest
    // to the test. An event is 40 bytes: an 8-byte command header and 32 bytes of data.
    Event NextEvent() {
        Event event;
        auto datagram = listener.Receive();
        if (!datagram) {
            ADD_FAILURE() << "no event";
            return event;
        }
        const Bytes& b = datagram->bytes;
        EXPECT_EQ(datagram->fromIp, ip);
        EXPECT_EQ(datagram->fromPort, client->Read(kMcsp));
        EXPECT_EQ(b.size(), 8u + 32u);
        // The size check above does not end the function, so this return keeps the reads below,
        // which reach byte 39, inside the datagram.
        if (b.size() < 40) return event;
        EXPECT_EQ(b[0], 0x42);
        EXPECT_EQ(Get16(&b[2]), cmd::kEventData);
        EXPECT_EQ(Get16(&b[4]), 32);
        event.flags = b[1];
        event.requestId = Get16(&b[6]);
        EXPECT_EQ(Get16(&b[8]), 0);
        event.eventId = Get16(&b[10]);
        event.channel = Get16(&b[12]);
        event.blockLow = Get16(&b[14]);
        event.timestamp = Get64(&b[16]);
        event.dataBlock = Get64(&b[24]);
        event.dataTimestamp = Get64(&b[32]);
        return event;
    }

    // An acknowledgement is a bare 8-byte header with status 0 and length 0. The request ID ties
    // it to its event, and it goes back to the port the event came from.
    void Acknowledge(const Event& event) {
        Bytes ack;
        Put16(ack, 0);
        Put16(ack, cmd::kEventDataAck);
        Put16(ack, 0);
        Put16(ack, event.requestId);
        listener.SendTo(ip, client->Read(kMcsp), ack);
    }

    UdpEndpoint listener;
};

TEST_F(GevdMessageTest, AnInterruptArrivesAsEventDataAndIsAcknowledged) {
    Configure();
    // The block ID needs more than 32 bits, so a value cut short on the way would show. The 16-bit
    // field holds only its low end, 0x7890.
    camera->RaisePlcInterrupt(0x1234567890ull, 987654321ull);
    const Event event = NextEvent();
    EXPECT_EQ(event.flags & 0x01, 0x01) << "asks for an acknowledgement";
    EXPECT_NE(event.requestId, 0);
    EXPECT_EQ(event.eventId, 0x9000);
    EXPECT_EQ(event.channel, 0xFFFF);
    EXPECT_EQ(event.blockLow, 0x7890);
    EXPECT_EQ(event.timestamp, 987654321ull);
    EXPECT_EQ(event.dataBlock, 0x1234567890ull);
    EXPECT_EQ(event.dataTimestamp, 987654321ull);
    Acknowledge(event);
    // The device handles the acknowledgement in its own time, so the counter is polled.
    ASSERT_TRUE(Eventually([&] { return device->Statistics().messages.acknowledged == 1; }));
    EXPECT_EQ(device->Statistics().messages.retries, 0u);
    EXPECT_EQ(client->Read64(Slot("PLC_Interrupt_FIFO0_BlockID")), 0x1234567890ull);
    EXPECT_EQ(client->Read64(Slot("PLC_Interrupt_FIFO0_Timestamp")), 987654321ull);
}

TEST_F(GevdMessageTest, AnUnacknowledgedEventIsRepeatedMcrcTimes) {
    Configure();
    // Two repeats after a wait of 20 ms each: one unanswered interrupt gives three datagrams, all
    // with the same request ID.
    ASSERT_EQ(client->Write(kMctt, 20), status::kSuccess);
    ASSERT_EQ(client->Write(kMcrc, 2), status::kSuccess);
    camera->RaisePlcInterrupt(5, 6);
    const Event first = NextEvent();
    const Event second = NextEvent();
    const Event third = NextEvent();
    EXPECT_EQ(second.requestId, first.requestId);
    EXPECT_EQ(third.requestId, first.requestId);
    // The event counts once as unacknowledged, however often it was sent; retries counts the two
    // repeats without the first sending.
    ASSERT_TRUE(Eventually([&] { return device->Statistics().messages.unacknowledged == 1; }));
    EXPECT_EQ(device->Statistics().messages.retries, 2u);

    // Giving up on one event must not block the channel: the next interrupt goes out under a new
    // request ID.
    camera->RaisePlcInterrupt(7, 8);
    const Event next = NextEvent();
    EXPECT_NE(next.requestId, first.requestId);
    EXPECT_EQ(next.dataBlock, 7u);
    Acknowledge(next);
    ASSERT_TRUE(Eventually([&] { return device->Statistics().messages.acknowledged == 1; }));
}

TEST_F(GevdMessageTest, ThePeriodicInterruptsOfTheCameraGoOut) {
    zynsdk::virt::CameraConfig config;
    config.plcInterruptEveryMs = 5;
    Configure(config);
    uint64_t previous = 0;
    for (int i = 0; i < 4; ++i) {
        const Event event = NextEvent();
        EXPECT_GT(event.dataBlock, previous);
        previous = event.dataBlock;
        // Without the acknowledgement a repeat with the same block ID could arrive next and fail
        // the strictly rising check.
        Acknowledge(event);
    }
}

TEST_F(GevdMessageTest, WithoutADestinationNothingIsSent) {
    Configure();
    // Port 0 switches the channel off. Waiting for the withoutDestination counter proves the
    // interrupt was handled before eventsSent is checked.
    ASSERT_EQ(client->Write(kMcp, 0), status::kSuccess);
    camera->RaisePlcInterrupt(1, 2);
    ASSERT_TRUE(Eventually([&] { return device->Statistics().messages.withoutDestination == 1; }));
    EXPECT_EQ(device->Statistics().messages.eventsSent, 0u);
}

}  // namespace
}  // namespace gevdtest
