// The register maps on the device's head link, the family dispatch, the
// pixel format chosen from bit mode and Bayer/colour mode, and the set-up of
// the tap-based sensor heads.
#include "RegisterMaps.h"

#include <zynplatform/Platform.h>

#include <cstdint>

#include "CameraModels.h"
#include "PixelFormatNames.h"
#include "RegisterMapA.h"
#include "RegisterMapB.h"

namespace zyn::camerahead {

namespace {

// Head registers of the tap window, one bank of four per tap, written in
// ascending order with the model's window.
constexpr uint32_t kTapWindowBanks[4] = {0x12, 0x1F, 0x28, 0x31};

}  // namespace

// clang-format off
//                                   register  mode 1  mode 2  other
const TapTimingRow kTapTiming[kTapTimingRows] = {
    {0x39, 0x189A, 0x389A, 0x3880},
    {0x41, 0x9630, 0x960F, 0xF60F},
    {0x45, 0xA7A5, 0xA7A5, 0xA7A5},
    {0x46, 0x0200, 0x0200, 0x0300},
    {0x47, 0x0013, 0x0013, 0x0011},
    {0x4A, 0x8EAF, 0x17AF, 0x6026},
    {0x4C, 0x0A1E, 0x0101, 0x0A1E},
    {0x4D, 0x016F, 0x0101, 0x2039},
    {0x4E, 0x798D, 0x0216, 0x4B5F},
    {0x4F, 0x555A, 0x0101, 0x2024},
    {0x50, 0x0A0A, 0x0101, 0x0A1E},
    {0x51, 0x0207, 0x0101, 0x0207},
    {0x52, 0x017B, 0x0104, 0x014D},
    {0x53, 0x053E, 0x053E, 0x053F},
    {0x55, 0x053C, 0x053C, 0x053D},
    {0x56, 0x3F59, 0x3F59, 0x4059},
    {0x57, 0x3F44, 0x3F44, 0x4044},
    {0x58, 0x053C, 0x053C, 0x053D},
    {0x5A, 0x073D, 0x073D, 0x073E},
    {0x5B, 0x053E, 0x053E, 0x053F},
    {0x7A, 0x0004, 0x0004, 0x0000},
};
// clang-format on

}  // namespace zyn::camerahead

