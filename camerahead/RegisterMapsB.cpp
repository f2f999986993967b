// Family B dispatch: the register map of the camera's model (tables in
// RegisterMapBTables.cpp), the generic handling of a map row, and the
// routines of the rows with logic of their own.
//
// A set's result reaches the host: 0, 18 for a refused value, or the code of
// the register access that failed. A get writes the value only when the
// register read succeeded (parameter 6 gives −1 when it failed); its result
// is not reported.
//
// Read-modify-write rows and window rows that must read the head first write
// nothing when that read fails, and return the read's code: the head's other
// bits, or the window limits, would otherwise be judged from a value the
// head never held.
#include "PixelFormatNames.h"
#include "RegisterAccess.h"
#include "RegisterMapB.h"

namespace zyn::registermaps::familyb {

namespace {

constexpr int kRefused = ZYN_INVALID_ARGUMENT;

// Register 0x301A of the 601 head brackets a change of the sensor window.
constexpr uint32_t kWindowChangeGate = kHeadChangeGate;
constexpr uint32_t kWindowChangeOpen = kHeadChangeOpen;
constexpr uint32_t kWindowChangeClose = kHeadChangeClose;

// Map B1, parameter 70: narrow windows need register 5 = 662 − width first.
constexpr uint32_t kB1NarrowWidth = 620;
constexpr uint32_t kB1LineBase = 662;
constexpr uint32_t kB1LineRegister = 5;

// Map B5, parameter 6: sensor timing column and register 11 per parity.
constexpr int kOddTiming = 2;
constexpr int kEvenTiming = 3;  // the third timing column
constexpr uint32_t kTimingRegister = 11;
constexpr uint32_t kOddTimingValue = 6;
constexpr uint32_t kEvenTimingValue = 0x184;

const Row* FindRow(const FamilyBMap& map, uint32_t id) {
    for (const Row& row : map.rows)
        if (row.id == id) return &row;
    return nullptr;
}

uint32_t AddressOf(const Context& context, const Registers& at) {
    if (at.bank != Bank::None) return BankRegister(context.device.m_iTapSelect, at.bank);
    return at.address[0];
}

uint32_t Compose(const CZYNGEV& device, const SharedRegister& shared) {
    uint32_t whole = shared.base;
    for (const SharedRegister::Part& part : shared.parts)
        if (part.shadow != nullptr)
            whole += static_cast<uint32_t>(device.*part.shadow) << part.shift;
    return whole;
}

// Reads the register, keeps the bits in `keep`, puts `field` at `shift` and
// writes the whole back; the whole written goes to *written.
int WriteField(CZYNGEV& device, uint32_t address, uint32_t keep, int shift, uint32_t field,
               uint32_t* written = nullptr) {
    uint32_t held = 0;
    const int read = device.ReadRegister(address, &held);
    if (read != 0) return read;
    const uint32_t whole = (held & keep) | (field << shift);
    if (written != nullptr) *written = whole;
    return device.WriteRegister(whole, address);
}

int SetRow(const Context& context, const Row& row, uint32_t value) {
    if (row.set.routine != nullptr) return row.set.routine(context, row, value);
    if (row.set.transform == nullptr) return kRefused;
    const std::optional<uint32_t> written = row.set.transform(context, value);
    if (!written) return kRefused;

    CZYNGEV& device = context.device;
    if (row.shadow != nullptr) device.*row.shadow = static_cast<int>(*written);
    const Registers& at = row.at;
    const uint32_t address = AddressOf(context, at);
    switch (at.access) {
        case Access::None:
            return 0;
        case Access::Single:
            return device.WriteRegister(*written, address);
        case Access::Shared:
            return device.WriteRegister(Compose(device, *at.shared), address);
        case Access::Field:
            return WriteField(device, address, at.keep, at.shift, *written);
        case Access::Scaled:
            return WriteSplit(device, *written, at.base, at.address[0], at.address[1]);
    }
    return 0;
}

int GetRow(const Context& context, const Row& row, uint32_t* value) {
    if (row.get.routine != nullptr) return row.get.routine(context, row, value);
    if (row.get.transform == nullptr) return 0;

    CZYNGEV& device = context.device;
    const Registers& at = row.at;
    uint32_t read = 0;
    int result = 0;
    switch (at.access) {
        case Access::None:
            *value = row.get.transform(context, 0);
            return 0;
        case Access::Single:
        case Access::Shared:
        case Access::Field:
            result = device.ReadRegister(row.readFrom != 0 ? row.readFrom : AddressOf(context, at),
                                         &read);
            break;
        case Access::Scaled: {
            uint32_t low = 0;
            uint32_t high = 0;
            result = FirstFailure(device.ReadRegister(at.address[0], &low),
                                  device.ReadRegister(at.address[1], &high));
            read = high * at.base + low;
            break;
        }
    }
    if (result != 0) {
        if (row.onFailedRead) *value = *row.onFailedRead;
        return result;
    }
    *value = row.get.transform(context, read);
    if (row.getKeepsShadow && row.shadow != nullptr) device.*row.shadow = static_cast<int>(*value);
    return 0;
}

// Runs the body between the opening and closing writes of 0x301A; the
// result is the first failed write's.
template <typename Body>
int InWindowBracket(CZYNGEV& device, Body body) {
    const int open = device.WriteRegister(kWindowChangeOpen, kWindowChangeGate);
    const int changed = body();
    const int close = device.WriteRegister(kWindowChangeClose, kWindowChangeGate);
    return FirstFailure(FirstFailure(open, changed), close);
}

// Writes end, the size register (when asked) and total of a sensor window
// axis for the start and size given.
int WriteSensorWindow(CZYNGEV& device, const SensorWindowAxis& axis, uint32_t start, uint32_t size,
                      bool writeStart, bool writeSize) {
    return InWindowBracket(device, [&] {
        int result = 0;
        if (writeStart) result = device.WriteRegister(start, axis.start);
        result = FirstFailure(result, device.WriteRegister(start + size - 1, axis.end));
        if (writeSize) result = FirstFailure(result, device.WriteRegister(size, axis.size));
        return FirstFailure(result, device.WriteRegister(size + axis.totalExtra, axis.total));
    });
}

}  // namespace

int NoWrite(const Context&, const Row&, uint32_t) { return 0; }

int SetB1Width(const Context& context, const Row& row, uint32_t value) {
    CZYNGEV& device = context.device;
    const uint32_t width = *SizeWithin<1, &CZYNGEV::m_iMaxWidth>(context, value);
    int result = 0;
    if (width < kB1NarrowWidth) result = device.WriteRegister(kB1LineBase - width, kB1LineRegister);
    return FirstFailure(result, device.WriteRegister(width, row.at.address[0]));
}

int SetTapTiming(const Context& context, const Row& row, uint32_t value) {
    CZYNGEV& device = context.device;
    const bool odd = (value & 1u) != 0;
    device.LoadTapTiming(odd ? kOddTiming : kEvenTiming);
    return device.WriteRegister(odd ? kOddTimingValue : kEvenTimingValue, row.at.address[0]);
}

// A read-out order bit of register 7. The colour heads deliver their Bayer
// mosaic in the order these bits give, so the pixel format follows.
int SetReadOutOrderBit(const Context& context, const Row& row, uint32_t value) {
    CZYNGEV& device = context.device;
    uint32_t register7 = 0;
    const int result = WriteField(device, AddressOf(context, row.at), row.at.keep, row.at.shift,
                                  value & 1u, &register7);
    if (result != 0 || !context.model.colourFollowsReadOut) return result;
    device.m_iBayerRGBMode = zyn::camerahead::BayerModeFromPhase(register7);
    device.SetColorMode();
    return result;
}

int SetTapWindowSize(const Context& context, const Row& row, uint32_t value) {
    CZYNGEV& device = context.device;
    const TapWindowAxis& axis = *row.tapWindow;
    const TapWindowLimits& limits = context.model.*axis.limits;
    if (value < limits.minSize || value > limits.maxSize) return kRefused;
    device.*axis.sizeShadow = static_cast<int>(value);

    uint32_t start = 0;
    const int read = device.ReadRegister(BankRegister(device.m_iTapSelect, axis.start), &start);
    if (read != 0) return read;
    if (uint64_t{value} + start > limits.sizeLimit) return kRefused;
    return device.WriteRegister(value + kTapWindowEndOffset, AddressOf(context, row.at));
}

int SetTapWindowStart(const Context& context, const Row& row, uint32_t value) {
    CZYNGEV& device = context.device;
    const TapWindowAxis& axis = *row.tapWindow;
    const TapWindowLimits& limits = context.model.*axis.limits;
    if (value > limits.maxStart) return kRefused;
    device.*axis.startShadow = static_cast<int>(value);

    uint32_t end = 0;
    const int read = device.ReadRegister(BankRegister(device.m_iTapSelect, axis.end), &end);
    if (read != 0) return read;
    if (uint64_t{value} + end > limits.startLimit) return kRefused;
    return device.WriteRegister(value + limits.startOffset, AddressOf(context, row.at));
}

int SetSensorWindowSize(const Context& context, const Row& row, uint32_t value) {
    CZYNGEV& device = context.device;
    const SensorWindowAxis& axis = *row.sensorWindow;
    const int64_t limit = device.*axis.maxSize;
    const auto size = static_cast<uint32_t>(std::max<int64_t>(std::min<int64_t>(value, limit), 1));
    device.*axis.sizeShadow = static_cast<int>(size);

    uint32_t start = 0;
    const int read = device.ReadRegister(axis.start, &start);
    if (read != 0) return read;
    return WriteSensorWindow(device, axis, start, size, false, true);
}

int SetSensorWindowStart(const Context& context, const Row& row, uint32_t value) {
    CZYNGEV& device = context.device;
    const SensorWindowAxis& axis = *row.sensorWindow;
    device.*axis.startShadow = static_cast<int>(value);

    uint32_t size = 0;
    const int read = device.ReadRegister(axis.size, &size);
    if (read != 0) return read;
    return WriteSensorWindow(device, axis, value, size, true, false);
}

}  // namespace zyn::registermaps::familyb

using namespace zyn::registermaps::familyb;

int CZYNGEV::FamilyBSet(uint32_t id, uint32_t value) {
    const FamilyBModel* model = FindFamilyBModel(m_iCameraType);
    if (model == nullptr) return 0;  // no family B map: nothing to do
    const Row* row = FindRow(*model->map, id);
    if (row == nullptr) return ZYN_INVALID_ARGUMENT;  // not a parameter of this map
    return SetRow(Context{*this, *model}, *row, value);
}

int CZYNGEV::FamilyBGet(uint32_t id, uint32_t* value) {
    if (value == nullptr) return ZYN_INVALID_ARGUMENT;
    const FamilyBModel* model = FindFamilyBModel(m_iCameraType);
    if (model == nullptr) return 0;
    const Row* row = FindRow(*model->map, id);
    if (row == nullptr) return 0;
    return GetRow(Context{*this, *model}, *row, value);
}
