// The register maps on the device, and the family dispatch of the device.
#include "RegisterMapDevice.h"

#include "RegisterMapA.h"
#include "RegisterMapB.h"

namespace zyn::registermaps {

// Each parameter call builds a short-lived DeviceMapAccess around the device, takes a MapAccess
// from it and hands that, with the head's camera type, to the family A or B map. The map then
// calls back through the adapter to reach registers, capture control and pixel format. What must
// outlast the call stays in the device's m_MapState.
MapAccess DeviceMapAccess::Access() {
    const ImageLimits limits{.m_iMaxWidth = device_.m_PixelFormat.MaxWidth(),
                             .m_iMaxHeight = device_.m_PixelFormat.MaxHeight(),
                             .m_iWidth = device_.m_iWidth.load(),
                             .m_iHeight = device_.m_iHeight.load()};
    // The adapter passes itself twice, as register bus and as map device, so it has to outlive the
    // MapAccess.
    return MapAccess{*this, *this, device_.m_MapState, limits};
}

int DeviceMapAccess::Write(uint32_t value, uint32_t address) {
    return device_.m_HeadLink.WriteRegister(value, address);
}

int DeviceMapAccess::Read(uint32_t address, uint32_t* value) {
    return device_.m_HeadLink.ReadRegister(address, value);
}

bool DeviceMapAccess::AcquisitionRunning() const { return device_.m_bAcquisition.load() != 0; }

void DeviceMapAccess::StopCapture() { static_cast<CZYNSPECDEVICE&>(device_).StopCapture(); }

void DeviceMapAccess::StartCapture() { static_cast<CZYNSPECDEVICE&>(device_).StartCapture(); }

void DeviceMapAccess::SetupTapSensor() { device_.SetupTapSensor(); }

void DeviceMapAccess::LoadTapTiming(int mode) { device_.LoadTapTiming(mode); }

// The mode is stored first because SetColorMode takes no argument. On map A7, parameter 38 set to
// 3 while the head holds 0 to 2 arrives here before 4 is written to the depth register.
void DeviceMapAccess::ChangeBitMode(int bitMode) {
    device_.m_PixelFormat.BitMode() = bitMode;
    device_.SetColorMode();
}

void DeviceMapAccess::ChangeBayerMode(int bayerMode) {
    device_.m_PixelFormat.BayerRGBMode() = bayerMode;
    device_.SetColorMode();
}

void DeviceMapAccess::Log(const char* text) { device_.Log(text); }

// A model without a family A map, or an id without a row, gives 0 and writes nothing.
int SetFamilyAParameter(CZYNGEV& device, uint32_t id, uint32_t value) {
    DeviceMapAccess maps(device);
    return familya::SetFamilyAParameter(maps.Access(), device.m_HeadLink.CameraType(), id, value);
}

int GetFamilyAParameter(CZYNGEV& device, uint32_t id, uint32_t* value) {
    DeviceMapAccess maps(device);
    return familya::GetFamilyAParameter(maps.Access(), device.m_HeadLink.CameraType(), id, value);
}

}  // namespace zyn::registermaps

// Family A set and get yield 0 to the slot, whatever the map did.
int CZYNGEV::FamilyASet(uint32_t id, uint32_t value) {
    zyn::registermaps::SetFamilyAParameter(*this, id, value);
    return 0;
}

int CZYNGEV::FamilyAGet(uint32_t id, uint32_t* value) {
    // A null pointer is refused inside the map, yet the caller still gets 0. For an id without a
    // row *value stays untouched, so callers should initialise it.
    zyn::registermaps::GetFamilyAParameter(*this, id, value);
    return 0;
}

// A family B set passes the map's result on.
int CZYNGEV::FamilyBSet(uint32_t id, uint32_t value) {
    zyn::registermaps::DeviceMapAccess maps(*this);
    return zyn::registermaps::familyb::SetFamilyBParameter(maps.Access(), m_HeadLink.CameraType(),
                                                           id, value);
}

int CZYNGEV::FamilyBGet(uint32_t id, uint32_t* value) {
    zyn::registermaps::DeviceMapAccess maps(*this);
    return zyn::registermaps::familyb::GetFamilyBParameter(maps.Access(), m_HeadLink.CameraType(),
                                                           id, value);
}
