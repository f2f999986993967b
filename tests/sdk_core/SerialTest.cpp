// Serial ports: the camera head's register protocol on port 0, the peer on
// port 1, and the port object's handling of bad calls.
#include <gtest/gtest.h>

#include "Helpers.h"

namespace {

using Bytes = std::vector<uint8_t>;
using zynsdk::virt::HeadFault;
using zynsdk::virt::RecordEntry;

// Each test starts with one virtual camera and a device connected to it, while the port stays
// closed so that the test can prepare the camera and choose the port to open. Bytes then go out
// through Send and come back through Waiting, and the camera object shows what reached the other
// end.
class SerialTest : public sdktest::VirtualCameraTest {
  protected:
    void SetUp() override {
        camera = AddCamera();
        ASSERT_TRUE(device.Connect("00:11:1c:00:00:01").IsOK());
    }
    // The port goes first because it was opened on the device, and the base class comes last.
    // Results are ignored: a test may already have closed the port, and Close then just returns
    // NOT_INITIALIZED.
    void TearDown() override {
        port.Close();
        device.Disconnect();
        VirtualCameraTest::TearDown();
    }

    // A failed ASSERT here leaves only this helper, not the calling test, so the test carries on
    // and its later checks may fail as well.
    void Send(const Bytes& bytes) {
        uint32_t written = 0;
        ASSERT_TRUE(port.Write(bytes.data(), static_cast<uint32_t>(bytes.size()), written).IsOK());
        EXPECT_EQ(written, bytes.size());
    }

    // Everything waiting, without waiting for more.
    Bytes Waiting() {
        // Asking for the count first lets the read request exactly what is there with a timeout of
        // 0. When nothing is ready the read is skipped and the result is empty, which is how tests
        // check for a missing answer.
        uint32_t ready = 0;
        EXPECT_TRUE(port.GetRxBytesReady(ready).IsOK());
        Bytes bytes(ready);
        uint32_t read = 0;
        if (ready > 0) {
            EXPECT_TRUE(port.Read(bytes.data(), ready, read, 0).IsOK());
        }
        // Cuts the buffer to what Read delivered, so a short read shows up as a length mismatch
        // and not as trailing zeros.
        bytes.resize(read);
        return bytes;
    }

