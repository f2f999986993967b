// The serial register block: port 0 reaches the camera head's register
// protocol, port 1 the peer behind it.
#include "GevClient.h"

namespace gevdtest {
namespace {

// The ports lie 0x1000 apart, and the offsets below are added to either base: the receive window
// of port 1 is at 0x00021000 + 0x400 = 0x00021400.
constexpr uint32_t kPort0 = 0x00020000;
constexpr uint32_t kPort1 = 0x00021000;
constexpr uint32_t kControl = 0x000;
constexpr uint32_t kRxCount = 0x004;
constexpr uint32_t kTxCapacity = 0x008;
constexpr uint32_t kRxFlush = 0x00C;
constexpr uint32_t kTxTotal = 0x010;
constexpr uint32_t kRxTotal = 0x014;
constexpr uint32_t kTx = 0x100;
constexpr uint32_t kRx = 0x400;

class GevdSerialTest : public ServedCameraTest {
  protected:
    void SetUp() override {
        zynsdk::virt::CameraConfig config;
        // Comes back as the bytes 01 23 in the answer to the camera ID request.
        config.cameraId = 0x0123;
        Serve(config);
        ASSERT_TRUE(client->TakeControl());
    }

    // Writes a 4-byte length and then the data, padded with zeros because a memory write must be a
    // multiple of 4 bytes. The length gives the count without padding: 3 bytes of data make 4 + 3
    // = 7, sent as 8.
    uint16_t Send(uint32_t port, const Bytes& bytes) {
        Bytes data;
        Put32(data, static_cast<uint32_t>(bytes.size()));
        data.insert(data.end(), bytes.begin(), bytes.end());
        while (data.size() % 4 != 0) data.push_back(0);
        return client->WriteMem(port + kTx, data).status;
    }

