// The link to the camera head: serial port 0 of the IP engine, the head's
// register protocol over it, and the identification of the head's model.
#pragma once

#include <zynsdk/PvSDK.h>

#include <cstdint>
#include <functional>

#include "CZYNSPECDEVICE.h"
#include "DeviceLog.h"
#include "RegisterMap.h"

namespace zyn::camerahead {

class CameraHeadLink final : public zyn::registermaps::RegisterBus {
  public:
    // Every command first opens serial port 0 through `host`, the device's
    // own interface, as the host's pass-through would (it may have left the
    // port object on port 1). A known model, once identified, gets
    // `tapSetup` (which sets up the tap-based heads and leaves the others).
    CameraHeadLink(CZYNSPECDEVICE& host, const zyn::DeviceLog& log, std::function<void()> tapSetup)
        : m_Host(host), m_Log(log), m_TapSetup(std::move(tapSetup)) {}
    CameraHeadLink(const CameraHeadLink&) = delete;
    CameraHeadLink& operator=(const CameraHeadLink&) = delete;

    int WriteRegister(uint32_t value, uint32_t address);
    int ReadRegister(uint32_t address, uint32_t* value);
    int ReadCameraId(uint16_t* id);
    int GetCameraFirmwaveRev(int* revision);
    // Reads the camera ID and firmware revision and sets the model code;
    // ZYN_NOT_SUPPORTED when the head does not answer or is no known model.
    int IdentifyCamera();

    // The register bus of the maps: the register protocol.
    int Write(uint32_t value, uint32_t address) override { return WriteRegister(value, address); }
    int Read(uint32_t address, uint32_t* value) override { return ReadRegister(address, value); }

    // The model code (0 until identified) and the head's firmware revision.
    int CameraType() const { return m_iCameraType; }
    int FirmwareRev() const { return m_iFirmwareRev; }

    // The one port object of the device, which the host's pass-through
    // shares.
    PvSerialPortIPEngine& SerialPort() { return m_SerialPort; }

    // ---- test seams: a model or revision without a head that says so ----
    void SetCameraType(int cameraType) { m_iCameraType = cameraType; }
    void SetFirmwareRev(int revision) { m_iFirmwareRev = revision; }

  private:
    // Reads the head's reply to a read, camera-ID or firmware request and
    // judges it.
    int ReadReply(uint32_t* value);

    CZYNSPECDEVICE& m_Host;
    const zyn::DeviceLog& m_Log;
    std::function<void()> m_TapSetup;
    PvSerialPortIPEngine m_SerialPort;
    int m_iCameraType = 0;
    int m_iFirmwareRev = 0;
    char m_szLogText[255] = {};
};

}  // namespace zyn::camerahead
