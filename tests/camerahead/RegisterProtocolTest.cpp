// The camera head's register protocol against the virtual camera head, over
// the device's real serial port: the frames sent, the replies judged, and the
// polls and pauses asked for (checked on the recording clock, not waited for).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "DriverFixture.h"

namespace {

using Bytes = std::vector<uint8_t>;
using ::testing::Each;
using ::testing::ElementsAre;
using ::testing::Eq;
using zynsdk::virt::HeadFault;

// Drives the register commands of a loaded device against a virtual head and compares exact bytes,
// return codes and pauses. The fixture loads a camera and then sets a mark, so the traffic of the
// load stays out of the comparisons. A test sets registers or a fault on the head, issues a
// command through HeadLink, and reads what the head received since the mark along with the pauses
// recorded for this thread. This function builds the expected list of equal pauses.
std::vector<uint32_t> Repeated(size_t count, uint32_t ms) {
    return std::vector<uint32_t>(count, ms);
}

class RegisterProtocolTest : public zyn::test::DriverTest {
  protected:
    void SetUp() override {
        // An override replaces the base version, so the base setup has to be called here, before
        // the camera is added.
        DriverTest::SetUp();
        AddCamera();
        ASSERT_NE(Load(), nullptr);
        // Loading has already identified the head, which sent bytes and asked for pauses; the mark
        // must therefore come last.
        MarkHead();
    }

    // Starts a new observation: bytes the head receives from here on, this
    // thread's pauses, log lines.
    void MarkHead() {
        // The head's record is not cleared but keeps growing, so its present length is kept as the
        // starting point. The clock and the log are emptied instead.
        headMark_ = camera_->HeadReceived().size();
        clock_.Clear();
        debug_->Clear();
    }
    // Relies on the record not having shrunk since the mark; otherwise the start would lie past
    // the end.
    Bytes HeadReceivedSinceMark() const {
        const Bytes all = camera_->HeadReceived();
        return Bytes(all.begin() + static_cast<std::ptrdiff_t>(headMark_), all.end());
    }

