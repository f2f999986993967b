// The pixel format names chosen by bit mode and Bayer/colour mode, the
// Bayer phase of head register 7, and the readers of the camera's format.
#include "PixelFormat.h"

#include <cstdint>
#include <string>

#include "PixelFormatNames.h"
#include "ZYN_Types.h"

namespace zyn::camerahead {

namespace {

constexpr const char* kPixelFormatFeature = "PixelFormat";

// Bit-depth mode of a pixel format name: the first test that matches decides.
int BitModeOf(const std::string& name) {
    if (name.find("16") != std::string::npos) return 10;
    if (name.find("12") != std::string::npos) return 3;
    if (name.find("10") != std::string::npos) return 0;
    return 2;
}

// Bayer/colour mode of a pixel format name: the first test that matches decides.
int ColourModeOf(const std::string& name) {
    if (name == "RGB8Packed") return 5;
    if (name.find("GR") != std::string::npos) return 1;
    if (name.find("RG") != std::string::npos) return 2;
    if (name.find("GB") != std::string::npos) return 0;
    if (name.find("BG") != std::string::npos) return 3;
    return 4;
}

// Reads "PixelFormat" as text and as an integer: 0, ZYN_NO_FEATURE when the
// camera has no such enumeration, or the SDK code of a read that failed (a
// camera that cannot be reached), which leaves name and value as they were.
int ReadPixelFormatFeature(PvDevice& device, std::string& name, int64_t& value) {
    PvGenEnum* feature = device.GetGenParameters()->GetEnum(kPixelFormatFeature);
    if (feature == nullptr) return ZYN_NO_FEATURE;
    PvString text;
    int64_t number = 0;
    PvResult read = feature->GetValue(text);
    if (read.IsOK()) read = feature->GetValue(number);
    if (!read.IsOK()) return static_cast<int>(read.GetCode());
    name = text.GetAscii();
    value = number;
    return 0;
}

// Columns of the name table, by bit mode.
int BitModeColumn(int bitMode) {
    switch (bitMode) {
        case kBitMode8:
            return 0;
        case kBitMode10:
            return 1;
        case kBitMode12:
            return 2;
        case kBitMode16:
            return 3;
        default:
            return -1;
    }
}

// clang-format off
// Rows by Bayer mode 0 to 5; the last row is every other Bayer mode.
//                                        8 bits        10 bits      12 bits      16 bits
constexpr const char* kPixelFormatNames[7][4] = {
    /* 0 GB    */ {"BayerGB8", "BayerGB10", "BayerGB12", nullptr},
    /* 1 GR    */ {"BayerGR8", "BayerGR10", "BayerGR12", nullptr},
    /* 2 RG    */ {"BayerRG8", "BayerRG10", "BayerRG12", nullptr},
    /* 3 BG    */ {"BayerBG8", "BayerBG10", "BayerBG12", nullptr},
    /* 4 mono  */ {"Mono8", "Mono10", "Mono12", "Mono16"},
    /* 5 RGB   */ {"RGB8Packed", "Mono10", "Mono12", nullptr},
    /* other   */ {"Mono8", "Mono10", "Mono12", nullptr},
};
// clang-format on

}  // namespace

const char* PixelFormatName(int bitMode, int bayerMode) {
    const int column = BitModeColumn(bitMode);
    if (column < 0) return nullptr;
    const int row = (bayerMode >= 0 && bayerMode <= 5) ? bayerMode : 6;
    return kPixelFormatNames[row][column];
}

int BayerModeFromPhase(uint32_t register7) {
    static constexpr int kModeOfPhase[4] = {kBayerBG, kBayerGR, kBayerGB, kBayerRG};
    return kModeOfPhase[(register7 >> 6) & 0x3];
}

int PixelFormat::ReadBitMode() {
    std::string name;
    int64_t value = 0;
    if (const int read = ReadPixelFormatFeature(m_Device, name, value); read != 0) return read;
    m_iCurPixelFormat = static_cast<int>(static_cast<uint32_t>(value));
    m_iBitMode = BitModeOf(name);
    return 0;
}

int PixelFormat::ReadPixelFormat() {
    std::string name;
    int64_t value = 0;
    if (const int read = ReadPixelFormatFeature(m_Device, name, value); read != 0) return read;
    m_iCurPixelFormat = static_cast<int>(static_cast<uint32_t>(value));
    m_iBayerRGBMode = ColourModeOf(name);
    m_iBitMode = BitModeOf(name);
    return 0;
}

}  // namespace zyn::camerahead
