// The camera heads the driver knows, as zyn-host shows them: the driver's own
// model table (camerahead/CameraModels.h) seen one camera ID at a time.
// zyn-host uses it to give a virtual camera the ID of a chosen model.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "CameraModels.h"

namespace zynhost {

using zyn::camerahead::CameraModel;

// One camera ID a head may answer, and the row of its model.
struct CameraHead {
    uint16_t cameraId;
    const CameraModel* model;
};

// Every camera ID of the table, in camera-ID order.
std::vector<CameraHead> CameraHeads();

// The model a head of that camera ID is, or null when the driver does not
// support it.
const CameraModel* FindModelById(uint16_t cameraId);

// The model of a model code, or null. Its first camera ID is the lowest;
// models 221 and 222 answer two IDs each, the other is reachable with
// --camera-id.
const CameraModel* FindModelByCode(int modelCode);

// "211, 212, 216, ..." (every model code once, ascending).
std::string ModelCodeList();

}  // namespace zynhost
