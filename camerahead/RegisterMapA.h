// Register maps of family A: the camera heads whose controller keeps its
// parameters in a register block of its own (0xFF00 and up).
//
// Maps A2 to A5 share one table; a row there lists the maps that accept it,
// and the details in which those maps differ are data of the map.
//
// The map's own results (0, 18 for a refused value, or the failed register
// access's code) are not passed on by the family dispatch: a family A set
// and get yield 0 to the slot.
#pragma once

#include <cstdint>
#include <optional>

#include "CameraModels.h"
#include "RegisterMap.h"

namespace zyn::registermaps {

// How maps A2 to A5 differ besides the rows they accept and their taps.
struct SharedLayoutDetails {
    uint32_t modeMask;          // mask of parameters 26, 39 and 40: 3 or 15
    bool fullTapSelectAsZero;   // 40: a tap select equal to the mask goes to the head as 0
    uint32_t tapSelectPauseMs;  // 40: pause after writing the tap select
};

}  // namespace zyn::registermaps

namespace zyn::registermaps::familya {

// The eight maps, as bits so a row of the shared table can list its maps.
enum MapBit : MapSet {
    kA1 = 1u << 0,
    kA2 = 1u << 1,
    kA3 = 1u << 2,
    kA4 = 1u << 3,
    kA5 = 1u << 4,
    kA6 = 1u << 5,
    kA7 = 1u << 6,
    kA8 = 1u << 7,
};

// The map of a family A map code, or null for none.
const RegisterMap* MapOf(camerahead::MapA map);

// The map's own results for the model's map; 0 when the model has no family
// A map or the map does not list the parameter.
int SetFamilyAParameter(const MapAccess& access, int modelCode, uint32_t id, uint32_t value);
int GetFamilyAParameter(const MapAccess& access, int modelCode, uint32_t id, uint32_t* value);

// ---- transforms of family A ----
std::optional<uint32_t> ModeMask(const Context& context, uint32_t v);  // mask of the map
inline uint32_t ReadFourAsThree(const Context&, uint32_t r) { return r == 4 ? 3u : r; }
// Parameter 53: a register below 4 gives its low two bits, anything else 0.
inline uint32_t ReadMode53(const Context&, uint32_t r) { return r < 4 ? (r & 3u) : 0u; }
// 308 and 309: rounded down to even, at most the image's width, at least 2;
// at most its height, at least 1.
inline constexpr SetTransform TapWidth = Then<Mask<~1u>, SizeWithin<2, &ImageLimits::m_iMaxWidth>>;
inline constexpr SetTransform TapHeight = SizeWithin<1, &ImageLimits::m_iMaxHeight>;

// ---- routines ----
// The mode pair (50, 51), the trigger mode (74), 38 on map A2.
SetRoutineType SetModePair50, SetModePair51, SetTrigger74, WriteThenLogFF4A;
// Tap mode (39) and tap select (40) of maps A2 to A5, kept in the head.
SetRoutineType SetTapMode, SetTapSelect;
GetRoutineType GetTapMode, GetTapSelect;
// Map A7: tap mode and tap select kept by the driver alone; the output
// depth; 50 and 74 with the tap set-up, acquisition stopped.
SetRoutineType KeepTapMode, KeepTapSelect, SetOutputDepth, SetModePair50ThenTapSetupStopped,
    SetTrigger74ThenTapSetupStopped;
GetRoutineType GiveTapMode, GiveTapSelect;
// Map A8.
SetRoutineType SetModePair50In301ABracket, SetTrigger74ThenTapSetup;

}  // namespace zyn::registermaps::familya
