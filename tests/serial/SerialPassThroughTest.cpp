// The host's serial pass-through (slots 32 to 36) against the virtual IP
// engine: port 0 carries the camera head, port 1 a peer that echoes or answers
// by script. Polls and pauses are checked on the recording clock.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "DriverFixture.h"

namespace {

using Bytes = std::vector<uint8_t>;
using zynsdk::virt::HeadFault;

// Turns text into bytes without a closing zero, so lengths match what goes over the line:
// B("PING") has 4 bytes.
Bytes B(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Builds the expected list of pauses: Repeated(21, 40) stands for 21 pauses of 40 ms each.
std::vector<uint32_t> Repeated(size_t count, uint32_t ms) {
    return std::vector<uint32_t>(count, ms);
}

class SerialPassThroughTest : public zyn::test::DriverTest {
  protected:
    // Mark comes last, so that traffic, pauses and log lines from loading the driver do not count
    // in the tests.
    void SetUp() override {
        DriverTest::SetUp();
        AddCamera();
        ASSERT_NE(Load(), nullptr);
        Mark();
    }
    // The camera's records are not cleared, only their present lengths noted; the clock and the
    // debug log are emptied. What the tests read afterwards is therefore what happened since this
    // call.
    void Mark() {
        headMark_ = camera_->HeadReceived().size();
        port1Mark_ = camera_->Port1Received().size();
        clock_.Clear();
        debug_->Clear();
    }
    Bytes HeadSinceMark() const { return Since(camera_->HeadReceived(), headMark_); }
    Bytes Port1SinceMark() const { return Since(camera_->Port1Received(), port1Mark_); }
    // Copies the bytes from the mark to the end. The mark must not exceed the length, which holds
    // as long as the record only grows after Mark.
    static Bytes Since(const Bytes& all, size_t mark) {
        return Bytes(all.begin() + static_cast<std::ptrdiff_t>(mark), all.end());
    }

    size_t headMark_ = 0;
    size_t port1Mark_ = 0;
};

// Pairs the selector byte the host passes with the port it must lead to.
struct SelectorCase {
    uint8_t selector;
    int port;
};

class PortSelectorTest : public SerialPassThroughTest,
                         public ::testing::WithParamInterface<SelectorCase> {};

TEST_P(PortSelectorTest, ZeroIsPortZeroAnyOtherByteIsPortOne) {
    camera_->SetHeadFault(HeadFault::Silent);  // the head does not answer stray bytes
    uint8_t selector = GetParam().selector;
    uint8_t data[] = {'x', 'y', 'z'};
    EXPECT_EQ(Host()->SerialWrite(&selector, data, 3), 0);
    EXPECT_EQ(device_->Serial().SerialPortIndex(), GetParam().port);
    // The bytes must arrive on the expected port, and the next check makes sure that none went to
    // the other one.
    EXPECT_EQ(GetParam().port == 0 ? HeadSinceMark() : Port1SinceMark(), B("xyz"));
    EXPECT_TRUE((GetParam().port == 0 ? Port1SinceMark() : HeadSinceMark()).empty());
}

INSTANTIATE_TEST_SUITE_P(Selectors, PortSelectorTest,
                         ::testing::Values(SelectorCase{0, 0}, SelectorCase{1, 1},
                                           SelectorCase{7, 1}, SelectorCase{0xFF, 1}),
                         [](const auto& info) {
                             // to_string takes the byte as a number, so the names are readable,
                             // such as Selector255 for 0xFF.
                             return "Selector" + std::to_string(info.param.selector);
                         });

TEST_F(SerialPassThroughTest, ReadRightAfterWriteReturnsTheReply) {
    // When the peer receives PING it answers PONG!, one byte longer, so the reply cannot be
    // mistaken for an echo.
    camera_->SetPort1Script({{B("PING"), B("PONG!")}});
    uint8_t port = 1;
    uint8_t ping[] = {'P', 'I', 'N', 'G'};
    ASSERT_EQ(Host()->SerialWrite(&port, ping, 4), 0);
    // The write waits for the reply to begin and pauses 40 ms at the end.
    const std::vector<uint32_t> writePauses = PausesOfThisThread();
    ASSERT_FALSE(writePauses.empty());
    EXPECT_THAT(writePauses, ::testing::Each(40u));
    // At most twenty polls and the closing pause, 21 in all. Fewer are fine, as the polling stops
    // once the reply begins.
    EXPECT_LE(writePauses.size(), 21u);
    clock_.Clear();
    uint8_t reply[5] = {};
    // The write only waited for the reply and left it in the port, so this read finds all five
    // bytes.
    EXPECT_EQ(Host()->SerialRead(&port, reply, 5), 0);
    EXPECT_EQ(Bytes(reply, reply + 5), B("PONG!"));
    EXPECT_EQ(Port1SinceMark(), B("PING"));
}

TEST_F(SerialPassThroughTest, WriteWithoutReplyPollsTwentyTimesThenPauses) {
    camera_->SetHeadFault(HeadFault::Silent);
    uint8_t port = 0;
    uint8_t data[] = {0x01, 0x02};
    EXPECT_EQ(Host()->SerialWrite(&port, data, 2), 0);
    // Twenty polls and one final pause make 21 * 40 = 840 ms. Silence is no error for a plain
    // write, which still returns 0.
    EXPECT_EQ(PausesOfThisThread(), Repeated(21, 40));
}

TEST_F(SerialPassThroughTest, WriteReadWaitsForTheWantedCount) {
    camera_->SetPort1Script({{B("ID?"), B("CAM-1\r\n")}});
    uint8_t port = 1;
    uint8_t ask[] = {'I', 'D', '?'};
    uint8_t reply[16] = {};
    // The count works both ways: it holds the number of bytes wanted on entry and the number read
    // on return. The reply CAM-1 with its carriage return and line feed has 7.
    uint32_t count = 7;
    EXPECT_EQ(Host()->SerialWriteRead(&port, ask, 3, reply, &count), 0);
    EXPECT_EQ(count, 7u);
    EXPECT_EQ(Bytes(reply, reply + 7), B("CAM-1\r\n"));
    const std::vector<uint32_t> pauses = PausesOfThisThread();
    ASSERT_FALSE(pauses.empty());
    EXPECT_THAT(pauses, ::testing::Each(40u));  // 40 ms after the write, then per short poll
}

TEST_F(SerialPassThroughTest, WriteReadWithCountZeroTakesWhatHasArrived) {
    uint8_t port = 1;
    uint8_t hi[] = {'h', 'i'};
    uint8_t reply[16] = {};
    // Zero asks for no fixed number. Port 1 echoes when it has no script, so the two bytes sent
    // are what has arrived.
    uint32_t count = 0;
    EXPECT_EQ(Host()->SerialWriteRead(&port, hi, 2, reply, &count), 0);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(Bytes(reply, reply + 2), B("hi"));
    EXPECT_EQ(PausesOfThisThread(), Repeated(1, 40));  // the wait ends at its first poll
}

TEST_F(SerialPassThroughTest, WriteReadWithoutReplyWaitsAndReportsTheShortRead) {
    camera_->SetHeadFault(HeadFault::Silent);
    uint8_t port = 0;
    uint8_t data[] = {0x10, 0x20, 0x30};
    uint8_t reply[4] = {};
    uint32_t count = 4;
    const int32_t result = Host()->SerialWriteRead(&port, data, 3, reply, &count);
    EXPECT_NE(result, 0);
    // The code of the serial read is passed on to the host unchanged.
    EXPECT_EQ(result, static_cast<int32_t>(PvResult::TIMEOUT));
    // The count is overwritten even on a timeout, so the host sees that 0 of the 4 wanted bytes
    // came.
    EXPECT_EQ(count, 0u);
    // One pause follows the write and twenty more go with the polls for the missing bytes.
    EXPECT_EQ(PausesOfThisThread(), Repeated(21, 40));
    EXPECT_TRUE(debug_->Contains("TIMEOUT"));
}

TEST_F(SerialPassThroughTest, ReadOfTooFewBytesPollsTwentyTimesAndReturnsTheReadsCode) {
    camera_->SetHeadFault(HeadFault::Silent);
    uint8_t port = 0;
    uint8_t buffer[3] = {};
    EXPECT_EQ(Host()->SerialRead(&port, buffer, 3), static_cast<int32_t>(PvResult::TIMEOUT));
    // A read has no write before it, so the extra pause is absent: 20 pauses here against 21 for
    // the write-read.
    EXPECT_EQ(PausesOfThisThread(), Repeated(20, 40));
}

TEST_F(SerialPassThroughTest, FailedWriteIsLoggedAndItsCodeReturned) {
    camera_->DropLink();
    uint8_t port = 0;  // the port object stays open on port 0; only the write fails
    uint8_t data[] = {0x01};
    uint8_t reply[4] = {};
    uint32_t count = 4;
    const int32_t notConnected = static_cast<int32_t>(PvResult::NOT_CONNECTED);
    EXPECT_EQ(Host()->SerialWrite(&port, data, 1), notConnected);
    EXPECT_EQ(Host()->SerialWriteRead(&port, data, 1, reply, &count), notConnected);
    // The timeout case sets the count to 0, but here the write fails first, before the read, and
    // the host's value stays as it was.
    EXPECT_EQ(count, 4u);  // nothing was read
    // One log line for each of the two failed calls.
    EXPECT_EQ(debug_->Count("NOT_CONNECTED"), 2u);
    // A failed write returns at once; waiting for a reply to bytes that never left would only hold
    // up the host.
    EXPECT_TRUE(PausesOfThisThread().empty());
    camera_->RestoreLink();
}

TEST_F(SerialPassThroughTest, PassThroughAndRegisterCommandsTakeThePortInTurn) {
    uint8_t port = 1;
    uint8_t data[] = {'a', 'b', 'c'};
    ASSERT_EQ(Host()->SerialWrite(&port, data, 3), 0);
    ASSERT_EQ(device_->Serial().SerialPortIndex(), 1);
    // A parameter change talks to the head: port 1 is closed, port 0 opened.
    EXPECT_EQ(device_->HeadLink().WriteRegister(0x0102, 0x0020), 0);
    EXPECT_EQ(device_->Serial().SerialPortIndex(), 0);
    // The first argument of WriteRegister is the value and the second the register, so 0x0102 must
    // be found in register 0x0020.
    EXPECT_EQ(camera_->HeadRegister(0x0020), 0x0102u);
    EXPECT_EQ(HeadSinceMark().size(), 14u);
    // The pass-through takes port 1 back.
    uint8_t again[] = {'d', 'e'};
    uint8_t reply[2] = {};
    uint32_t count = 2;
    EXPECT_EQ(Host()->SerialWriteRead(&port, again, 2, reply, &count), 0);
    EXPECT_EQ(device_->Serial().SerialPortIndex(), 1);
    // The echo of abc was never read, yet it must not appear here: only the answer to the latest
    // write is returned.
    EXPECT_EQ(Bytes(reply, reply + 2), B("de"));
    // Both transfers reached port 1 in order, and nothing of the register command in between went
    // there.
    EXPECT_EQ(Port1SinceMark(), B("abcde"));
}

TEST_F(SerialPassThroughTest, OpenOnThePortAlreadyOpenTouchesNothing) {
    // Leave three unread bytes from the head on port 0.
    camera_->SetHeadFault(HeadFault::ThreeByteAck);
    // The command succeeds but leaves bytes behind in the port, which serve below as a sign of
    // whether the port was disturbed.
    ASSERT_EQ(device_->HeadLink().WriteRegister(1, 0x0011), 0);
    uint32_t waiting = 0;
    ASSERT_TRUE(device_->HeadLink().SerialPort().GetRxBytesReady(waiting).IsOK());
    ASSERT_EQ(waiting, 3u);
    EXPECT_EQ(Host()->OpenSerialPort(0, 0, 0, 0, 0), 0);
    EXPECT_EQ(Host()->OpenSerialPort(0, 0, 0, 0, 0), 0);
    // Reset first, so that a call that fails to write the value cannot pass with the old 3.
    waiting = 0;
    device_->HeadLink().SerialPort().GetRxBytesReady(waiting);
    // All three bytes are still there, so neither call closed, re-opened or emptied the port.
    EXPECT_EQ(waiting, 3u);
}

TEST_F(SerialPassThroughTest, OpenUsesTheLowByteOfThePortNumber) {
    // The low byte of 0x101 is 1 and that of 0x100 is 0. The upper bits are dropped before the
    // port is chosen.
    EXPECT_EQ(Host()->OpenSerialPort(0x101, 0, 0, 0, 0), 0);
    EXPECT_EQ(device_->Serial().SerialPortIndex(), 1);
    EXPECT_EQ(Host()->OpenSerialPort(0x100, 0, 0, 0, 0), 0);
    EXPECT_EQ(device_->Serial().SerialPortIndex(), 0);
}

TEST_F(SerialPassThroughTest, OpenOnAPortThatDoesNotExistFailsAndLeavesThePortClosed) {
    ASSERT_EQ(Host()->OpenSerialPort(1, 0, 0, 0, 0), 0);
    // Port 1 is given up before port 2 is tried, so the failure leaves no port open.
    EXPECT_EQ(Host()->OpenSerialPort(2, 0, 0, 0, 0), 18);
    EXPECT_FALSE(device_->HeadLink().SerialPort().IsOpened());
    // The index still names the last port that opened. It does not tell whether a port is open;
    // that takes IsOpened.
    EXPECT_EQ(device_->Serial().SerialPortIndex(), 1);
    // The next user opens its port as usual.
    EXPECT_EQ(device_->HeadLink().WriteRegister(6, 0x0050), 0);
    EXPECT_EQ(camera_->HeadRegister(0x0050), 6u);
}

TEST_F(SerialPassThroughTest, CloseKeepsThePortNumberAndTheNextTransferReopens) {
    ASSERT_EQ(Host()->OpenSerialPort(1, 0, 0, 0, 0), 0);
    EXPECT_EQ(Host()->CloseSerialPort(), 0);
    EXPECT_FALSE(device_->HeadLink().SerialPort().IsOpened());
    EXPECT_EQ(device_->Serial().SerialPortIndex(), 1);
    // With the port already closed the call reports an error, unlike the first one.
    EXPECT_NE(Host()->CloseSerialPort(), 0);  // nothing left to close
    uint8_t port = 1;
    uint8_t data[] = {'q'};
    // The stored index equals the wanted port, yet the port is closed. The write has to check for
    // that and open it again.
    EXPECT_EQ(Host()->SerialWrite(&port, data, 1), 0);
    EXPECT_TRUE(device_->HeadLink().SerialPort().IsOpened());
    EXPECT_EQ(Port1SinceMark(), B("q"));
}

TEST_F(SerialPassThroughTest, NullPointersAndZeroCountsAreRefusedWithoutTraffic) {
    uint8_t port = 1;
    uint8_t data[4] = {'n', 'o', 'p', 'e'};
    uint8_t buffer[4] = {};
    uint32_t count = 4;
    // Each entry spoils a single argument and keeps the others valid, so a refusal can only come
    // from that argument. The lambdas use the locals by reference, which lets the count be checked
    // after all the calls.
    const std::vector<std::pair<const char*, std::function<int32_t()>>> calls = {
        {"write, no port", [&] { return Host()->SerialWrite(nullptr, data, 4); }},
        {"write, no data", [&] { return Host()->SerialWrite(&port, nullptr, 4); }},
        {"write, count 0", [&] { return Host()->SerialWrite(&port, data, 0); }},
        {"read, no port", [&] { return Host()->SerialRead(nullptr, buffer, 4); }},
        {"read, no buffer", [&] { return Host()->SerialRead(&port, nullptr, 4); }},
        {"read, count 0", [&] { return Host()->SerialRead(&port, buffer, 0); }},
        {"write-read, no port",
         [&] { return Host()->SerialWriteRead(nullptr, data, 4, buffer, &count); }},
        {"write-read, no data",
         [&] { return Host()->SerialWriteRead(&port, nullptr, 4, buffer, &count); }},
        {"write-read, no buffer",
         [&] { return Host()->SerialWriteRead(&port, data, 4, nullptr, &count); }},
        {"write-read, no count",
         [&] { return Host()->SerialWriteRead(&port, data, 4, buffer, nullptr); }},
    };
    for (const auto& [name, call] : calls) {
        SCOPED_TRACE(name);
        EXPECT_EQ(call(), 18);
    }
    // Refused calls must not touch the host's count, not even to set it to 0.
    EXPECT_EQ(count, 4u);
    // SetUp left port 0 selected while the calls ask for port 1, so a takeover before the argument
    // check would show here.
    EXPECT_EQ(device_->Serial().SerialPortIndex(), 0);  // none of them took the port over
    EXPECT_TRUE(Port1SinceMark().empty());
    EXPECT_TRUE(HeadSinceMark().empty());
    EXPECT_TRUE(PausesOfThisThread().empty());
}

TEST_F(SerialPassThroughTest, CountsAboveTheTransferMaximumAreRefusedWithoutTraffic) {
    // 0xFFFFFFFF made the write copy gigabytes of host memory. The calls
    // return before they look at the bytes, so small buffers do here.
    uint8_t port = 1;
    uint8_t data[4] = {'n', 'o', 'p', 'e'};
    uint8_t buffer[4] = {};
    // One above the maximum is the smallest count that must be refused.
    constexpr uint32_t kAbove = ZYN_SERIAL_MAX_TRANSFER + 1;
    struct Case {
        const char* name;
        std::function<int32_t()> call;
    };
    uint32_t wanted = kAbove;
    // Zero is a valid receive count, so in the case where it is used only the send count can cause
    // the refusal. The receive case in turn sends a valid 4 bytes.
    uint32_t zero = 0;
    const Case cases[] = {
        {"write", [&] { return Host()->SerialWrite(&port, data, kAbove); }},
        {"write, all bits", [&] { return Host()->SerialWrite(&port, data, 0xFFFFFFFF); }},
        {"read", [&] { return Host()->SerialRead(&port, buffer, kAbove); }},
        {"write-read, send",
         [&] { return Host()->SerialWriteRead(&port, data, kAbove, buffer, &zero); }},
        {"write-read, receive",
         [&] { return Host()->SerialWriteRead(&port, data, 4, buffer, &wanted); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.call(), 18);
    }
    // The refused receive count is neither cut down to the maximum nor cleared.
    EXPECT_EQ(wanted, kAbove);
    EXPECT_TRUE(Port1SinceMark().empty());
    EXPECT_TRUE(PausesOfThisThread().empty());
}

TEST_F(SerialPassThroughTest, WriteReadWithCountZeroTakesAtMostTheTransferMaximum) {
    // A reply longer than the maximum: the host's buffer is only known to
    // hold ZYN_SERIAL_MAX_TRANSFER bytes (it used to receive all of them).
    const Bytes longReply(ZYN_SERIAL_MAX_TRANSFER + 247, 'r');
    camera_->SetPort1Script({{B("ALL?"), longReply}});
    uint8_t port = 1;
    uint8_t ask[] = {'A', 'L', 'L', '?'};
    // The buffer is 247 bytes longer than allowed and filled with zeros. Bytes written beyond the
    // maximum land inside it and show up as r, instead of damaging other memory.
    Bytes buffer(ZYN_SERIAL_MAX_TRANSFER + 247, 0);
    uint32_t count = 0;
    EXPECT_EQ(Host()->SerialWriteRead(&port, ask, 4, buffer.data(), &count), 0);
    // The count reports what was copied, not the longer amount that had arrived.
    EXPECT_EQ(count, ZYN_SERIAL_MAX_TRANSFER);
    EXPECT_EQ(std::count(buffer.begin(), buffer.end(), 'r'),
              static_cast<std::ptrdiff_t>(ZYN_SERIAL_MAX_TRANSFER));
    EXPECT_EQ(buffer[ZYN_SERIAL_MAX_TRANSFER], 0) << "written beyond the maximum";
    // The rest stays for a following read.
    uint8_t rest[247] = {};
    // The cut loses nothing: the remaining 247 bytes are delivered by the next read on the same
    // port.
    EXPECT_EQ(Host()->SerialRead(&port, rest, sizeof rest), 0);
    EXPECT_EQ(Bytes(rest, rest + sizeof rest), Bytes(247, 'r'));
}

TEST_F(SerialPassThroughTest, WriteReadWithSendCountZeroIsNotRefused) {
    uint8_t port = 1;
    uint8_t data[1] = {'z'};
    uint8_t buffer[4] = {};
    uint32_t count = 0;
    // A plain write refuses a count of 0 with 18, but the write-read lets it through. The result
    // is otherwise left open, so only 18 is ruled out.
    EXPECT_NE(Host()->SerialWriteRead(&port, data, 0, buffer, &count), 18);
    // The call got past the argument checks: the port was switched from 0 to 1, although no byte
    // was sent.
    EXPECT_EQ(device_->Serial().SerialPortIndex(), 1);
    EXPECT_TRUE(Port1SinceMark().empty());
}

}  // namespace