    // Takes waiting bytes out of the port. The reply holds a 4-byte address, a 4-byte length n and
    // then the data area, so the data starts at byte 8 and a read of count bytes delivers at most
    // count - 4.
    Bytes Receive(uint32_t port, uint16_t count = 64) {
        const Reply reply = client->ReadMem(port + kRx, count);
        EXPECT_EQ(reply.status, status::kSuccess);
        // A refused read has no data to take apart; the status check above has already recorded
        // the failure.
        if (reply.payload.size() < 8) return {};
        const uint32_t n = Get32(reply.payload.data() + 4);
        EXPECT_LE(n, count - 4u);
        EXPECT_EQ(reply.payload.size(), 4u + count);
        return Bytes(reply.payload.begin() + 8, reply.payload.begin() + 8 + n);
    }
};

TEST_F(GevdSerialTest, TheCameraHeadAnswersOnPort0) {
    EXPECT_EQ(client->Read(kPort0 + kControl), 0u);
    ASSERT_EQ(client->Write(kPort0 + kControl, 1), status::kSuccess);
    EXPECT_EQ(client->Read(kPort0 + kControl), 1u);
    // 532 data bytes and the 4-byte length make 536, the most one memory write can carry.
    EXPECT_EQ(client->Read(kPort0 + kTxCapacity), 532u);

    ASSERT_EQ(Send(kPort0, {0xC1, 0x1D, 0x1A}), status::kSuccess);  // camera ID request
    EXPECT_EQ(client->Read(kPort0 + kRxCount), 6u);
    EXPECT_EQ(Receive(kPort0), (Bytes{0x00, 0x00, 0x01, 0x23, 0x55, 0xAA}));
    // Reading the window has emptied it.
    EXPECT_EQ(client->Read(kPort0 + kRxCount), 0u);

    // A register write, then its read back.
    ASSERT_EQ(Send(kPort0, {0xA0, 0, 0, 0, 0x42, 0x0D, 0x0A, 0xA1, 0, 0, 0x12, 0x34, 0x0D, 0x0A}),
              status::kSuccess);
    // A write is answered by the closing bytes 55 AA alone; a read puts the four bytes of the
    // value ahead of them.
    EXPECT_EQ(Receive(kPort0), (Bytes{0x55, 0xAA}));
    EXPECT_EQ(camera->HeadRegister(0x42), 0x1234u);
    ASSERT_EQ(Send(kPort0, {0xB0, 0, 0, 0, 0x42, 0x1D, 0x1A}), status::kSuccess);
    EXPECT_EQ(Receive(kPort0), (Bytes{0x00, 0x00, 0x12, 0x34, 0x55, 0xAA}));
    // The totals count data only, without length words and padding: 24 bytes sent and 14 received
    // over the three exchanges.
    EXPECT_EQ(client->Read(kPort0 + kTxTotal), 3u + 14u + 7u);
    EXPECT_EQ(client->Read(kPort0 + kRxTotal), 6u + 2u + 6u);
}

TEST_F(GevdSerialTest, Port1EchoesAndReadsAreBoundedByTheCount) {
    ASSERT_EQ(client->Write(kPort1 + kControl, 1), status::kSuccess);
    const Bytes text(20, 'x');
    ASSERT_EQ(Send(kPort1, text), status::kSuccess);
    // A count of 12 leaves room for 8 of the 20 echoed bytes; the other 12 stay for the next read.
    EXPECT_EQ(Receive(kPort1, 12), Bytes(8, 'x')) << "at most count - 4 bytes";
    EXPECT_EQ(Receive(kPort1, 64), Bytes(12, 'x'));
    EXPECT_EQ(camera->Port1Received(), text);

    // A transfer of exactly the full capacity is accepted; the flush then discards its echo
    // unread.
    ASSERT_EQ(Send(kPort1, Bytes(532, 'y')), status::kSuccess);
    EXPECT_EQ(client->Read(kPort1 + kRxCount), 532u);
    EXPECT_EQ(client->Write(kPort1 + kRxFlush, 1), status::kSuccess);
    EXPECT_EQ(client->Read(kPort1 + kRxCount), 0u);
}

TEST_F(GevdSerialTest, BadTransfersAreRefused) {
    // A port starts closed and refuses both directions. It is opened below so that the later
    // refusals have other causes.
    EXPECT_EQ(Send(kPort0, {0x01}), status::kWrongConfig) << "closed port";
    EXPECT_EQ(client->ReadMem(kPort0 + kRx, 16).status, status::kWrongConfig);
    ASSERT_EQ(client->Write(kPort0 + kControl, 1), status::kSuccess);
    EXPECT_EQ(client->Write(kPort0 + kControl, 2), status::kInvalidParameter);
    EXPECT_EQ(client->WriteMem(kPort0 + kTx, {0, 0, 0, 9, 1, 2, 3, 4}).status,
              status::kInvalidParameter)
        << "length beyond the data";
    Bytes tooLong;
    Put32(tooLong, 533);
    // The data is the full 536 bytes, so only the length of 533, one over the capacity, can be the
    // reason for the refusal.
    tooLong.resize(536, 0);
    EXPECT_EQ(client->WriteMem(kPort0 + kTx, tooLong).status, status::kInvalidParameter);
    // A count of 4 has room for the length but for no data.
    EXPECT_EQ(client->ReadMem(kPort0 + kRx, 4).status, status::kInvalidParameter);
    EXPECT_EQ(client->Write(kPort0 + kRxCount, 1), status::kWriteProtect);
    // 0xFF8 + 16 = 0x1008, which is past the 0x1000 bytes of port 0.
    EXPECT_EQ(client->ReadMem(kPort0 + 0xFF8, 16).status, status::kInvalidAddress)
        << "a read running into the next port";
    // None of the refused transfers may have passed even part of its bytes to the camera head.
    EXPECT_TRUE(camera->HeadReceived().empty());
}

TEST_F(GevdSerialTest, ReleasingControlClosesThePorts) {
    ASSERT_EQ(client->Write(kPort0 + kControl, 1), status::kSuccess);
    ASSERT_EQ(client->Write(kPort1 + kControl, 1), status::kSuccess);
    // Writing 0 here gives up control. Both ports were open, and their control registers can still
    // be read afterwards.
    ASSERT_EQ(client->Write(0x0A00, 0), status::kSuccess);
    EXPECT_EQ(client->Read(kPort0 + kControl), 0u);
    EXPECT_EQ(client->Read(kPort1 + kControl), 0u);
}

}  // namespace
}  // namespace gevdtest
