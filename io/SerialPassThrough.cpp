// Host pass-through to the IP engine's two serial ports (slots 32 to 36).
//
// One port object serves both ports and the camera-head register protocol:
// whoever comes next opens it on the port it needs, closing it on the other
// one first. The host's bytes go out unchanged.
#include "SerialPassThrough.h"

#include <zynplatform/Platform.h>

#include <algorithm>

#include "SerialTiming.h"
#include "ZYN_Types.h"

namespace zyn::io {

namespace {

using zyn::serial::kPollCount;
using zyn::serial::kPollPauseMs;
using zyn::serial::kReadTimeoutMs;
using zyn::serial::kReplyPauseMs;

// Port selector of the transfer slots: 0 is port 0, any other byte port 1.
int32_t SelectedPort(const uint8_t* selector) { return *selector == 0 ? 0 : 1; }

// Polls the count of received bytes until it is at least `wanted`, pausing
// after every poll that finds fewer. Returns the count of the last poll.
uint32_t WaitForReceived(PvSerialPortIPEngine& port, uint32_t wanted) {
    uint32_t waiting = 0;
    for (int poll = 0; poll < kPollCount; ++poll) {
        waiting = 0;
        port.GetRxBytesReady(waiting);
        if (waiting >= wanted) break;
        zyn::platform::Sleep(kPollPauseMs);
    }
    return waiting;
}

int32_t CodeOf(const PvResult& result) { return static_cast<int32_t>(result.GetCode()); }

// A transfer the port cannot take in one go (and a count that would make the
// SDK copy gigabytes of host memory) is refused before any traffic.
bool FitsOneTransfer(uint32_t count) { return count <= ZYN_SERIAL_MAX_TRANSFER; }

}  // namespace

int32_t SerialPassThrough::OpenSerialPort(int32_t port) {
    const int32_t wanted = port & 0xFF;
    if (m_SerialPort.IsOpened() && wanted == m_iSerialPortIndex) return ZYN_OK;
    if (m_SerialPort.IsOpened()) m_SerialPort.Close();
    if (wanted != 0 && wanted != 1) {
        // No such port: the object stays closed. Say so instead of reporting
        // success for a port that was never opened.
        return ZYN_INVALID_ARGUMENT;
    }
    m_iSerialPortIndex = wanted;
    return CodeOf(m_SerialPort.Open(&m_Device, static_cast<PvIPEngineSerial>(wanted)));
}

int32_t SerialPassThrough::CloseSerialPort() { return CodeOf(m_SerialPort.Close()); }

PvResult SerialPassThrough::SendAfresh(const uint8_t* port, const uint8_t* data, uint32_t count) {
    m_Host.OpenSerialPort(  // through the interface
        SelectedPort(port), 0, 0, 0, 0);
    m_SerialPort.FlushRxBuffer();
    uint32_t written = 0;
    const PvResult result = m_SerialPort.Write(data, count, written);
    if (!result.IsOK()) m_Log.Log(result.GetCodeString());
    return result;
}

int32_t SerialPassThrough::SerialWrite(uint8_t* port, uint8_t* data, uint32_t count) {
    if (port == nullptr || data == nullptr || count == 0 || !FitsOneTransfer(count)) {
        return ZYN_INVALID_ARGUMENT;
    }
    // A port that did not open shows up in the write's result.
    const PvResult result = SendAfresh(port, data, count);
    if (!result.IsOK()) return CodeOf(result);
    // Wait for the reply to begin; its bytes stay for a following SerialRead.
    WaitForReceived(m_SerialPort, 1);
    zyn::platform::Sleep(kReplyPauseMs);
    return CodeOf(result);
}

int32_t SerialPassThrough::SerialRead(uint8_t* port, uint8_t* buffer, uint32_t count) {
    if (port == nullptr || buffer == nullptr || count == 0 || !FitsOneTransfer(count)) {
        return ZYN_INVALID_ARGUMENT;
    }
    // Received bytes are kept: they may be the reply to a SerialWrite.
    m_Host.OpenSerialPort(  // through the interface
        SelectedPort(port), 0, 0, 0, 0);
    WaitForReceived(m_SerialPort, count);
    uint32_t received = count;
    return CodeOf(m_SerialPort.Read(buffer, count, received, kReadTimeoutMs));
}

int32_t SerialPassThrough::SerialWriteRead(uint8_t* port, uint8_t* sendData, uint32_t sendCount,
                                           uint8_t* receiveBuffer, uint32_t* receiveCount) {
    if (port == nullptr || sendData == nullptr || receiveBuffer == nullptr ||
        receiveCount == nullptr || !FitsOneTransfer(sendCount) || !FitsOneTransfer(*receiveCount)) {
        return ZYN_INVALID_ARGUMENT;
    }
    const PvResult writeResult = SendAfresh(port, sendData, sendCount);
    if (!writeResult.IsOK()) return CodeOf(writeResult);
    zyn::platform::Sleep(kReplyPauseMs);
    // A wanted count of 0 ends the wait at once and takes whatever has
    // arrived, up to the documented maximum: the host's buffer is not known
    // to hold more. Bytes beyond it stay for a following SerialRead.
    const uint32_t waiting = WaitForReceived(m_SerialPort, *receiveCount);
    if (*receiveCount == 0) *receiveCount = std::min(waiting, ZYN_SERIAL_MAX_TRANSFER);
    uint32_t received = *receiveCount;
    const PvResult readResult =
        m_SerialPort.Read(receiveBuffer, *receiveCount, received, kReadTimeoutMs);
    *receiveCount = received;
    if (!readResult.IsOK()) m_Log.Log(readResult.GetCodeString());
    return CodeOf(readResult);
}

}  // namespace zyn::io
