// Register maps of family B: the parameters that address the image sensor's
// own registers through the camera head (mode bits, level and timing values,
// the image window).
//
// Each map is a table of rows. A row names the parameter, the register(s) it
// addresses, how a set turns the host's value into the value written (or
// refuses it), and how a get turns what was read into the value the host
// sees. Rows that need more than that name a small routine.
//
// Results of a map: 0, 18 for a refused value, or the code of the register
// access that failed. A family B set passes the result on to the host.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>

#include "CZYNGEV.h"
#include "RegisterAccess.h"

namespace zyn::registermaps::familyb {

struct FamilyBMap;
struct FamilyBModel;
struct Row;

// What a row works with: the device and the model's entry of the dispatch.
struct Context {
    CZYNGEV& device;
    const FamilyBModel& model;
};

// Set transform: the value to write, or none when the value is refused.
using SetTransform = std::optional<uint32_t> (*)(const Context&, uint32_t value);
// Get transform: the value the host reads, from what the register(s) held.
using GetTransform = uint32_t (*)(const Context&, uint32_t read);
// Rows with logic of their own.
using SetRoutine = int (*)(const Context&, const Row&, uint32_t value);
using GetRoutine = int (*)(const Context&, const Row&, uint32_t* value);

// A set is either a transform handled the generic way, or a routine.
struct SetRule {
    constexpr SetRule() = default;  // refused
    constexpr SetRule(SetTransform t) : transform(t) {}
    constexpr SetRule(SetRoutine r) : routine(r) {}
    SetTransform transform = nullptr;
    SetRoutine routine = nullptr;
};

// A get is a transform handled the generic way, a routine, or nothing.
struct GetRule {
    constexpr GetRule() = default;
    constexpr GetRule(GetTransform t) : transform(t) {}
    constexpr GetRule(GetRoutine r) : routine(r) {}
    GetTransform transform = nullptr;
    GetRoutine routine = nullptr;
};
// The get does nothing: the value is left as it was.
inline constexpr GetRule kNoRead{};

// The register banks of map B5, chosen by the tap select.
enum class Bank : uint8_t {
    None,
    G,   // parameters 11 and 12
    E,   // parameter 13
    R0,  // row start
    R1,  // row end
    C0,  // column start
    C1,  // column end
};

// A register that several parameters share: each set stores its value in its
// shadow and writes the whole register, base + Σ shadow << shift.
struct SharedRegister {
    struct Part {
        int CZYNGEV::*shadow = nullptr;
        int shift = 0;
    };
    uint32_t base = 0;
    Part parts[4] = {};
};

enum class Access : uint8_t {
    None,    // no register: a set writes nothing; a get gives get(0), a constant
    Single,  // one register
    Shared,  // one register rebuilt from the shadows of its SharedRegister
    Field,   // read-modify-write: (register & keep) | (value << shift)
    Scaled,  // two registers: value mod base to the first, then value / base to the second
};

struct Registers {
    Access access = Access::None;
    uint32_t address[2] = {};
    Bank bank = Bank::None;  // map B5: the register of the selected bank instead of address[0]
    const SharedRegister* shared = nullptr;
    uint32_t keep = 0;  // Field
    int shift = 0;      // Field
    uint32_t base = 0;  // Scaled
};

constexpr Registers NoRegister() { return {}; }
constexpr Registers Reg(uint32_t address) {
    return {.access = Access::Single, .address = {address}};
}
constexpr Registers Reg(Bank bank) { return {.access = Access::Single, .bank = bank}; }
constexpr Registers Shared(uint32_t address, const SharedRegister& shared) {
    return {.access = Access::Shared, .address = {address}, .shared = &shared};
}
constexpr Registers Shared(Bank bank, const SharedRegister& shared) {
    return {.access = Access::Shared, .bank = bank, .shared = &shared};
}
// The value goes to bits shift and up; the register's bits in keep stay.
constexpr Registers Field(uint32_t address, int shift, uint32_t keep) {
    return {.access = Access::Field, .address = {address}, .keep = keep, .shift = shift};
}
constexpr Registers Field(Bank bank, int shift, uint32_t keep) {
    return {.access = Access::Field, .bank = bank, .keep = keep, .shift = shift};
}
// One bit, the others kept.
constexpr Registers Bit(uint32_t address, int bit) { return Field(address, bit, ~(1u << bit)); }
constexpr Registers Scaled(uint32_t low, uint32_t high, uint32_t base) {
    return {.access = Access::Scaled, .address = {low, high}, .base = base};
}

// Limits of one axis of the tap window of map B5, per model.
struct TapWindowLimits {
    uint32_t minSize;  // sizes outside minSize..maxSize are refused
    uint32_t maxSize;
    uint32_t maxStart;     // starts above it are refused
    uint32_t startOffset;  // start register = start + startOffset
    uint32_t sizeLimit;    // size + start register may not exceed it
    uint32_t startLimit;   // start + end register may not exceed it
};
// End register = size + this, on both axes.
inline constexpr uint32_t kTapWindowEndOffset = 4;

// One axis of the tap window of map B5.
struct TapWindowAxis {
    Bank start;
    Bank end;
    TapWindowLimits FamilyBModel::*limits;
    int CZYNGEV::*sizeShadow;
    int CZYNGEV::*startShadow;
};

// One axis of the sensor window of map B6.
struct SensorWindowAxis {
    uint32_t start;  // first column or row
    uint32_t end;    // last column or row: start + size − 1
    uint32_t size;   // width or height
    uint32_t total;  // line length or frame length: size + totalExtra
    uint32_t totalExtra;
    int CZYNGEV::*maxSize;
    int CZYNGEV::*sizeShadow;
    int CZYNGEV::*startShadow;
};

struct Row {
    uint32_t id = 0;
    Registers at;
    SetRule set;
    GetRule get;
    // The set stores the value written here (for Shared rows: the row's part).
    int CZYNGEV::*shadow = nullptr;
    // The get stores the value it gives in the shadow too.
    bool getKeepsShadow = false;
    // What a get gives when its read fails (none: the value is left).
    std::optional<uint32_t> onFailedRead;
    // The get reads this register instead of the row's (0: the row's).
    uint32_t readFrom = 0;
    const TapWindowAxis* tapWindow = nullptr;
    const SensorWindowAxis* sensorWindow = nullptr;

