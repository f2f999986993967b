// Camera models: the ID a camera head answers to the camera-ID request and
// the model code the driver works with.
#pragma once

#include <array>
#include <cstdint>

namespace zyn::camerahead {

struct CameraModel {
    uint16_t cameraId;
    int modelCode;
};

// Two IDs each lead to 221 and to 222.
inline constexpr std::array<CameraModel, 22> kCameraModels{{
    {0x0044, 224}, {0x0047, 225}, {0x0048, 211}, {0x0049, 212}, {0x004B, 229}, {0x007A, 222},
    {0x007B, 221}, {0x007C, 216}, {0x007D, 217}, {0x007E, 218}, {0x0081, 219}, {0x0084, 223},
    {0x0086, 226}, {0x0904, 227}, {0x0905, 228}, {0x0906, 221}, {0x0907, 222}, {0x19CE, 501},
    {0x19CF, 502}, {0x3C41, 601}, {0xA0A5, 512}, {0xA0B1, 513},
}};

// The model code of a camera ID, or 0 when the ID is not a known model.
constexpr int ModelCodeOf(uint16_t cameraId) {
    for (const CameraModel& model : kCameraModels) {
        if (model.cameraId == cameraId) return model.modelCode;
    }
    return 0;
}

}  // namespace zyn::camerahead
