// The camera heads the driver knows: the camera ID a head answers, the
// model code the driver derives from it, and the register maps of that
// model. zyn-host uses it to give a virtual camera the ID of a chosen model.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace zynhost {

struct CameraModel {
    uint16_t cameraId;
    int modelCode;
    const char* familyA;  // register map of the camera-head parameters ("-": none)
    const char* familyB;  // register map of the sensor parameters ("-": none)
    bool colour;          // parameter 100 reports a Bayer filter (colour sensor)
};

// One row per camera ID, in camera-ID order.
std::span<const CameraModel> CameraModels();

// The row of a camera ID, or null when the driver does not support it.
const CameraModel* FindModelById(uint16_t cameraId);

// The first row (lowest camera ID) of a model code, or null. Models 221 and
// 222 answer two IDs each; the other ID is reachable with --camera-id.
const CameraModel* FindModelByCode(int modelCode);

// "211, 212, 216, ..." (every model code once).
std::string ModelCodeList();

}  // namespace zynhost