    constexpr Row Keeps(int CZYNGEV::*member) const {
        Row row = *this;
        row.shadow = member;
        return row;
    }
    constexpr Row KeepsRead(int CZYNGEV::*member) const {
        Row row = Keeps(member);
        row.getKeepsShadow = true;
        return row;
    }
    constexpr Row FailedReadGives(uint32_t value) const {
        Row row = *this;
        row.onFailedRead = value;
        return row;
    }
    constexpr Row ReadsFrom(uint32_t address) const {
        Row row = *this;
        row.readFrom = address;
        return row;
    }
    constexpr Row Along(const TapWindowAxis& axis) const {
        Row row = *this;
        row.tapWindow = &axis;
        return row;
    }
    constexpr Row Along(const SensorWindowAxis& axis) const {
        Row row = *this;
        row.sensorWindow = &axis;
        return row;
    }
};

constexpr Row R(uint32_t id, Registers at, SetRule set, GetRule get) {
    Row row;
    row.id = id;
    row.set = set;
    row.at = at;
    row.get = get;
    return row;
}

struct FamilyBMap {
    const char* name;
    std::span<const Row> rows;
};

// One model code of the family dispatch.
struct FamilyBModel {
    int modelCode;
    const FamilyBMap* map;
    // Map B5: the tap window's limits, and whether the model's colour order
    // follows the read-out order bits of register 7 (parameters 30 and 34).
    TapWindowLimits columns{};
    TapWindowLimits rows{};
    bool colourFollowsReadOut = false;
};

// The model's entry of the dispatch, or null for a model without a family B map.
const FamilyBModel* FindFamilyBModel(int modelCode);

// Map B5: the register of the bank that the tap select chooses (tap select 2,
// 4 and 8 choose banks 2 to 4, any other value bank 1).
uint32_t BankRegister(int tapSelect, Bank bank);

// What a get of parameter 6 gives when the head cannot be read.
inline constexpr uint32_t kReadFailed = 0xFFFFFFFFu;  // −1

// ---- helpers ----
// a − b, or 0 when b is larger (a register below the offset the driver
// writes it with reads as 0 rather than wrapping round).
constexpr uint32_t Less(uint32_t a, uint32_t b) { return a > b ? a - b : 0; }
using zyn::registermaps::FirstFailure;

// ---- set transforms ----
inline std::optional<uint32_t> Value(const Context&, uint32_t v) { return v; }
inline std::optional<uint32_t> Low16(const Context&, uint32_t v) { return v & 0xFFFFu; }
inline std::optional<uint32_t> LowBit(const Context&, uint32_t v) { return v & 1u; }
inline std::optional<uint32_t> NonZero(const Context&, uint32_t v) { return v != 0 ? 1u : 0u; }
inline std::optional<uint32_t> Refused(const Context&, uint32_t) { return std::nullopt; }
inline std::optional<uint32_t> ZeroAsOne(const Context&, uint32_t v) { return std::max(v, 1u); }
// Values 0 to N; above N refused.
template <uint32_t N>
std::optional<uint32_t> UpTo(const Context&, uint32_t v) {
    if (v > N) return std::nullopt;
    return v;
}
// Values Low to High; outside refused.
template <uint32_t Low, uint32_t High>
std::optional<uint32_t> InRange(const Context&, uint32_t v) {
    if (v < Low || v > High) return std::nullopt;
    return v;
}
template <uint32_t Low, uint32_t High>
std::optional<uint32_t> Clamp(const Context&, uint32_t v) {
    return std::clamp(v, Low, High);
}
template <uint32_t N>
std::optional<uint32_t> AtMost(const Context&, uint32_t v) {
    return std::min(v, N);
}
template <uint32_t M>
std::optional<uint32_t> OrBits(const Context&, uint32_t v) {
    return v | M;
}
// Odd values write IfOdd, even ones IfEven.
template <uint32_t IfOdd, uint32_t IfEven>
std::optional<uint32_t> Parity(const Context&, uint32_t v) {
    return (v & 1u) != 0 ? IfOdd : IfEven;
}
// At least Min, at most the device's limit (when the limit is below Min, Min).
template <uint32_t Min, int CZYNGEV::*Max>
std::optional<uint32_t> SizeWithin(const Context& context, uint32_t v) {
    const int64_t limit = context.device.*Max;
    return static_cast<uint32_t>(std::max<int64_t>(std::min<int64_t>(v, limit), Min));
}
// 2 × (value / 2) − 1: an even count as its last index.
inline std::optional<uint32_t> HalvedLastIndex(const Context&, uint32_t v) {
    return 2 * (v / 2) - 1;
}
inline std::optional<uint32_t> LastIndex(const Context&, uint32_t v) { return v - 1; }
// First, then Second on its result.
template <SetTransform First, SetTransform Second>
std::optional<uint32_t> Then(const Context& context, uint32_t v) {
    const std::optional<uint32_t> first = First(context, v);
    if (!first) return first;
    return Second(context, *first);
}
// Start of the image window in the register: the start kept so that the
// image (m_iWidth or m_iHeight) stays within the maximum, optionally rounded
// down to even, plus the register's offset.
enum class ImageAxis : uint8_t { Columns, Rows };
template <ImageAxis A, bool Even, uint32_t Offset>
std::optional<uint32_t> ImageStart(const Context& context, uint32_t v) {
    const CZYNGEV& d = context.device;
    const int64_t size = A == ImageAxis::Columns ? d.m_iWidth.load() : d.m_iHeight.load();
    const int64_t max = A == ImageAxis::Columns ? d.m_iMaxWidth : d.m_iMaxHeight;
    const int64_t room = std::max<int64_t>(0, max - std::max<int64_t>(0, size));
    int64_t start = std::min<int64_t>(v, room);
    if (Even) start &= ~int64_t{1};
    return static_cast<uint32_t>(start) + Offset;
}

// ---- get transforms ----
inline uint32_t AsRead(const Context&, uint32_t r) { return r; }
template <uint32_t M>
uint32_t ReadMask(const Context&, uint32_t r) {
    return r & M;
}
template <int B>
uint32_t ReadBit(const Context&, uint32_t r) {
    return (r >> B) & 1u;
}
// Count bits from bit Low up.
template <int Low, int Count>
uint32_t ReadBits(const Context&, uint32_t r) {
    return (r >> Low) & ((1u << Count) - 1u);
}
// 1 when bit B is clear, else 0.
template <int B>
uint32_t ReadBitClear(const Context&, uint32_t r) {
    return ((r >> B) & 1u) == 0 ? 1u : 0u;
}
template <uint32_t N>
uint32_t ReadEquals(const Context&, uint32_t r) {
    return r == N ? 1u : 0u;
}
inline uint32_t ReadZero(const Context&, uint32_t r) { return r == 0 ? 1u : 0u; }
inline uint32_t ReadNonZero(const Context&, uint32_t r) { return r != 0 ? 1u : 0u; }
template <uint32_t N>
uint32_t ReadPlus(const Context&, uint32_t r) {
    return r + N;
}
template <uint32_t N>
uint32_t ReadLess(const Context&, uint32_t r) {
    return Less(r, N);
}
template <uint32_t C>
uint32_t Constant(const Context&, uint32_t) {
    return C;
}
// Map B5: the start register less the model's offset.
template <TapWindowLimits FamilyBModel::*Axis>
uint32_t ReadTapStart(const Context& context, uint32_t r) {
    return Less(r, (context.model.*Axis).startOffset);
}

// ---- map B6, parameter 12: bits 7 to 11 of register 0x305E ----
std::optional<uint32_t> GainBitsOf(const Context& context, uint32_t v);
uint32_t DecodeGainBits(const Context& context, uint32_t r);

// ---- routines ----
// Set does nothing; result 0.
int NoWrite(const Context& context, const Row& row, uint32_t value);
// Map B1 parameter 70.
int SetB1Width(const Context& context, const Row& row, uint32_t value);
// Map B5.
int SetTapTiming(const Context& context, const Row& row, uint32_t value);
int SetReadOutOrderBit(const Context& context, const Row& row, uint32_t value);
int SetTapWindowSize(const Context& context, const Row& row, uint32_t value);
int SetTapWindowStart(const Context& context, const Row& row, uint32_t value);
// Map B6.
int SetSensorWindowSize(const Context& context, const Row& row, uint32_t value);
int SetSensorWindowStart(const Context& context, const Row& row, uint32_t value);

}  // namespace zyn::registermaps::familyb
