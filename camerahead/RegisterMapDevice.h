// The register maps on a device: the bus over the device's register
// protocol, the device's routines the maps ask for, its map state and image
// limits.
#pragma once

#include <cstdint>

#include "CZYNGEV.h"
#include "RegisterMap.h"

namespace zyn::registermaps {

class DeviceMapAccess final : public RegisterBus, public MapDevice {
  public:
    explicit DeviceMapAccess(CZYNGEV& device) : device_(device) {}

    // The bus, device, map state and the image limits as the device holds them now.
    MapAccess Access();

    int Write(uint32_t value, uint32_t address) override;
    int Read(uint32_t address, uint32_t* value) override;

    bool AcquisitionRunning() const override;
    void StopCapture() override;
    void StartCapture() override;
    void SetupTapSensor() override;
    void LoadTapTiming(int mode) override;
    void ChangeBitMode(int bitMode) override;
    void ChangeBayerMode(int bayerMode) override;
    void Log(const char* text) override;

  private:
    CZYNGEV& device_;
};

// The family maps of the device's model, with their own results.
int SetFamilyAParameter(CZYNGEV& device, uint32_t id, uint32_t value);
int GetFamilyAParameter(CZYNGEV& device, uint32_t id, uint32_t* value);

}  // namespace zyn::registermaps
