// The camera head's register protocol on serial port 0 of the IP engine, and
// identification of the head.
//
// Every command first makes sure the port object is open on port 0 (the host's
// pass-through may have left it on port 1), then discards whatever the head
// sent before, so no command sees a stale reply. Multi-byte fields go most
// significant byte first.
#include "CameraHeadLink.h"

#include <zynplatform/Platform.h>

#include "CameraModels.h"
#include "SerialTiming.h"

namespace {

using zyn::serial::kPollCount;
using zyn::serial::kPollPauseMs;
using zyn::serial::kReadTimeoutMs;
using zyn::serial::kReplyPauseMs;

// Bytes the head acknowledges a register write with.
constexpr uint32_t kWriteAckBytes = 2;
// A reply with a value: 2 bytes not looked at, the 16-bit value, 0x55 0xAA.
constexpr uint32_t kValueReplyBytes = 6;
// A valid reply without a value: 2 bytes not looked at, 0x55 0xAA.
constexpr uint32_t kNoValueReplyBytes = 4;
// Pause between a camera-ID or firmware request and its read.
constexpr uint32_t kShortReplyPauseMs = 20;

constexpr int kReplyWithoutValue = 1;
constexpr int kNoValidReply = 200;

constexpr uint8_t Byte(uint32_t value, int shift) {
    return static_cast<uint8_t>((value >> shift) & 0xFF);
}

// Judges a reply of `count` bytes; stores the 16-bit answer only on 0.
int EvaluateReply(const uint8_t* reply, uint32_t count, uint32_t* value) {
    if (count == kValueReplyBytes && reply[4] == 0x55 && reply[5] == 0xAA) {
        *value = static_cast<uint32_t>(reply[2]) * 256u + reply[3];
        return ZYN_OK;
    }
    if (count == kNoValueReplyBytes && reply[2] == 0x55 && reply[3] == 0xAA) {
        return kReplyWithoutValue;
    }
    return kNoValidReply;
}

// Sends a command; the result is the write's.
PvResult Send(PvSerialPortIPEngine& port, const uint8_t* frame, uint32_t size) {
    uint32_t written = 0;
    return port.Write(frame, size, written);
}

int32_t CodeOf(const PvResult& result) { return static_cast<int32_t>(result.GetCode()); }

}  // namespace