namespace zyn::registermaps {

using namespace zyn::camerahead;

MapAccess RegisterMaps::Access() {
    const ImageLimits limits{.m_iMaxWidth = m_PixelFormat.MaxWidth(),
                             .m_iMaxHeight = m_PixelFormat.MaxHeight(),
                             .m_iWidth = m_Stream.width.load(),
                             .m_iHeight = m_Stream.height.load()};
    return MapAccess{m_HeadLink, *this, m_MapState, limits};
}

bool RegisterMaps::AcquisitionRunning() const { return m_Stream.acquisition.load() != 0; }

void RegisterMaps::StopCapture() { m_Host.StopCapture(); }

void RegisterMaps::StartCapture() { m_Host.StartCapture(); }

void RegisterMaps::ChangeBitMode(int bitMode) {
    m_PixelFormat.BitMode() = bitMode;
    SetColorMode();
}

void RegisterMaps::ChangeBayerMode(int bayerMode) {
    m_PixelFormat.BayerRGBMode() = bayerMode;
    SetColorMode();
}

void RegisterMaps::Log(const char* text) { m_Log.Log(text); }

int RegisterMaps::SetFamilyAParameter(uint32_t id, uint32_t value) {
    return familya::SetFamilyAParameter(Access(), m_HeadLink.CameraType(), id, value);
}

int RegisterMaps::GetFamilyAParameter(uint32_t id, uint32_t* value) {
    return familya::GetFamilyAParameter(Access(), m_HeadLink.CameraType(), id, value);
}

// Family A set and get yield 0 to the slot, whatever the map did.
int RegisterMaps::FamilyASet(uint32_t id, uint32_t value) {
    SetFamilyAParameter(id, value);
    return 0;
}

int RegisterMaps::FamilyAGet(uint32_t id, uint32_t* value) {
    GetFamilyAParameter(id, value);
    return 0;
}

// A family B set passes the map's result on.
int RegisterMaps::FamilyBSet(uint32_t id, uint32_t value) {
    return familyb::SetFamilyBParameter(Access(), m_HeadLink.CameraType(), id, value);
}

int RegisterMaps::FamilyBGet(uint32_t id, uint32_t* value) {
    return familyb::GetFamilyBParameter(Access(), m_HeadLink.CameraType(), id, value);
}

int RegisterMaps::SetColorMode() {
    m_Log.Log("Come to SetColorMode");

    // Keep frames from the host and stop the stream while the format changes.
    const bool callbackWasOn = m_Stream.frameCallbackOn.load() != 0;
    const bool acquisitionRan = m_Stream.acquisition.load() != 0;
    if (callbackWasOn) m_Stream.frameCallbackOn = 0;
    if (acquisitionRan) m_Host.StopCapture();
    auto restore = [&] {
        if (acquisitionRan) m_Host.StartCapture();
        if (callbackWasOn) m_Stream.frameCallbackOn = 1;
    };

    // A "PixelFormat" that is not an enumeration cannot be set by name: it
    // counts as absent.
    PvGenEnum* const pixelFormat =
        dynamic_cast<PvGenEnum*>(m_Device.GetGenParameters()->Get("PixelFormat"));
    if (pixelFormat == nullptr) {
        restore();
        return ZYN_NO_FEATURE;
    }

    const int bitMode = m_PixelFormat.BitMode().load();
    const int bayerMode = m_PixelFormat.BayerRGBMode().load();
    const char* const name = PixelFormatName(bitMode, bayerMode);
    if (bitMode == kBitMode8) zyn::platform::OutputDebugStringA("----->m_iBitMode == PIXEL_BIT8");
    if (bitMode == kBitMode10) zyn::platform::OutputDebugStringA("----->m_iBitMode == PIXEL_BIT10");

    // No name: the empty text, which the IP engine refuses.
    const PvResult result = pixelFormat->SetValue(name != nullptr ? name : "");

    // The format in force, whether or not the set succeeded.
    int64_t formatValue = 0;
    if (pixelFormat->GetValue(formatValue).IsOK())
        m_PixelFormat.CurPixelFormat() = static_cast<int>(static_cast<uint32_t>(formatValue));

    // Heads with a 10-bit output choose their output depth in 0xFF01.
    const CameraModel* const model = FindModel(m_HeadLink.CameraType());
    if (model != nullptr && model->tenBitOutput) {
        if (bitMode == kBitMode8) {
            m_HeadLink.WriteRegister(0, 0xFF01);
            zyn::platform::OutputDebugStringA("------------>SerialWrite0(0xff01,0)");
        } else if (bitMode == kBitMode10) {
            m_HeadLink.WriteRegister(4, 0xFF01);
        }
        zyn::platform::Sleep(200);
    }

    m_WriteSetting("GEPARAM", "BAYER", bayerMode);

    restore();
    return static_cast<int>(result.GetCode());
}

void RegisterMaps::SetupTapSensor() {
    const CameraModel* const model = FindModel(m_HeadLink.CameraType());
    if (model == nullptr || !model->tapHead) return;

    m_Features.SetFeatureValue("SensorDigitizationTaps", 1);
    m_MapState.m_iTapSelect = 1;

    // Read-modify-write steps are skipped when the read fails, so no value
    // the head never held is written back.
    uint32_t value = 0;
    if (m_HeadLink.ReadRegister(7, &value) == 0) m_HeadLink.WriteRegister(value | 0x400, 7);
    value = 0;
    if (m_HeadLink.ReadRegister(10, &value) == 0)
        m_HeadLink.WriteRegister((value & ~0x80u) | 0x20, 10);
    m_HeadLink.WriteRegister(6, 11);

    LoadTapTiming(2);

    const uint32_t* const window = model->tapWindow.setup;
    for (uint32_t bank : kTapWindowBanks)
        for (uint32_t i = 0; i < 4; ++i) m_HeadLink.WriteRegister(window[i], bank + i);

    m_PixelFormat.BitMode() = kBitMode8;
    if (!model->colour) {
        m_PixelFormat.BayerRGBMode() = kMonochrome;
    } else {
        // Colour heads: BG unless register 7 tells the read-out phase.
        m_PixelFormat.BayerRGBMode() = kBayerBG;
        value = 0;
        if (m_HeadLink.ReadRegister(7, &value) == 0)
            m_PixelFormat.BayerRGBMode() = BayerModeFromPhase(value);
    }

    SetColorMode();
}

void RegisterMaps::LoadTapTiming(int mode) {
    for (const TapTimingRow& row : kTapTiming) {
        const uint16_t value = mode == 1 ? row.mode1 : mode == 2 ? row.mode2 : row.other;
        m_HeadLink.WriteRegister(value, row.address);
    }
}

}  // namespace zyn::registermaps
