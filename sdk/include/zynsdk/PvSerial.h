// Camera SDK: serial ports of the IP engine.
#pragma once

#include <cstdint>
#include <memory>

#include "PvBase.h"

class PvDevice;
namespace zynsdk {
class SerialTransport;
}

enum PvIPEngineSerial {
    PvIPEngineSerial0 = 0,
    PvIPEngineSerial1 = 1,
    PvIPEngineSerialInvalid = 999,
};

// A serial port of an IP engine, opened through a connected device. The
// object is open on at most one port at a time. The virtual operations keep
// this slot order: close, write, is-open, read, count of received bytes
// waiting, discard received bytes.
class ZYNSDK_API PvSerialPortIPEngine {
  public:
    PvSerialPortIPEngine();

    // Opens the port of the device; STATE_ERROR when already open,
    // NOT_CONNECTED when the device is not connected, INVALID_PARAMETER for a
    // port other than 0 and 1.
    PvResult Open(PvDevice* device, PvIPEngineSerial port);

    virtual PvResult Close();
    // Sends size bytes; bytesWritten receives how many went out.
    virtual PvResult Write(const uint8_t* buffer, uint32_t size, uint32_t& bytesWritten);
    virtual bool IsOpened();
    // Reads up to bufferSize bytes: waits until bufferSize bytes have arrived
    // or the time-out ends, then returns what has arrived in bytesRead
    // (TIMEOUT when fewer than bufferSize bytes came).
    virtual PvResult Read(uint8_t* buffer, uint32_t bufferSize, uint32_t& bytesRead,
                          uint32_t timeoutMs);
    virtual PvResult GetRxBytesReady(uint32_t& bytes);
    virtual PvResult FlushRxBuffer();

    virtual ~PvSerialPortIPEngine();
    PvSerialPortIPEngine(const PvSerialPortIPEngine&) = delete;
    PvSerialPortIPEngine& operator=(const PvSerialPortIPEngine&) = delete;

  private:
    std::unique_ptr<zynsdk::SerialTransport> port_;
};