namespace zyn::camerahead {

// "\nRead Error\n" is logged when the read itself fails.
int CameraHeadLink::ReadReply(uint32_t* value) {
    uint8_t reply[kValueReplyBytes] = {};
    uint32_t count = kValueReplyBytes;
    const PvResult result = m_SerialPort.Read(reply, kValueReplyBytes, count, kReadTimeoutMs);
    if (!result.IsOK()) m_Log.Log("\nRead Error\n");
    if (count > kValueReplyBytes) count = 0;  // never trust a count beyond the buffer
    return EvaluateReply(reply, count, value);
}

int CameraHeadLink::WriteRegister(uint32_t value, uint32_t address) {
    m_Host.OpenSerialPort(0, 0, 0, 0, 0);
    m_SerialPort.FlushRxBuffer();
    // Address line, then data line.
    const uint8_t frame[14] = {
        0xA0, Byte(address, 24), Byte(address, 16), Byte(address, 8), Byte(address, 0), 0x0D, 0x0A,
        0xA1, Byte(value, 24),   Byte(value, 16),   Byte(value, 8),   Byte(value, 0),   0x0D, 0x0A};
    const PvResult result = Send(m_SerialPort, frame, sizeof(frame));
    if (!result.IsOK()) {
        zyn::DeviceLog::FormatText(m_szLogText, "WriteRegister : %s(%d)", "SendCommand Fail !",
                                   CodeOf(result));
        m_Log.Log(m_szLogText);
        return CodeOf(result);
    }
    // The acknowledgement is only counted; the next command discards it. A
    // head that does not acknowledge still leaves the command sent.
    for (int poll = 0; poll < kPollCount; ++poll) {
        uint32_t waiting = 0;
        m_SerialPort.GetRxBytesReady(waiting);
        if (waiting == kWriteAckBytes) break;
        zyn::platform::Sleep(kPollPauseMs);
    }
    return ZYN_OK;
}

int CameraHeadLink::ReadRegister(uint32_t address, uint32_t* value) {
    if (value == nullptr) return ZYN_INVALID_ARGUMENT;
    m_Host.OpenSerialPort(0, 0, 0, 0, 0);
    m_SerialPort.FlushRxBuffer();
    const uint8_t frame[7] = {
        0xB0, Byte(address, 24), Byte(address, 16), Byte(address, 8), Byte(address, 0), 0x1D, 0x1A};
    // A request that did not go out shows up as a missing reply.
    Send(m_SerialPort, frame, sizeof(frame));
    zyn::platform::Sleep(kReplyPauseMs);
    for (int poll = 0; poll < kPollCount; ++poll) {
        uint32_t waiting = 0;
        m_SerialPort.GetRxBytesReady(waiting);
        if (waiting == kValueReplyBytes) break;
        zyn::platform::Sleep(kPollPauseMs);
        m_Log.LogF("===>I Have Sleep For Loop %d,and data to read is %02x %02x %02x %02x", poll,
                   Byte(address, 24), Byte(address, 16), Byte(address, 8), Byte(address, 0));
    }
    return ReadReply(value);
}

int CameraHeadLink::ReadCameraId(uint16_t* id) {
    if (id == nullptr) return ZYN_INVALID_ARGUMENT;
    m_Host.OpenSerialPort(0, 0, 0, 0, 0);
    *id = 0;
    m_SerialPort.FlushRxBuffer();
    const uint8_t frame[3] = {0xC1, 0x1D, 0x1A};
    Send(m_SerialPort, frame, sizeof(frame));
    zyn::platform::Sleep(kShortReplyPauseMs);
    uint32_t answer = 0;
    const int result = ReadReply(&answer);
    if (result == ZYN_OK) *id = static_cast<uint16_t>(answer);
    return result;
}

int CameraHeadLink::GetCameraFirmwaveRev(int* revision) {
    if (revision == nullptr) return ZYN_INVALID_ARGUMENT;
    // Runs right after the camera-ID read, so the port is already on port 0.
    m_SerialPort.FlushRxBuffer();
    const uint8_t frame[3] = {0xBF, 0x1D, 0x1A};
    const PvResult sent = Send(m_SerialPort, frame, sizeof(frame));
    if (!sent.IsOK()) {
        zyn::DeviceLog::FormatText(m_szLogText, "\nGetCameraFirmwaveRev : %s(%d)\n",
                                   "\nSendCommand Fail !\n", CodeOf(sent));
        m_Log.Log(m_szLogText);
        // The request never went out: report the write's failure.
        return CodeOf(sent);
    }
    zyn::platform::Sleep(kShortReplyPauseMs);
    uint32_t answer = 0;
    const int result = ReadReply(&answer);
    if (result == ZYN_OK) *revision = static_cast<int>(answer);
    return result;
}

int CameraHeadLink::IdentifyCamera() {
    uint16_t cameraId = 0;
    if (ReadCameraId(&cameraId) != ZYN_OK) return ZYN_NOT_SUPPORTED;
    // A firmware revision that cannot be read keeps the earlier value.
    GetCameraFirmwaveRev(&m_iFirmwareRev);
    m_Log.LogF("The Camera ID is:%x, Firmware is: %x", cameraId, m_iFirmwareRev);
    const int modelCode = ModelCodeOf(cameraId);
    if (modelCode == 0) return ZYN_NOT_SUPPORTED;
    m_iCameraType = modelCode;
    if (m_TapSetup) m_TapSetup();
    return ZYN_OK;
}

}  // namespace zyn::camerahead
