// Serial ports of the IP engine, opened through a connected device.
#include "zynsdk/PvDevice.h"
#include "zynsdk/PvSerial.h"
#include "zynsdk/transport/Transport.h"

PvSerialPortIPEngine::PvSerialPortIPEngine() = default;
// port_ is null until an Open succeeds, and stays set after Close, so an already closed channel
// gets a second Close here.
PvSerialPortIPEngine::~PvSerialPortIPEngine() {
    if (port_) port_->Close();
}

// An open port is refused before the arguments are looked at. The new channel is built in a local,
// so a failed Open leaves port_ as it was, perhaps still holding the closed channel of an earlier
// session.
PvResult PvSerialPortIPEngine::Open(PvDevice* device, PvIPEngineSerial port) {
    if (port_ && port_->IsOpen()) return PvResult::STATE_ERROR;
    if (port != PvIPEngineSerial0 && port != PvIPEngineSerial1) {
        return PvResult::INVALID_PARAMETER;
    }
    if (device == nullptr || !device->IsConnected()) return PvResult::NOT_CONNECTED;
    zynsdk::DeviceTransport* transport = device->Transport();
    if (transport == nullptr) return PvResult::NOT_CONNECTED;
    std::unique_ptr<zynsdk::SerialTransport> opened;
    PvResult result = transport->OpenSerial(port, opened);
    if (result.IsFailure()) return result;
    // Success without a channel counts as a failure; otherwise Open would return OK while every
    // later call reported NOT_INITIALIZED.
    if (!opened) return PvResult::CANNOT_OPEN;
    // The assignment destroys the previous closed channel, if there is one.
    port_ = std::move(opened);
    return PvResult::OK;
}

// A closed port keeps its channel object until the next Open, so that a
// call racing with Close on another thread still finds a valid object.
PvResult PvSerialPortIPEngine::Close() {
    // A second Close in a row therefore returns NOT_INITIALIZED, not OK.
    if (!port_ || !port_->IsOpen()) return PvResult::NOT_INITIALIZED;
    return port_->Close();
}

PvResult PvSerialPortIPEngine::Write(const uint8_t* buffer, uint32_t size, uint32_t& bytesWritten) {
    // Cleared before the checks, so an early return still reports 0 bytes.
    bytesWritten = 0;
    if (!port_ || !port_->IsOpen()) return PvResult::NOT_INITIALIZED;
    if (buffer == nullptr) return PvResult::INVALID_PARAMETER;
    return port_->Write(buffer, size, bytesWritten);
}

bool PvSerialPortIPEngine::IsOpened() { return port_ && port_->IsOpen(); }

PvResult PvSerialPortIPEngine::Read(uint8_t* buffer, uint32_t bufferSize, uint32_t& bytesRead,
                                    uint32_t timeoutMs) {
    bytesRead = 0;
    if (!port_ || !port_->IsOpen()) return PvResult::NOT_INITIALIZED;
    // A null buffer is refused even when bufferSize is 0.
    if (buffer == nullptr) return PvResult::INVALID_PARAMETER;
    return port_->Read(buffer, bufferSize, bytesRead, timeoutMs);
}

PvResult PvSerialPortIPEngine::GetRxBytesReady(uint32_t& bytes) {
    bytes = 0;
    if (!port_ || !port_->IsOpen()) return PvResult::NOT_INITIALIZED;
    return port_->RxBytesReady(bytes);
}

PvResult PvSerialPortIPEngine::FlushRxBuffer() {
    if (!port_ || !port_->IsOpen()) return PvResult::NOT_INITIALIZED;
    return port_->FlushRx();
}