    std::shared_ptr<zynsdk::virt::VirtualCamera> camera;
    PvDevice device;
    // Declared after the device, so it is destroyed before the device it may still be open on.
    PvSerialPortIPEngine port;
};

// A register write takes two frames: 0xA0 with a four-byte address, then 0xA1 with a four-byte
// value, both high byte first and each closed by 0x0D 0x0A. Here the address is 0x0000FF01 and the
// value 0.
const Bytes kWriteZeroToFF01 = {0xA0, 0x00, 0x00, 0xFF, 0x01, 0x0D, 0x0A,
                                0xA1, 0x00, 0x00, 0x00, 0x00, 0x0D, 0x0A};
// A read is a single frame: 0xB0, the address high byte first, and the trailer 0x1D 0x1A, which
// differs from the trailer of a write.
const Bytes kReadRegister7 = {0xB0, 0x00, 0x00, 0x00, 0x07, 0x1D, 0x1A};
const Bytes kCameraIdRequest = {0xC1, 0x1D, 0x1A};
const Bytes kFirmwareRequest = {0xBF, 0x1D, 0x1A};

TEST_F(SerialTest, RegisterWriteIsStoredRecordedAndAcknowledgedAtOnce) {
    // A register that was not written reads as 0, so a nonzero start value is needed to prove that
    // the write of 0 took effect.
    camera->SetHeadRegister(0xFF01, 0x5555);
    ASSERT_TRUE(port.Open(&device, PvIPEngineSerial0).IsOK());
    Send(kWriteZeroToFF01);
    uint32_t ready = 0;
    port.GetRxBytesReady(ready);
    EXPECT_EQ(ready, 2u);  // the first poll after the write sees the answer
    EXPECT_EQ(Waiting(), (Bytes{0x55, 0xAA}));
    EXPECT_EQ(camera->HeadRegister(0xFF01), 0u);
    EXPECT_EQ(camera->HeadReceived(), kWriteZeroToFF01);
    // The address frame and the value frame together make one record entry, which holds the value
    // both as a number and as decimal text.
    auto record = camera->Record();
    ASSERT_EQ(record.size(), 1u);
    EXPECT_EQ(record[0].kind, RecordEntry::Kind::RegisterWrite);
    EXPECT_EQ(record[0].address, 0xFF01u);
    EXPECT_EQ(record[0].registerValue, 0u);
    EXPECT_EQ(record[0].value, "0");

    Send({0xA0, 0x00, 0x00, 0x00, 0x21, 0x0D, 0x0A, 0xA1, 0x89, 0xAB, 0xCD, 0xEF, 0x0D, 0x0A});
    EXPECT_EQ(camera->HeadRegister(0x21), 0x89ABCDEFu);  // all 32 bits kept
    EXPECT_EQ(camera->Record().back().registerValue, 0x89ABCDEFu);
}

TEST_F(SerialTest, ReadsAnswerTheLow16BitsAndIdentityRequestsTheirValues) {
    // The upper half 0xABCD must not appear in the answer. 0xABCD1234 comes back as 00 00 12 34,
    // followed by the trailer 55 AA.
    camera->SetHeadRegister(7, 0xABCD1234);
    camera->SetCameraId(0x0907);
    camera->SetFirmware(0x0213);
    ASSERT_TRUE(port.Open(&device, PvIPEngineSerial0).IsOK());
    Send(kReadRegister7);
    EXPECT_EQ(Waiting(), (Bytes{0x00, 0x00, 0x12, 0x34, 0x55, 0xAA}));
    Send(kCameraIdRequest);
    EXPECT_EQ(Waiting(), (Bytes{0x00, 0x00, 0x09, 0x07, 0x55, 0xAA}));
    Send(kFirmwareRequest);
    EXPECT_EQ(Waiting(), (Bytes{0x00, 0x00, 0x02, 0x13, 0x55, 0xAA}));
    Send({0xB0, 0x00, 0x00, 0x99, 0x99, 0x1D, 0x1A});  // never written
    EXPECT_EQ(Waiting(), (Bytes{0x00, 0x00, 0x00, 0x00, 0x55, 0xAA}));
}

// One row of the fault table: the exact bytes expected after a write and after a read while the
// fault is set. An empty list means that no answer may arrive.
struct FaultCase {
    HeadFault fault;
    Bytes writeAnswer;
    Bytes readAnswer;  // register 7 holding 0x1234
};

class HeadFaultTest : public SerialTest, public ::testing::WithParamInterface<FaultCase> {};

// The register is checked after the write in each case, because a fault changes only what the head
// answers: under NoAcknowledge and Silent the value is still stored.
TEST_P(HeadFaultTest, AnswersUnderTheFault) {
    const FaultCase& expected = GetParam();
    camera->SetHeadRegister(7, 0x1234);
    camera->SetHeadFault(expected.fault);
    ASSERT_TRUE(port.Open(&device, PvIPEngineSerial0).IsOK());
    Send(kWriteZeroToFF01);
    EXPECT_EQ(Waiting(), expected.writeAnswer);
    EXPECT_EQ(camera->HeadRegister(0xFF01), 0u);
    Send(kReadRegister7);
    EXPECT_EQ(Waiting(), expected.readAnswer);
    // Clearing the fault works on the open port. The last comparison also proves that nothing from
    // the faulty exchanges is left in front of the new answer.
    camera->SetHeadFault(HeadFault::None);
    Send(kReadRegister7);
    EXPECT_EQ(Waiting(), (Bytes{0x00, 0x00, 0x12, 0x34, 0x55, 0xAA}));
}

// The faults touch different answers. NoAcknowledge and ThreeByteAck change only the write answer,
// ReplyWithoutValue drops 12 34 from the read answer, WrongTrailer turns its final AA into AB, and
// Silent removes both.
INSTANTIATE_TEST_SUITE_P(
    Faults, HeadFaultTest,
    ::testing::Values(
        FaultCase{HeadFault::None, {0x55, 0xAA}, {0x00, 0x00, 0x12, 0x34, 0x55, 0xAA}},
        FaultCase{HeadFault::NoAcknowledge, {}, {0x00, 0x00, 0x12, 0x34, 0x55, 0xAA}},
        FaultCase{
            HeadFault::ThreeByteAck, {0x55, 0xAA, 0x00}, {0x00, 0x00, 0x12, 0x34, 0x55, 0xAA}},
        FaultCase{HeadFault::ReplyWithoutValue, {0x55, 0xAA}, {0x00, 0x00, 0x55, 0xAA}},
        FaultCase{HeadFault::WrongTrailer, {0x55, 0xAA}, {0x00, 0x00, 0x12, 0x34, 0x55, 0xAB}},
        FaultCase{HeadFault::Silent, {}, {}}));

TEST_F(SerialTest, CommandsSplitIntoAnyChunksGiveTheSameAnswers) {
    camera->SetHeadRegister(7, 0x00BE);
    // The stream is a 14-byte write, a 7-byte read and a 3-byte ID request, 24 bytes in all. The
    // head has to keep an unfinished frame between writes for the split points to make no
    // difference.
    Bytes stream = kWriteZeroToFF01;
    stream.insert(stream.end(), kReadRegister7.begin(), kReadRegister7.end());
    stream.insert(stream.end(), kCameraIdRequest.begin(), kCameraIdRequest.end());
    // Three answers back to back: the acknowledgement 55 AA, register 7 as 00 00 00 BE 55 AA, and
    // the default camera ID 0x0048 in the same six-byte form.
    const Bytes expected = {0x55, 0xAA, 0x00, 0x00, 0x00, 0xBE, 0x55,
                            0xAA, 0x00, 0x00, 0x00, 0x48, 0x55, 0xAA};
    ASSERT_TRUE(port.Open(&device, PvIPEngineSerial0).IsOK());
    for (size_t chunk = 1; chunk <= stream.size(); ++chunk) {
        // Set back to 1 in each round, since the 0 left by the previous round would hide a write
        // that was lost.
        camera->SetHeadRegister(0xFF01, 1);
        for (size_t at = 0; at < stream.size(); at += chunk) {
            // The last chunk may be shorter. With chunks of 7 the 24 bytes go out as 7, 7, 7 and
            // 3.
            const size_t size = std::min(chunk, stream.size() - at);
            Send(Bytes(stream.begin() + at, stream.begin() + at + size));
        }
        EXPECT_EQ(Waiting(), expected) << "chunks of " << chunk;
        EXPECT_EQ(camera->HeadRegister(0xFF01), 0u) << "chunks of " << chunk;
    }
}

TEST_F(SerialTest, GarbageIsSkippedUntilACommandLinesUp) {
    camera->SetHeadRegister(7, 0x0777);
    ASSERT_TRUE(port.Open(&device, PvIPEngineSerial0).IsOK());
    // Noise, a write frame broken off after its address, then a good read.
    Send({0xFF, 0x00, 0x55, 0xA0, 0x00, 0x00, 0xB0, 0x00, 0x00, 0x00, 0x07, 0x1D, 0x1A});
    // The broken write frame must not swallow the seven bytes a full one would take, because the
    // 0xB0 of the good read lies among them.
    EXPECT_EQ(Waiting(), (Bytes{0x00, 0x00, 0x07, 0x77, 0x55, 0xAA}));
    Send({0xC1, 0x1D, 0x1B, 0xBF, 0x1D, 0x1A});  // bad ID trailer, then firmware
    // The ID request fails on its last byte and gets no answer, so only the default firmware value
    // 0x0100 comes back.
    EXPECT_EQ(Waiting(), (Bytes{0x00, 0x00, 0x01, 0x00, 0x55, 0xAA}));
    EXPECT_TRUE(camera->Record().empty());
}

TEST_F(SerialTest, ReadWaitsForTheWholeCountOrTimesOutWithWhatCame) {
    ASSERT_TRUE(port.Open(&device, PvIPEngineSerial0).IsOK());
    Send(kWriteZeroToFF01);
    uint8_t buffer[6] = {};
    // Starts at the requested count, so the 2 checked below must have been set by Read. The two
    // acknowledgement bytes are handed over and used up by the timeout: the next read begins with
    // 00 00.
    uint32_t read = 6;
    EXPECT_EQ(port.Read(buffer, 6, read, 10), PvResult::TIMEOUT);
    EXPECT_EQ(read, 2u);
    EXPECT_EQ(buffer[0], 0x55);

    // An answer that arrives while the read waits completes it.
    std::thread writer([&] {
        // The pause makes it likely that the read is already waiting when the request goes out.
        // The test also holds if the request comes first, and the 10000 below is only an upper
        // limit.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        Send(kCameraIdRequest);
    });
    EXPECT_TRUE(port.Read(buffer, 6, read, 10000).IsOK());
    writer.join();
    EXPECT_EQ(read, 6u);
    EXPECT_EQ((Bytes(buffer, buffer + 6)), (Bytes{0x00, 0x00, 0x00, 0x48, 0x55, 0xAA}));

    Send(kCameraIdRequest);
    EXPECT_TRUE(port.FlushRxBuffer().IsOK());
    // Starts at 1 so that the 0 has to come from the call. The answer is queued as soon as Send
    // returns, so the flush has something to discard.
    uint32_t ready = 1;
    port.GetRxBytesReady(ready);
    EXPECT_EQ(ready, 0u);
}

TEST_F(SerialTest, Port1EchoesOrAnswersFromItsScript) {
    // Each script entry pairs a request with its answer. The bytes of one Write are compared as a
    // whole, and anything without a match is echoed.
    camera->SetPort1Script({{{'I', 'D', '?'}, {'Z', 'Y', 'N', '\r'}}});
    ASSERT_TRUE(port.Open(&device, PvIPEngineSerial1).IsOK());
    Send({'h', 'e', 'l', 'l', 'o'});
    EXPECT_EQ(Waiting(), (Bytes{'h', 'e', 'l', 'l', 'o'}));
    Send({'I', 'D', '?'});
    EXPECT_EQ(Waiting(), (Bytes{'Z', 'Y', 'N', '\r'}));
    Send({'I', 'D'});  // only an exact chunk matches
    EXPECT_EQ(Waiting(), (Bytes{'I', 'D'}));
    // The log keeps scripted and echoed input alike, in the order sent.
    EXPECT_EQ(camera->Port1Received(), (Bytes{'h', 'e', 'l', 'l', 'o', 'I', 'D', '?', 'I', 'D'}));
    Send(kCameraIdRequest);  // the head is not on port 1
    EXPECT_EQ(Waiting(), kCameraIdRequest);
    EXPECT_TRUE(camera->HeadReceived().empty());
}

TEST_F(SerialTest, OpenRefusesBadCalls) {
    PvDevice disconnected;
    EXPECT_EQ(port.Open(&disconnected, PvIPEngineSerial0), PvResult::NOT_CONNECTED);
    EXPECT_EQ(port.Open(nullptr, PvIPEngineSerial0), PvResult::NOT_CONNECTED);
    EXPECT_EQ(port.Open(&device, PvIPEngineSerialInvalid), PvResult::INVALID_PARAMETER);
    // A cast can put a number into the enum that names no port, so Open has to check the value
    // itself. None of these refusals leaves the port half open: the proper Open below succeeds.
    EXPECT_EQ(port.Open(&device, static_cast<PvIPEngineSerial>(2)), PvResult::INVALID_PARAMETER);
    EXPECT_FALSE(port.IsOpened());
    ASSERT_TRUE(port.Open(&device, PvIPEngineSerial0).IsOK());
    EXPECT_TRUE(port.IsOpened());
    // An open port refuses a second Open even for the other port number; it has to be closed
    // first.
    EXPECT_EQ(port.Open(&device, PvIPEngineSerial1), PvResult::STATE_ERROR);
    ASSERT_TRUE(port.Close().IsOK());
    EXPECT_FALSE(port.IsOpened());
    EXPECT_TRUE(port.Open(&device, PvIPEngineSerial1).IsOK());  // reopened on the other port
}

TEST_F(SerialTest, ClosedPortAndNullBuffersGiveResultsNotCrashes) {
    uint8_t buffer[4] = {};
    // Starts at 99 to show that a refused Write sets the count to 0 and does not leave the old
    // number there.
    uint32_t count = 99;
    EXPECT_EQ(port.Write(buffer, 4, count), PvResult::NOT_INITIALIZED);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(port.Read(buffer, 4, count, 0), PvResult::NOT_INITIALIZED);
    EXPECT_EQ(port.GetRxBytesReady(count), PvResult::NOT_INITIALIZED);
    EXPECT_EQ(port.FlushRxBuffer(), PvResult::NOT_INITIALIZED);
    EXPECT_EQ(port.Close(), PvResult::NOT_INITIALIZED);

    ASSERT_TRUE(port.Open(&device, PvIPEngineSerial0).IsOK());
    // The null check is reached only on an open port, since a closed one answers NOT_INITIALIZED
    // first.
    EXPECT_EQ(port.Write(nullptr, 4, count), PvResult::INVALID_PARAMETER);
    EXPECT_EQ(port.Read(nullptr, 4, count, 0), PvResult::INVALID_PARAMETER);
    EXPECT_TRUE(port.Write(buffer, 0, count).IsOK());  // nothing to send
    EXPECT_EQ(count, 0u);
    port.Close();
    EXPECT_EQ(port.Write(buffer, 4, count), PvResult::NOT_INITIALIZED);
}

TEST_F(SerialTest, LinkDownRefusesWrites) {
    // Link recovery is switched on before the drop. After RestoreLink the same port object writes
    // again without a new Open.
    ASSERT_TRUE(device.GetGenLink()->GetBoolean("LinkRecoveryEnabled")->SetValue(true).IsOK());
    ASSERT_TRUE(port.Open(&device, PvIPEngineSerial0).IsOK());
    camera->DropLink();
    uint32_t written = 0;
    EXPECT_EQ(port.Write(kCameraIdRequest.data(), 3, written), PvResult::NOT_CONNECTED);
    // A second, closed port object is needed here: the one already open would answer STATE_ERROR
    // and hide the link check.
    PvSerialPortIPEngine other;
    EXPECT_EQ(other.Open(&device, PvIPEngineSerial0), PvResult::NOT_CONNECTED);
    camera->RestoreLink();
    EXPECT_TRUE(port.Write(kCameraIdRequest.data(), 3, written).IsOK());
}

}  // namespace
