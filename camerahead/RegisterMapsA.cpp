// Family A: the dispatch to the register map of the camera's model (tables
// in RegisterMapATables.cpp) and the routines of the rows with logic of
// their own.
#include <zynplatform/Platform.h>

#include "PixelFormatNames.h"
#include "RegisterMapA.h"

namespace zyn::registermaps::familya {

namespace {

// Pauses the head needs after a trigger (51) and a trigger-mode (74) write.
constexpr uint32_t kTriggerPauseMs = 400;
constexpr uint32_t kTriggerModePauseMs = 200;

// 0xFF01 of the tap-based heads: 4 while the head sends 10 bits.
constexpr uint32_t kTenBitOutput = 4;

uint32_t ModeMaskOf(const Context& context) {
    return context.map.layout != nullptr ? context.map.layout->modeMask : 0xFu;
}

// 39 and 40 on maps A2 to A5: the register masked with the map's mask,
// which the driver keeps too.
int ReadMasked(const Context& context, const MapRow& row, int RegisterMapState::*kept,
               uint32_t* value) {
    uint32_t read = 0;
    const int result = context.bus.Read(row.at.address[0], &read);
    if (result != 0) return result;
    const uint32_t masked = read & ModeMaskOf(context);
    context.state.*kept = static_cast<int>(masked);
    *value = masked;
    return 0;
}

// Runs the body with acquisition stopped when it runs, and starts it again.
template <typename Body>
int WithAcquisitionStopped(MapDevice& device, Body body) {
    const bool running = device.AcquisitionRunning();
    if (running) device.StopCapture();
    const int result = body();
    if (running) device.StartCapture();
    return result;
}

// The model's map and the row of the parameter, or nulls.
template <typename Run>
int OnRow(const MapAccess& access, int modelCode, uint32_t id, Run run) {
    const CameraModel* const model = camerahead::FindModel(modelCode);
    if (model == nullptr) return 0;
    const RegisterMap* const map = MapOf(model->familyA);
    if (map == nullptr) return 0;
    const MapRow* const row = FindRow(*map, id);
    if (row == nullptr) return 0;
    return run(Context{access.bus, access.device, access.state, access.limits, *model, *map}, *row);
}

}  // namespace

int SetFamilyAParameter(const MapAccess& access, int modelCode, uint32_t id, uint32_t value) {
    return OnRow(access, modelCode, id, [&](const Context& context, const MapRow& row) {
        return SetRow(context, row, value);
    });
}

int GetFamilyAParameter(const MapAccess& access, int modelCode, uint32_t id, uint32_t* value) {
    if (value == nullptr) return ZYN_INVALID_ARGUMENT;
    return OnRow(access, modelCode, id, [&](const Context& context, const MapRow& row) {
        return GetRow(context, row, value);
    });
}

std::optional<uint32_t> ModeMask(const Context& context, uint32_t v) {
    return v & ModeMaskOf(context);
}

// ---- routines ----

// 50: 0 selects mode 4; 1 to 3 select source value − 1 in mode 1.
int SetModePair50(const Context& context, const MapRow& row, uint32_t value) {
    RegisterBus& bus = context.bus;
    const uint32_t source = row.at.address[0];
    const uint32_t mode = row.at.address[1];
    if (value == 0) return bus.Write(4, mode);
    if (value > 3) return kRefused;
    const int sourceResult = bus.Write(value - 1, source);
    return FirstFailure(sourceResult, bus.Write(1, mode));
}

// 51: 1 to 3 select source value − 1 in mode 2.
int SetModePair51(const Context& context, const MapRow& row, uint32_t value) {
    RegisterBus& bus = context.bus;
    if (value < 1 || value > 3) return kRefused;
    const int sourceResult = bus.Write(value - 1, row.at.address[0]);
    const int modeResult = bus.Write(2, row.at.address[1]);
    zyn::platform::Sleep(kTriggerPauseMs);
    return FirstFailure(sourceResult, modeResult);
}

// 74: a non-zero value writes 1; the pause follows whatever the value.
int SetTrigger74(const Context& context, const MapRow& row, uint32_t value) {
    int result = 0;
    if (value != 0) result = context.bus.Write(1, row.at.address[0]);
    zyn::platform::Sleep(kTriggerModePauseMs);
    return result;
}

int WriteThenLogFF4A(const Context& context, const MapRow& row, uint32_t value) {
    const std::optional<uint32_t> written = row.set(context, value);
    if (!written) return kRefused;
    const int result = context.bus.Write(*written, row.at.address[0]);
    // Only a write that went out is reported as done.
    if (result == 0) context.device.Log("\nWrote ff4a OK\n");
    return result;
}

// 39 on maps A2 to A5: the register is cleared, then set to the masked value.
int SetTapMode(const Context& context, const MapRow& row, uint32_t value) {
    const uint32_t masked = value & ModeMaskOf(context);
    const int cleared = context.bus.Write(0, row.at.address[0]);
    const int written = context.bus.Write(masked, row.at.address[0]);
    context.state.m_iTapMode = static_cast<int>(masked);
    return FirstFailure(cleared, written);
}

int GetTapMode(const Context& context, const MapRow& row, uint32_t* value) {
    return ReadMasked(context, row, &RegisterMapState::m_iTapMode, value);
}

// 40 on maps A2 to A5. A select equal to the mask names no tap; maps A2 to
// A4 send it as 0.
int SetTapSelect(const Context& context, const MapRow& row, uint32_t value) {
    const uint32_t mask = ModeMaskOf(context);
    const uint32_t masked = value & mask;
    const SharedLayoutDetails* layout = context.map.layout;
    const bool asZero = layout != nullptr && layout->fullTapSelectAsZero && masked == mask;
    const int result = context.bus.Write(asZero ? 0 : masked, row.at.address[0]);
    if (layout != nullptr && layout->tapSelectPauseMs != 0)
        zyn::platform::Sleep(layout->tapSelectPauseMs);
    context.state.m_iTapSelect = static_cast<int>(masked);
    return result;
}

int GetTapSelect(const Context& context, const MapRow& row, uint32_t* value) {
    return ReadMasked(context, row, &RegisterMapState::m_iTapSelect, value);
}

int KeepTapMode(const Context& context, const MapRow&, uint32_t value) {
    context.state.m_iTapMode = static_cast<int>(value & 0xFu);
    return 0;
}

int GiveTapMode(const Context& context, const MapRow&, uint32_t* value) {
    *value = static_cast<uint32_t>(context.state.m_iTapMode);
    return 0;
}

int KeepTapSelect(const Context& context, const MapRow&, uint32_t value) {
    context.state.m_iTapSelect = static_cast<int>(value & 0xFu);
    context.state.m_iTapMode = context.state.m_iTapSelect;
    return 0;
}

int GiveTapSelect(const Context& context, const MapRow&, uint32_t* value) {
    *value = static_cast<uint32_t>(context.state.m_iTapSelect);
    return 0;
}

// 38 on map A7, the head's output depth: 0 to 2 are 8-bit outputs, 3 (heads
// with a 10-bit output only) the 10-bit output, which the head holds as 4.
// When the depth changes, the pixel format follows it before the head is
// told.
int SetOutputDepth(const Context& context, const MapRow& row, uint32_t value) {
    RegisterBus& bus = context.bus;
    const uint32_t depthRegister = row.at.address[0];
    uint32_t held = 0;
    if (value <= 2) {
        if (bus.Read(depthRegister, &held) == 0 && held == kTenBitOutput)
            context.device.ChangeBitMode(zyn::camerahead::kBitMode8);
        return bus.Write(value, depthRegister);
    }
    if (value == 3 && context.model.tenBitOutput) {
        if (bus.Read(depthRegister, &held) == 0 && held < 3)
            context.device.ChangeBitMode(zyn::camerahead::kBitMode10);
        return bus.Write(kTenBitOutput, depthRegister);
    }
    return kRefused;
}

// 50 on map A7: the mode pair, then the tap set-up, with acquisition stopped.
int SetModePair50ThenTapSetupStopped(const Context& context, const MapRow& row, uint32_t value) {
    if (value > 3) return kRefused;
    return WithAcquisitionStopped(context.device, [&] {
        const int result = SetModePair50(context, row, value);
        context.device.SetupTapSensor();
        return result;
    });
}

// 74 on map A7: with acquisition stopped, a non-zero value writes 1 and the
// taps are set up again.
int SetTrigger74ThenTapSetupStopped(const Context& context, const MapRow& row, uint32_t value) {
    return WithAcquisitionStopped(context.device,
                                  [&] { return SetTrigger74ThenTapSetup(context, row, value); });
}

// 50 on map A8: the mode pair between the opening and closing writes of 0x301A.
int SetModePair50In301ABracket(const Context& context, const MapRow& row, uint32_t value) {
    if (value > 3) return kRefused;
    return InHeadChangeBracket(context.bus, [&] { return SetModePair50(context, row, value); });
}

// 74 on map A8 (and inside the A7 bracket): a non-zero value writes 1 and
// runs the tap set-up.
int SetTrigger74ThenTapSetup(const Context& context, const MapRow& row, uint32_t value) {
    if (value == 0) return 0;
    const int result = context.bus.Write(1, row.at.address[0]);
    context.device.SetupTapSensor();
    return result;
}

}  // namespace zyn::registermaps::familya
