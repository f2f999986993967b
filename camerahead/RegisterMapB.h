// Register maps of family B: the parameters that address the image sensor's
// own registers through the camera head (mode bits, level and timing values,
// the image window).
//
// A family B set passes the map's result on to the host. A get writes the
// value only when the register read succeeded (parameter 6 gives −1 when it
// failed); its result is not reported.
#pragma once

#include <cstdint>
#include <optional>

#include "CameraModels.h"
#include "RegisterMap.h"

namespace zyn::registermaps {

// One axis of the tap window of map B5.
struct TapWindowAxis {
    Bank start;
    Bank end;
    TapWindowLimits TapWindow::*limits;
    int RegisterMapState::*sizeShadow;
    int RegisterMapState::*startShadow;
};

// One axis of the sensor window of map B6.
struct SensorWindowAxis {
    uint32_t start;  // first column or row
    uint32_t end;    // last column or row: start + size − 1
    uint32_t size;   // width or height
    uint32_t total;  // line length or frame length: size + totalExtra
    uint32_t totalExtra;
    int ImageLimits::*maxSize;
    int RegisterMapState::*sizeShadow;
    int RegisterMapState::*startShadow;
};

}  // namespace zyn::registermaps

namespace zyn::registermaps::familyb {

// End register = size + this, on both axes of the tap window.
inline constexpr uint32_t kTapWindowEndOffset = 4;

// What a get of parameter 6 gives when the head cannot be read.
inline constexpr uint32_t kReadFailed = 0xFFFFFFFFu;  // −1

// The map of a family B map code, or null for none.
const RegisterMap* MapOf(camerahead::MapB map);

// The map's result: 0 when the model has no family B map; 18 on set (and 0
// on get) when the map does not list the parameter.
int SetFamilyBParameter(const MapAccess& access, int modelCode, uint32_t id, uint32_t value);
int GetFamilyBParameter(const MapAccess& access, int modelCode, uint32_t id, uint32_t* value);

// ---- transforms of family B ----
// Map B5: the start register less the model's offset.
template <TapWindowLimits TapWindow::*Axis>
uint32_t ReadTapStart(const Context& context, uint32_t r) {
    return Less(r, (context.model.tapWindow.*Axis).startOffset);
}
// Map B6, parameter 12: bits 7 to 11 of register 0x305E.
std::optional<uint32_t> GainBitsOf(const Context& context, uint32_t v);
uint32_t DecodeGainBits(const Context& context, uint32_t r);

// ---- routines ----
// A set that does nothing (result 0); map B1 parameter 70.
SetRoutineType NoWrite, SetB1Width;
// Map B5: timing (6), read-out order bits (30, 34), the tap window (70-73).
SetRoutineType SetTapTiming, SetReadOutOrderBit, SetTapWindowSize, SetTapWindowStart;
// Map B6: the sensor window (70-73).
SetRoutineType SetSensorWindowSize, SetSensorWindowStart;

}  // namespace zyn::registermaps::familyb
