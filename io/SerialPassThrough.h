// Host pass-through to the IP engine's two serial ports (slots 32 to 36).
#pragma once

#include <zynsdk/PvSDK.h>

#include <cstdint>

#include "CZYNSPECDEVICE.h"
#include "DeviceLog.h"

namespace zyn::io {

class SerialPassThrough {
  public:
    // `port` is the one port object of the device, shared with the
    // camera-head register protocol; it is opened on `device`. The transfer
    // slots open their port through `host`, the device's own interface.
    SerialPassThrough(CZYNSPECDEVICE& host, PvDevice& device, PvSerialPortIPEngine& port,
                      const zyn::DeviceLog& log)
        : m_Host(host), m_Device(device), m_SerialPort(port), m_Log(log) {}

    int32_t SerialWrite(uint8_t* port, uint8_t* data, uint32_t count);
    int32_t SerialRead(uint8_t* port, uint8_t* buffer, uint32_t count);
    int32_t SerialWriteRead(uint8_t* port, uint8_t* sendData, uint32_t sendCount,
                            uint8_t* receiveBuffer, uint32_t* receiveCount);
    int32_t OpenSerialPort(int32_t port);
    int32_t CloseSerialPort();

    // The port OpenSerialPort opened last.
    int SerialPortIndex() const { return m_iSerialPortIndex; }

  private:
    // Opens the port `port` selects (through the interface), drops the bytes
    // it had received and sends `data`. A failed write is logged.
    PvResult SendAfresh(const uint8_t* port, const uint8_t* data, uint32_t count);

    CZYNSPECDEVICE& m_Host;
    PvDevice& m_Device;
    PvSerialPortIPEngine& m_SerialPort;
    const zyn::DeviceLog& m_Log;
    int m_iSerialPortIndex = 0;
};

}  // namespace zyn::io
