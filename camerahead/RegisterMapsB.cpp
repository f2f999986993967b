// Family B: the dispatch to the register map of the camera's model (tables
// in RegisterMapBTables.cpp) and the routines of the rows with logic of
// their own.
//
// Read-modify-write rows and window rows that must read the head first write
// nothing when that read fails, and return the read's code: the head's other
// bits, or the window limits, would otherwise be judged from a value the
// head never held.
#include <algorithm>

#include "PixelFormatNames.h"
#include "RegisterMapB.h"

namespace zyn::registermaps::familyb {

namespace {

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

// Writes end, the size register (when asked) and total of a sensor window
// axis for the start and size given, inside the 0x301A bracket.
int WriteSensorWindow(RegisterBus& bus, const SensorWindowAxis& axis, uint32_t start, uint32_t size,
                      bool writeStart, bool writeSize) {
    return InHeadChangeBracket(bus, [&] {
        int result = 0;
        if (writeStart) result = bus.Write(start, axis.start);
        result = FirstFailure(result, bus.Write(start + size - 1, axis.end));
        if (writeSize) result = FirstFailure(result, bus.Write(size, axis.size));
        return FirstFailure(result, bus.Write(size + axis.totalExtra, axis.total));
    });
}

template <typename Run>
int OnMap(const MapAccess& access, int modelCode, Run run) {
    const CameraModel* const model = camerahead::FindModel(modelCode);
    if (model == nullptr) return 0;
    const RegisterMap* const map = MapOf(model->familyB);
    if (map == nullptr) return 0;  // no family B map: nothing to do
    return run(Context{access.bus, access.device, access.state, access.limits, *model, *map});
}

}  // namespace

int SetFamilyBParameter(const MapAccess& access, int modelCode, uint32_t id, uint32_t value) {
    return OnMap(access, modelCode, [&](const Context& context) {
        const MapRow* const row = FindRow(context.map, id);
        if (row == nullptr) return kRefused;  // not a parameter of this map
        return SetRow(context, *row, value);
    });
}

int GetFamilyBParameter(const MapAccess& access, int modelCode, uint32_t id, uint32_t* value) {
    if (value == nullptr) return ZYN_INVALID_ARGUMENT;
    return OnMap(access, modelCode, [&](const Context& context) {
        const MapRow* const row = FindRow(context.map, id);
        if (row == nullptr) return 0;
        return GetRow(context, *row, value);
    });
}

int NoWrite(const Context&, const MapRow&, uint32_t) { return 0; }

int SetB1Width(const Context& context, const MapRow& row, uint32_t value) {
    RegisterBus& bus = context.bus;
    const uint32_t width = *SizeWithin<1, &ImageLimits::m_iMaxWidth>(context, value);
    int result = 0;
    if (width < kB1NarrowWidth) result = bus.Write(kB1LineBase - width, kB1LineRegister);
    return FirstFailure(result, bus.Write(width, row.at.address[0]));
}

int SetTapTiming(const Context& context, const MapRow& row, uint32_t value) {
    const bool odd = (value & 1u) != 0;
    context.device.LoadTapTiming(odd ? kOddTiming : kEvenTiming);
    return context.bus.Write(odd ? kOddTimingValue : kEvenTimingValue, row.at.address[0]);
}

// A read-out order bit of register 7. The colour heads deliver their Bayer
// mosaic in the order these bits give, so the pixel format follows.
int SetReadOutOrderBit(const Context& context, const MapRow& row, uint32_t value) {
    uint32_t register7 = 0;
    const int result = WriteField(context.bus, AddressOf(context, row.at), row.at.keep,
                                  row.at.shift, value & 1u, &register7);
    if (result != 0 || !context.model.colour) return result;
    context.device.ChangeBayerMode(zyn::camerahead::BayerModeFromPhase(register7));
    return result;
}

int SetTapWindowSize(const Context& context, const MapRow& row, uint32_t value) {
    const TapWindowAxis& axis = *row.tapWindow;
    const TapWindowLimits& limits = context.model.tapWindow.*axis.limits;
    if (value < limits.minSize || value > limits.maxSize) return kRefused;
    context.state.*axis.sizeShadow = static_cast<int>(value);

    uint32_t start = 0;
    const int read = context.bus.Read(BankRegister(context.state.m_iTapSelect, axis.start), &start);
    if (read != 0) return read;
    if (uint64_t{value} + start > limits.sizeLimit) return kRefused;
    return context.bus.Write(value + kTapWindowEndOffset, AddressOf(context, row.at));
}

int SetTapWindowStart(const Context& context, const MapRow& row, uint32_t value) {
    const TapWindowAxis& axis = *row.tapWindow;
    const TapWindowLimits& limits = context.model.tapWindow.*axis.limits;
    if (value > limits.maxStart) return kRefused;
    context.state.*axis.startShadow = static_cast<int>(value);

    uint32_t end = 0;
    const int read = context.bus.Read(BankRegister(context.state.m_iTapSelect, axis.end), &end);
    if (read != 0) return read;
    if (uint64_t{value} + end > limits.startLimit) return kRefused;
    return context.bus.Write(value + limits.startOffset, AddressOf(context, row.at));
}

int SetSensorWindowSize(const Context& context, const MapRow& row, uint32_t value) {
    const SensorWindowAxis& axis = *row.sensorWindow;
    const int64_t limit = context.limits.*axis.maxSize;
    const auto size = static_cast<uint32_t>(std::max<int64_t>(std::min<int64_t>(value, limit), 1));
    context.state.*axis.sizeShadow = static_cast<int>(size);

    uint32_t start = 0;
    const int read = context.bus.Read(axis.start, &start);
    if (read != 0) return read;
    return WriteSensorWindow(context.bus, axis, start, size, false, true);
}

int SetSensorWindowStart(const Context& context, const MapRow& row, uint32_t value) {
    const SensorWindowAxis& axis = *row.sensorWindow;
    context.state.*axis.startShadow = static_cast<int>(value);

    uint32_t size = 0;
    const int read = context.bus.Read(axis.size, &size);
    if (read != 0) return read;
    return WriteSensorWindow(context.bus, axis, value, size, true, false);
}

}  // namespace zyn::registermaps::familyb