    size_t headMark_ = 0;
};

TEST_F(RegisterProtocolTest, WriteSendsAddressLineAndDataLineMostSignificantByteFirst) {
    struct Case {
        uint32_t value;
        uint32_t address;
        Bytes frame;
    };
    // A frame has 14 bytes: A0, four address bytes, 0D 0A, then A1, four data bytes, 0D 0A.
    // Address 0xABCD is padded to 00 00 AB CD.
    const Case cases[] = {
        {0,
         0xFF01,
         {0xA0, 0x00, 0x00, 0xFF, 0x01, 0x0D, 0x0A, 0xA1, 0x00, 0x00, 0x00, 0x00, 0x0D, 0x0A}},
        {0x11223344,
         0x0000ABCD,
         {0xA0, 0x00, 0x00, 0xAB, 0xCD, 0x0D, 0x0A, 0xA1, 0x11, 0x22, 0x33, 0x44, 0x0D, 0x0A}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        // The register starts with a value neither case writes, so the case that writes 0 cannot
        // pass on a register that was 0 already.
        camera_->SetHeadRegister(c.address, 0x5A5A);
        // Marking again for each case keeps the first frame out of the second comparison.
        MarkHead();
        EXPECT_EQ(device_->HeadLink().WriteRegister(c.value, c.address), 0);
        EXPECT_EQ(HeadReceivedSinceMark(), c.frame);
        EXPECT_EQ(camera_->HeadRegister(c.address), c.value);
    }
}

// A write whose acknowledgement never counts exactly 2 bytes still reports the
// command as sent, after 20 polls with 40 ms after each.
class UnacknowledgedWriteTest : public RegisterProtocolTest,
                                public ::testing::WithParamInterface<HeadFault> {};

TEST_P(UnacknowledgedWriteTest, PollsTwentyTimesAndReturnsZero) {
    camera_->SetHeadFault(GetParam());
    EXPECT_EQ(device_->HeadLink().WriteRegister(3, 0x0012), 0);
    // Fourteen bytes are one complete command, so polling does not send it again.
    EXPECT_EQ(HeadReceivedSinceMark().size(), 14u);
    // The pauses match the polls one for one. Unlike a read, a write does not pause before its
    // first poll.
    EXPECT_EQ(PausesOfThisThread(), Repeated(20, 40));
}

INSTANTIATE_TEST_SUITE_P(HeadFaults, UnacknowledgedWriteTest,
                         ::testing::Values(HeadFault::ThreeByteAck, HeadFault::NoAcknowledge,
                                           HeadFault::Silent),
                         [](const auto& info) {
                             switch (info.param) {
                                 case HeadFault::ThreeByteAck:
                                     return std::string("ThreeByteAck");
                                 case HeadFault::NoAcknowledge:
                                     return std::string("NoAcknowledge");
                                 default:
                                     return std::string("Silent");
                             }
                         });

TEST_F(RegisterProtocolTest, StaleBytesOfAnEarlierCommandAreDiscardedBeforeTheNext) {
    // Three acknowledgement bytes stay behind unread ...
    camera_->SetHeadFault(HeadFault::ThreeByteAck);
    ASSERT_EQ(device_->HeadLink().WriteRegister(1, 0x0010), 0);
    // ... and must not be taken for the start of the read's reply.
    camera_->SetHeadRegister(0x0007, 0x1234);
    uint32_t value = 0;
    EXPECT_EQ(device_->HeadLink().ReadRegister(0x0007, &value), 0);
    EXPECT_EQ(value, 0x1234u);
}

// One fault of the head with the code ReadRegister must return for it. The name becomes part of
// the test name, so it must be unique and hold only characters GoogleTest accepts.
struct ReadCase {
    const char* name;
    HeadFault fault;
    int result;
    bool stored;  // the value reached the caller
};

class RegisterReadTest : public RegisterProtocolTest,
                         public ::testing::WithParamInterface<ReadCase> {};

TEST_P(RegisterReadTest, SendsTheRequestAndJudgesTheReply) {
    const ReadCase& c = GetParam();
    camera_->SetHeadRegister(0x0007, 0xBE34);
    camera_->SetHeadFault(c.fault);
    // The start value differs from the register's 0xBE34, so a failed read that touched the
    // caller's variable would show.
    uint32_t value = 0xDEADBEEF;
    EXPECT_EQ(device_->HeadLink().ReadRegister(0x0007, &value), c.result);
    // A read request is a single line of seven bytes: B0, four address bytes, then 1D 1A, where a
    // write ends its lines with 0D 0A.
    EXPECT_EQ(HeadReceivedSinceMark(), (Bytes{0xB0, 0x00, 0x00, 0x00, 0x07, 0x1D, 0x1A}));
    EXPECT_EQ(value, c.stored ? 0xBE34u : 0xDEADBEEFu);
    const std::vector<uint32_t> pauses = PausesOfThisThread();
    ASSERT_FALSE(pauses.empty());
    EXPECT_THAT(pauses, Each(Eq(40u)));  // 40 ms before the polls, 40 ms after each short poll
    // One pause before the polls and at most one after each of the 20 polls make 21 the upper
    // limit.
    EXPECT_LE(pauses.size(), 21u);
}

// Two failures are told apart by code: 1 for a reply that carries no value and 200 for one with a
// wrong trailer. Neither may store anything.
INSTANTIATE_TEST_SUITE_P(
    Replies, RegisterReadTest,
    ::testing::Values(ReadCase{"ValueReply", HeadFault::None, 0, true},
                      ReadCase{"ReplyWithoutValue", HeadFault::ReplyWithoutValue, 1, false},
                      ReadCase{"WrongTrailer", HeadFault::WrongTrailer, 200, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RegisterProtocolTest, ReadOfASilentHeadPollsTwentyTimesLogsAndLeavesTheValue) {
    camera_->SetHeadFault(HeadFault::Silent);
    uint32_t value = 77;
    EXPECT_EQ(device_->HeadLink().ReadRegister(0x00012345, &value), 200);
    EXPECT_EQ(value, 77u);
    // With no reply every poll falls short, so the full count is reached: 1 pause before the polls
    // plus 20 after them.
    EXPECT_EQ(PausesOfThisThread(), Repeated(21, 40));
    // The log numbers the polls from 0, so 19 is the twentieth. The address is printed byte by
    // byte in hexadecimal, 0x00012345 as 00 01 23 45.
    EXPECT_EQ(debug_->Count("===>I Have Sleep For Loop 0,and data to read is 00 01 23 45"), 1u);
    EXPECT_EQ(debug_->Count("===>I Have Sleep For Loop 19,and data to read is 00 01 23 45"), 1u);
    EXPECT_TRUE(debug_->Contains("\nRead Error\n"));
}

TEST_F(RegisterProtocolTest, CameraIdAndFirmwareRequests) {
    camera_->SetCameraId(0x19CE);
    camera_->SetFirmware(0x0203);
    uint16_t id = 0;
    EXPECT_EQ(device_->HeadLink().ReadCameraId(&id), 0);
    EXPECT_EQ(id, 0x19CE);
    // The ID request waits once for 20 ms instead of polling. The clock is not cleared afterwards,
    // so the firmware request brings the list to two pauses.
    EXPECT_EQ(PausesOfThisThread(), Repeated(1, 20));
    int revision = 0;
    EXPECT_EQ(device_->HeadLink().GetCameraFirmwaveRev(&revision), 0);
    EXPECT_EQ(revision, 0x0203);
    EXPECT_EQ(HeadReceivedSinceMark(), (Bytes{0xC1, 0x1D, 0x1A, 0xBF, 0x1D, 0x1A}));
    EXPECT_EQ(PausesOfThisThread(), Repeated(2, 20));
}

TEST_F(RegisterProtocolTest, CameraIdOfASilentHeadIsZeroAndNotValid) {
    camera_->SetHeadFault(HeadFault::Silent);
    uint16_t id = 0x4848;
    EXPECT_EQ(device_->HeadLink().ReadCameraId(&id), 200);
    // On failure ReadCameraId sets the caller's variable to 0, while ReadRegister leaves its
    // variable alone. Callers have to look at the return code before using the ID.
    EXPECT_EQ(id, 0);
    EXPECT_EQ(PausesOfThisThread(), Repeated(1, 20));  // no polling
}

TEST_F(RegisterProtocolTest, FailedSendIsLoggedAndItsCodeReturned) {
    camera_->DropLink();
    // The PvResult code reaches the caller as a plain int and is not replaced by one of the
    // protocol's own codes, such as 200.
    const int notConnected = static_cast<int>(PvResult::NOT_CONNECTED);
    EXPECT_EQ(device_->HeadLink().WriteRegister(1, 0x0010), notConnected);
    EXPECT_TRUE(debug_->Contains("WriteRegister : SendCommand Fail !(1003)"));
    // The firmware request that did not go out is a failure too, and the
    // revision is left as it was.
    int revision = 5;
    EXPECT_EQ(device_->HeadLink().GetCameraFirmwaveRev(&revision), notConnected);
    EXPECT_EQ(revision, 5);
    EXPECT_TRUE(debug_->Contains("\nGetCameraFirmwaveRev : \nSendCommand Fail !\n(1003)\n"));
    // A command that did not go out returns at once, without waiting for a reply that cannot come.
    EXPECT_TRUE(PausesOfThisThread().empty());
    camera_->RestoreLink();
}

TEST_F(RegisterProtocolTest, NullOutPointersAreRefusedWithoutTraffic) {
    // The pointer is checked before anything is sent, so a null pointer costs no traffic and gives
    // code 18.
    EXPECT_EQ(device_->HeadLink().ReadRegister(7, nullptr), 18);
    EXPECT_EQ(device_->HeadLink().ReadCameraId(nullptr), 18);
    EXPECT_EQ(device_->HeadLink().GetCameraFirmwaveRev(nullptr), 18);
    EXPECT_TRUE(HeadReceivedSinceMark().empty());
}

TEST_F(RegisterProtocolTest, CommandsSwitchThePortObjectBackToPortZero) {
    // The host's pass-through leaves the port object on port 1 ...
    ASSERT_EQ(Host()->OpenSerialPort(1, 0, 0, 0, 0), 0);
    ASSERT_EQ(device_->Serial().SerialPortIndex(), 1);
    // Taken before the commands and compared at the end, this shows that none of the head's
    // commands went out on port 1.
    const size_t port1Before = camera_->Port1Received().size();
    // ... and every register command takes it back to the head on port 0.
    EXPECT_EQ(device_->HeadLink().WriteRegister(9, 0x0030), 0);
    EXPECT_EQ(camera_->HeadRegister(0x0030), 9u);
    EXPECT_EQ(device_->Serial().SerialPortIndex(), 0);
    // The write has just moved the port object to port 0, so port 1 must be opened again before
    // the read, and once more before the ID request. Otherwise those two would not have to switch
    // at all.
    ASSERT_EQ(Host()->OpenSerialPort(1, 0, 0, 0, 0), 0);
    camera_->SetHeadRegister(0x0031, 0x0102);
    uint32_t value = 0;
    EXPECT_EQ(device_->HeadLink().ReadRegister(0x0031, &value), 0);
    EXPECT_EQ(value, 0x0102u);
    ASSERT_EQ(Host()->OpenSerialPort(1, 0, 0, 0, 0), 0);
    uint16_t id = 0;
    EXPECT_EQ(device_->HeadLink().ReadCameraId(&id), 0);
    EXPECT_EQ(id, 0x0048);
    EXPECT_EQ(camera_->Port1Received().size(), port1Before);
}

TEST_F(RegisterProtocolTest, ClosedPortIsReopenedByTheNextCommand) {
    ASSERT_EQ(Host()->CloseSerialPort(), 0);
    EXPECT_FALSE(device_->HeadLink().SerialPort().IsOpened());
    // No explicit open is needed: the write opens the port itself, and the register value shows
    // that the command then reached the head.
    EXPECT_EQ(device_->HeadLink().WriteRegister(4, 0x0040), 0);
    EXPECT_EQ(camera_->HeadRegister(0x0040), 4u);
    EXPECT_TRUE(device_->HeadLink().SerialPort().IsOpened());
}

}  // namespace
