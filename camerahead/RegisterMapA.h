// Register maps of family A: the camera heads whose controller keeps its
// parameters in a register block of its own (0xFF00 and up).
//
// Each map is a table of rows. A row names the parameter, the head
// register(s) it addresses, how a set turns the host's value into the value
// written (or refuses it), and how a get turns what was read into the value
// the host sees. Rows that need more than that name a small routine.
// Maps A2 to A5 share one table; a row there lists the maps that accept it,
// and the details in which those maps differ are data of the map.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>

#include "CZYNGEV.h"

namespace zyn::registermaps::familya {

// The eight maps, as bits so a row of the shared table can list its maps.
enum MapBit : uint8_t {
    kA1 = 1u << 0,
    kA2 = 1u << 1,
    kA3 = 1u << 2,
    kA4 = 1u << 3,
    kA5 = 1u << 4,
    kA6 = 1u << 5,
    kA7 = 1u << 6,
    kA8 = 1u << 7,
};
using MapSet = uint8_t;
inline constexpr MapSet kEveryMap = 0xFF;

// How maps A2 to A5 differ besides the rows they accept.
struct SharedLayoutDetails {
    int tapCount;               // taps the per-tap rows address: 2 or 4
    uint32_t modeMask;          // mask of parameters 26, 39 and 40: 3 or 15
    bool fullTapSelectAsZero;   // 40: a tap select equal to the mask goes to the head as 0
    uint32_t tapSelectPauseMs;  // 40: pause after writing the tap select
};

struct FamilyAMap;

// What a row works with: the device, the map of its model, and the model's
// constant of parameter 326 (0 on maps without 326).
struct MapContext {
    CZYNGEV& device;
    const FamilyAMap& map;
    uint32_t k326;
};

// Set transform: the value to write, or none when the value is refused.
using SetTransform = std::optional<uint32_t> (*)(const MapContext&, uint32_t value);
// Get transform: the value the host reads, from what the register(s) held.
using GetTransform = uint32_t (*)(const MapContext&, uint32_t read);

struct MapRow;
// Rows with logic of their own. Results as the map's: 0, 18 for a refused
// value, or the code of the register access that failed.
using SetRoutine = int (*)(const MapContext&, const MapRow&, uint32_t value);
using GetRoutine = int (*)(const MapContext&, const MapRow&, uint32_t* value);

enum class Access : uint8_t {
    None,        // no register: a get gives the get transform of 0 (a constant)
    Single,      // address[0]
    Pair,        // 32 bits split: low half address[0], high half address[1]
    PerTap,      // address[0..3] for tap select 1, 2, 4, 8
    SharedBits,  // one bit of address[0], which holds another row's bit too
    KeepBits,    // read address[0], keep keepMask, put the value in `bit`
    Routine,     // addresses for the row's routine (the mode pair: S, M)
};

struct Registers {
    Access access = Access::None;
    uint32_t address[4] = {};
    // SharedBits: this row's bit and shadow, and the other row's; KeepBits:
    // the bit the value goes to.
    int bit = 0;
    int CZYNGEV::*shadow = nullptr;
    int partnerBit = 0;
    int CZYNGEV::*partnerShadow = nullptr;
    uint32_t keepMask = 0;  // KeepBits
};

constexpr Registers NoRegister() { return {}; }
constexpr Registers Reg(uint32_t address) {
    return {.access = Access::Single, .address = {address}};
}
constexpr Registers Split(uint32_t low, uint32_t high) {
    return {.access = Access::Pair, .address = {low, high}};
}
constexpr Registers Taps(uint32_t tap1, uint32_t tap2, uint32_t tap4, uint32_t tap8) {
    return {.access = Access::PerTap, .address = {tap1, tap2, tap4, tap8}};
}
// Source register S and mode register M of parameters 50 and 51.
constexpr Registers ModeRegisters(uint32_t source, uint32_t mode) {
    return {.access = Access::Routine, .address = {source, mode}};
}
constexpr Registers Bits(uint32_t address, int bit, int CZYNGEV::*shadow, int partnerBit,
                         int CZYNGEV::*partnerShadow) {
    return {.access = Access::SharedBits,
            .address = {address},
            .bit = bit,
            .shadow = shadow,
            .partnerBit = partnerBit,
            .partnerShadow = partnerShadow};
}
constexpr Registers KeepBits(uint32_t address, int bit, uint32_t keepMask) {
    return {.access = Access::KeepBits, .address = {address}, .bit = bit, .keepMask = keepMask};
}

struct MapRow {
    uint32_t id = 0;
    Registers at;
    SetTransform set = nullptr;  // null: a set does nothing (unless setBy)
    GetTransform get = nullptr;  // null: a get does nothing (unless getBy)
    SetRoutine setBy = nullptr;  // replaces the generic set
    GetRoutine getBy = nullptr;  // replaces the generic get
    MapSet maps = kEveryMap;     // shared table: the maps that accept the row
    uint32_t noTapValue = 0;     // PerTap: what a get gives when no tap is selected

