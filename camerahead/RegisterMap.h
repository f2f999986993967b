// The register-map engine that both families of maps run on.
//
// A map is a table of rows. A row names the parameter, the register(s) it
// addresses, how a set turns the host's value into the value written (or
// refuses it), and how a get turns what was read into the value the host
// sees. Rows that need more than that name a small routine.
//
// A map works on a register bus (read, write), the map state (shadows and
// tap selection) and the device's image limits; rows with routines may ask
// the device for a few actions (MapDevice). So a map runs as well against a
// fake bus as against the device's register protocol.
//
// Results of a map: 0, 18 for a refused value, or the code of the register
// access that failed.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "CameraModels.h"
#include "RegisterMapState.h"
#include "ZYN_Types.h"

namespace zyn::registermaps {

using camerahead::CameraModel;
using camerahead::TapWindow;
using camerahead::TapWindowLimits;

inline constexpr int kRefused = ZYN_INVALID_ARGUMENT;

// The head's registers as the maps reach them.
class RegisterBus {
  public:
    // 0, or the code of the failed write.
    virtual int Write(uint32_t value, uint32_t address) = 0;
    // 0 with the 16-bit value, or the read's failure (the value untouched).
    virtual int Read(uint32_t address, uint32_t* value) = 0;

  protected:
    ~RegisterBus() = default;
};

// What rows with logic of their own ask of the rest of the device.
class MapDevice {
  public:
    virtual bool AcquisitionRunning() const = 0;
    // Through the device interface, as a host would call them.
    virtual void StopCapture() = 0;
    virtual void StartCapture() = 0;
    // The tap set-up and the sensor timing tables of the tap-based heads.
    virtual void SetupTapSensor() = 0;
    virtual void LoadTapTiming(int mode) = 0;
    // Store the bit mode (or the Bayer/colour mode) and select the pixel
    // format that follows.
    virtual void ChangeBitMode(int bitMode) = 0;
    virtual void ChangeBayerMode(int bayerMode) = 0;
    // A line of the debug channel (shown in debug mode).
    virtual void Log(const char* text) = 0;

  protected:
    ~MapDevice() = default;
};

// The image limits and image size the maps keep values within, as the
// device holds them when the map runs.
struct ImageLimits {
    int m_iMaxWidth = 0;
    int m_iMaxHeight = 0;
    int m_iWidth = 0;
    int m_iHeight = 0;
};

// Everything a map works on besides its tables.
struct MapAccess {
    RegisterBus& bus;
    MapDevice& device;
    RegisterMapState& state;
    ImageLimits limits;
};

struct RegisterMap;
struct MapRow;
struct TapWindowAxis;     // family B, map B5
struct SensorWindowAxis;  // family B, map B6

// What a row works with: the bus, device and state, the model and its map.
struct Context {
    RegisterBus& bus;
    MapDevice& device;
    RegisterMapState& state;
    const ImageLimits& limits;
    const CameraModel& model;
    const RegisterMap& map;
};

// Set transform: the value to write, or none when the value is refused.
using SetTransform = std::optional<uint32_t> (*)(const Context&, uint32_t value);
// Get transform: the value the host reads, from what the register(s) held.
using GetTransform = uint32_t (*)(const Context&, uint32_t read);
// Rows with logic of their own (the function types declare the routines).
using SetRoutineType = int(const Context&, const MapRow&, uint32_t value);
using GetRoutineType = int(const Context&, const MapRow&, uint32_t* value);
using SetRoutine = SetRoutineType*;
using GetRoutine = GetRoutineType*;

// A set or a get is a transform handled the generic way, a routine, or
// nothing: a set that writes nothing and gives 0, a get that leaves the
// value as it was.
template <typename Transform, typename Routine>
struct Rule {
    constexpr Rule() = default;
    constexpr Rule(std::nullptr_t) {}
    constexpr Rule(Transform t) : transform(t) {}
    constexpr Rule(Routine r) : routine(r) {}
    Transform transform = nullptr;
    Routine routine = nullptr;
};
using SetRule = Rule<SetTransform, SetRoutine>;
using GetRule = Rule<GetTransform, GetRoutine>;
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

// Map B5: the register of the bank that the tap select chooses (tap select 2,
// 4 and 8 choose banks 2 to 4, any other value bank 1).
uint32_t BankRegister(int tapSelect, Bank bank);

// A register that several parameters share: each set stores its value in its
// shadow and writes the whole register, base + Σ shadow << shift.
struct SharedRegister {
    struct Part {
        int RegisterMapState::*shadow = nullptr;
        int shift = 0;
    };
    uint32_t base = 0;
    Part parts[4] = {};
};

enum class Access : uint8_t {
    None,    // no register: a set writes nothing; a get gives get(0), a constant
    Single,  // one register (map B5: that of the selected bank)
    Split,   // value % base to address[0], then value / base to address[1]
    PerTap,  // address[0..3] for tap select 1, 2, 4, 8 (as many as the map has taps)
    Shared,  // one register rebuilt from the shadows of its SharedRegister
    Field,   // read-modify-write: (register & keep) | (value << shift)
};

struct Registers {
    Access access = Access::None;
    uint32_t address[4] = {};
    Bank bank = Bank::None;  // the register of the selected bank instead of address[0]
    const SharedRegister* shared = nullptr;
    uint32_t keep = 0;  // Field
    int shift = 0;      // Field
    uint32_t base = 0;  // Split
};

constexpr Registers NoRegister() { return {}; }
constexpr Registers Reg(uint32_t address) {
    return {.access = Access::Single, .address = {address}};
}
constexpr Registers Reg(Bank bank) { return {.access = Access::Single, .bank = bank}; }
// Addresses for a row's routine (the mode pair: source S, mode M).
constexpr Registers ModeRegisters(uint32_t source, uint32_t mode) {
    return {.access = Access::None, .address = {source, mode}};
}
// A value split over two registers: value mod base to the first, then value
// / base to the second; a get reads both and gives high × base + low.
constexpr Registers Scaled(uint32_t low, uint32_t high, uint32_t base) {
    return {.access = Access::Split, .address = {low, high}, .base = base};
}
// 32 bits split into two 16-bit halves, low half first.
constexpr Registers Split(uint32_t low, uint32_t high) { return Scaled(low, high, 65536u); }
constexpr Registers Taps(uint32_t tap1, uint32_t tap2, uint32_t tap4, uint32_t tap8) {
    return {.access = Access::PerTap, .address = {tap1, tap2, tap4, tap8}};
}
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

// Maps that share one table: each map is a bit, a row lists the maps that
// accept it.
using MapSet = uint8_t;
inline constexpr MapSet kEveryMap = 0xFF;

struct MapRow {
    uint32_t id = 0;
    Registers at;
    SetTransform set = nullptr;  // null: a set does nothing (unless setBy)
    GetTransform get = nullptr;  // null: a get does nothing (unless getBy)
    SetRoutine setBy = nullptr;  // replaces the generic set
    GetRoutine getBy = nullptr;  // replaces the generic get
    MapSet maps = kEveryMap;     // shared table: the maps that accept the row
    uint32_t noTapValue = 0;     // PerTap: what a get gives when no tap is selected
    // The set stores the value written here (for Shared rows: the row's part).
    int RegisterMapState::*shadow = nullptr;
    // The get stores the value it gives in the shadow too.
    bool getKeepsShadow = false;
    // What a get gives when its read fails (none: the value is left).
    std::optional<uint32_t> onFailedRead;
    // The get reads this register instead of the row's (0: the row's).
    uint32_t readFrom = 0;
    const TapWindowAxis* tapWindow = nullptr;
    const SensorWindowAxis* sensorWindow = nullptr;