    constexpr MapRow In(MapSet only) const {
        MapRow row = *this;
        row.maps = only;
        return row;
    }
    constexpr MapRow NoTap(uint32_t value) const {
        MapRow row = *this;
        row.noTapValue = value;
        return row;
    }
    constexpr MapRow SetBy(SetRoutine routine) const {
        MapRow row = *this;
        row.setBy = routine;
        return row;
    }
};

constexpr MapRow Row(uint32_t id, Registers at, SetTransform set, GetTransform get) {
    return {.id = id, .at = at, .set = set, .get = get};
}
constexpr MapRow Logic(uint32_t id, Registers at, SetRoutine setBy, GetRoutine getBy = nullptr) {
    return {.id = id, .at = at, .setBy = setBy, .getBy = getBy};
}

struct FamilyAMap {
    const char* name;
    MapBit bit;
    std::span<const MapRow> rows;
    const SharedLayoutDetails* layout;  // maps A2 to A5; null for the others
};

// One model code of the family dispatch.
struct FamilyAModel {
    int modelCode;
    const FamilyAMap* map;
    uint32_t k326;  // K of parameter 326: K / value goes to the head
};

// The model's entry of the dispatch, or null for a model without a family A map.
const FamilyAModel* FindFamilyAModel(int modelCode);

// The map's own results (0, 18 for a refused value, or the failed register
// access's code), which the family dispatch does not pass on.
int SetFamilyAParameter(CZYNGEV& device, uint32_t id, uint32_t value);
int GetFamilyAParameter(CZYNGEV& device, uint32_t id, uint32_t* value);

// ---- set transforms ----
inline std::optional<uint32_t> Value(const MapContext&, uint32_t v) { return v; }
inline std::optional<uint32_t> Low16(const MapContext&, uint32_t v) { return v & 0xFFFFu; }
template <uint32_t M>
std::optional<uint32_t> Mask(const MapContext&, uint32_t v) {
    return v & M;
}
inline std::optional<uint32_t> NonZero(const MapContext&, uint32_t v) { return v != 0 ? 1u : 0u; }
template <uint32_t N>
std::optional<uint32_t> AtMost(const MapContext&, uint32_t v) {
    return std::min(v, N);
}
template <uint32_t Low, uint32_t High>
std::optional<uint32_t> Clamp(const MapContext&, uint32_t v) {
    return std::clamp(v, Low, High);
}
// Values 0 to N; above N refused.
template <uint32_t N>
std::optional<uint32_t> UpTo(const MapContext&, uint32_t v) {
    if (v > N) return std::nullopt;
    return v;
}
// N − value, the value at most N.
template <uint32_t N>
std::optional<uint32_t> Reversed(const MapContext&, uint32_t v) {
    return N - std::min(v, N);
}
// K / value, a value 0 taken as 1.
template <uint32_t K>
std::optional<uint32_t> Reciprocal(const MapContext&, uint32_t v) {
    return K / std::max(v, 1u);
}
std::optional<uint32_t> ModelReciprocal(const MapContext& context, uint32_t v);  // K of the model
std::optional<uint32_t> ModeMask(const MapContext& context, uint32_t v);         // mask of the map
std::optional<uint32_t> TapWidth(const MapContext& context, uint32_t v);
std::optional<uint32_t> TapHeight(const MapContext& context, uint32_t v);
// First, then Second on its result.
template <SetTransform First, SetTransform Second>
std::optional<uint32_t> Then(const MapContext& context, uint32_t v) {
    const std::optional<uint32_t> first = First(context, v);
    if (!first) return first;
    return Second(context, *first);
}

// ---- get transforms ----
inline uint32_t AsRead(const MapContext&, uint32_t r) { return r; }
template <uint32_t M>
uint32_t ReadMask(const MapContext&, uint32_t r) {
    return r & M;
}
template <int B>
uint32_t ReadBit(const MapContext&, uint32_t r) {
    return (r >> B) & 1u;
}
template <uint32_t C>
uint32_t Constant(const MapContext&, uint32_t) {
    return C;
}
inline uint32_t ReadZeroAsOne(const MapContext&, uint32_t r) { return r == 0 ? 1u : r; }
inline uint32_t ReadFourAsThree(const MapContext&, uint32_t r) { return r == 4 ? 3u : r; }
// N − register; a register above N reads as 0 rather than wrapping round.
template <uint32_t N>
uint32_t ReadReversed(const MapContext&, uint32_t r) {
    return N - std::min(r, N);
}
template <uint32_t K>
uint32_t ReadReciprocal(const MapContext&, uint32_t r) {
    return K / std::max(r, 1u);
}
uint32_t ReadModelReciprocal(const MapContext& context, uint32_t r);
// Parameter 53: a register below 4 gives its low two bits, anything else 0.
inline uint32_t ReadMode53(const MapContext&, uint32_t r) { return r < 4 ? (r & 3u) : 0u; }

// ---- routines ----
int SetModePair50(const MapContext& context, const MapRow& row, uint32_t value);
int SetModePair51(const MapContext& context, const MapRow& row, uint32_t value);
int SetTrigger74(const MapContext& context, const MapRow& row, uint32_t value);
int WriteThenLogFF4A(const MapContext& context, const MapRow& row, uint32_t value);
int SetTapMode(const MapContext& context, const MapRow& row, uint32_t value);
int GetTapMode(const MapContext& context, const MapRow& row, uint32_t* value);
int SetTapSelect(const MapContext& context, const MapRow& row, uint32_t value);
int GetTapSelect(const MapContext& context, const MapRow& row, uint32_t* value);
// Map A7: tap mode and tap select kept by the driver alone.
int KeepTapMode(const MapContext& context, const MapRow& row, uint32_t value);
int GiveTapMode(const MapContext& context, const MapRow& row, uint32_t* value);
int KeepTapSelect(const MapContext& context, const MapRow& row, uint32_t value);
int GiveTapSelect(const MapContext& context, const MapRow& row, uint32_t* value);
int SetOutputDepth(const MapContext& context, const MapRow& row, uint32_t value);
int SetModePair50ThenTapSetupStopped(const MapContext& context, const MapRow& row, uint32_t value);
int SetTrigger74ThenTapSetupStopped(const MapContext& context, const MapRow& row, uint32_t value);
// Map A8.
int SetModePair50In301ABracket(const MapContext& context, const MapRow& row, uint32_t value);
int SetTrigger74ThenTapSetup(const MapContext& context, const MapRow& row, uint32_t value);

}  // namespace zyn::registermaps::familya