    // The row with one more column filled in.
    template <auto Column, typename V>
    constexpr MapRow With(V value) const {
        MapRow row = *this;
        row.*Column = value;
        return row;
    }
    constexpr MapRow In(MapSet only) const { return With<&MapRow::maps>(only); }
    constexpr MapRow NoTap(uint32_t value) const { return With<&MapRow::noTapValue>(value); }
    constexpr MapRow SetBy(SetRoutine routine) const { return With<&MapRow::setBy>(routine); }
    constexpr MapRow Keeps(int RegisterMapState::*member) const {
        return With<&MapRow::shadow>(member);
    }
    constexpr MapRow KeepsRead(int RegisterMapState::*member) const {
        return Keeps(member).With<&MapRow::getKeepsShadow>(true);
    }
    constexpr MapRow FailedReadGives(uint32_t value) const {
        return With<&MapRow::onFailedRead>(std::optional<uint32_t>(value));
    }
    constexpr MapRow ReadsFrom(uint32_t address) const { return With<&MapRow::readFrom>(address); }
    constexpr MapRow Along(const TapWindowAxis& axis) const {
        return With<&MapRow::tapWindow>(&axis);
    }
    constexpr MapRow Along(const SensorWindowAxis& axis) const {
        return With<&MapRow::sensorWindow>(&axis);
    }
};

constexpr MapRow R(uint32_t id, Registers at, SetRule set, GetRule get = {}) {
    MapRow row;
    row.id = id;
    row.at = at;
    row.set = set.transform;
    row.setBy = set.routine;
    row.get = get.transform;
    row.getBy = get.routine;
    return row;
}

struct SharedLayoutDetails;  // family A, maps A2 to A5

struct RegisterMap {
    const char* name;
    MapSet bit;  // the map's bit among the maps of a shared table
    std::span<const MapRow> rows;
    int tapCount = 0;  // taps the per-tap rows address: 0, 2 or 4
    const SharedLayoutDetails* layout = nullptr;
};

// No map lists an identifier twice.
constexpr bool EachIdOncePerMap(std::span<const MapRow> rows) {
    for (size_t i = 0; i < rows.size(); ++i)
        for (size_t j = i + 1; j < rows.size(); ++j)
            if (rows[i].id == rows[j].id && (rows[i].maps & rows[j].maps) != 0) return false;
    return true;
}

// ---- the generic handling ----
// The map's row of the parameter, or null when the map does not list it.
const MapRow* FindRow(const RegisterMap& map, uint32_t id);
int SetRow(const Context& context, const MapRow& row, uint32_t value);
int GetRow(const Context& context, const MapRow& row, uint32_t* value);
// The register a single, shared or field row addresses (map B5: that of the
// bank the tap select chooses).
uint32_t AddressOf(const Context& context, const Registers& at);

// ---- helpers of the routines ----
// The result of two accesses in a row: the first failure, else 0.
constexpr int FirstFailure(int first, int second) { return first != 0 ? first : second; }
// a − b, or 0 when b is larger (a register below the offset the driver
// writes it with reads as 0 rather than wrapping round).
constexpr uint32_t Less(uint32_t a, uint32_t b) { return a > b ? a - b : 0; }

// Register 0x301A of the 601 head brackets a change of its mode or window:
// written with the open value before the change and the close value after.
inline constexpr uint32_t kHeadChangeGate = 0x301A;
inline constexpr uint32_t kHeadChangeOpen = 0x90DC;
inline constexpr uint32_t kHeadChangeClose = 0x10DC;

// Runs the body between the opening and closing writes of 0x301A; the
// result is the first failure of the three.
template <typename Body>
int InHeadChangeBracket(RegisterBus& bus, Body body) {
    const int open = bus.Write(kHeadChangeOpen, kHeadChangeGate);
    const int changed = body();
    const int close = bus.Write(kHeadChangeClose, kHeadChangeGate);
    return FirstFailure(FirstFailure(open, changed), close);
}

// Reads the register, keeps the bits in `keep`, puts `field` at `shift` and
// writes the whole back; the whole written goes to *written. Nothing is
// written when the read fails, so no bit the head holds is lost.
int WriteField(RegisterBus& bus, uint32_t address, uint32_t keep, int shift, uint32_t field,
               uint32_t* written = nullptr);

// ---- set transforms ----
inline std::optional<uint32_t> Value(const Context&, uint32_t v) { return v; }
inline std::optional<uint32_t> Low16(const Context&, uint32_t v) { return v & 0xFFFFu; }
template <uint32_t M>
std::optional<uint32_t> Mask(const Context&, uint32_t v) {
    return v & M;
}
inline std::optional<uint32_t> NonZero(const Context&, uint32_t v) { return v != 0 ? 1u : 0u; }
inline std::optional<uint32_t> Refused(const Context&, uint32_t) { return std::nullopt; }
inline std::optional<uint32_t> ZeroAsOne(const Context&, uint32_t v) { return std::max(v, 1u); }
template <uint32_t N>
std::optional<uint32_t> AtMost(const Context&, uint32_t v) {
    return std::min(v, N);
}
template <uint32_t Low, uint32_t High>
std::optional<uint32_t> Clamp(const Context&, uint32_t v) {
    return std::clamp(v, Low, High);
}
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
// N − value, the value at most N.
template <uint32_t N>
std::optional<uint32_t> Reversed(const Context&, uint32_t v) {
    return N - std::min(v, N);
}
// K / value, a value 0 taken as 1.
template <uint32_t K>
std::optional<uint32_t> Reciprocal(const Context&, uint32_t v) {
    return K / std::max(v, 1u);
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
// At least Min, at most the image limit (when the limit is below Min, Min).
template <uint32_t Min, int ImageLimits::*Max>
std::optional<uint32_t> SizeWithin(const Context& context, uint32_t v) {
    const int64_t limit = context.limits.*Max;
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
    const ImageLimits& l = context.limits;
    const int64_t size = A == ImageAxis::Columns ? l.m_iWidth : l.m_iHeight;
    const int64_t max = A == ImageAxis::Columns ? l.m_iMaxWidth : l.m_iMaxHeight;
    const int64_t room = std::max<int64_t>(0, max - std::max<int64_t>(0, size));
    int64_t start = std::min<int64_t>(v, room);
    if (Even) start &= ~int64_t{1};
    return static_cast<uint32_t>(start) + Offset;
}
// K of the model / value, a value 0 taken as 1.
inline std::optional<uint32_t> ModelReciprocal(const Context& context, uint32_t v) {
    return context.model.k326 / std::max(v, 1u);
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
inline uint32_t ReadZeroAsOne(const Context&, uint32_t r) { return r == 0 ? 1u : r; }
template <uint32_t N>
uint32_t ReadPlus(const Context&, uint32_t r) {
    return r + N;
}
template <uint32_t N>
uint32_t ReadLess(const Context&, uint32_t r) {
    return Less(r, N);
}
// N − register; a register above N reads as 0 rather than wrapping round.
template <uint32_t N>
uint32_t ReadReversed(const Context&, uint32_t r) {
    return N - std::min(r, N);
}
template <uint32_t K>
uint32_t ReadReciprocal(const Context&, uint32_t r) {
    return K / std::max(r, 1u);
}
inline uint32_t ReadModelReciprocal(const Context& context, uint32_t r) {
    return context.model.k326 / std::max(r, 1u);
}
template <uint32_t C>
uint32_t Constant(const Context&, uint32_t) {
    return C;
}

}  // namespace zyn::registermaps
