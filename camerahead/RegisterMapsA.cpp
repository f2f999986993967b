// Family A dispatch: the register map of the camera's model (tables in
// RegisterMapATables.cpp), the generic handling of a map row, and the
// routines of the rows with logic of their own.
//
// The map's own result (0, 18 for a refused value, or the failed register
// access's code) stays inside: a family A set and get yield 0 to the slot.
#include "PixelFormatNames.h"
#include "RegisterAccess.h"
#include "RegisterMapA.h"

namespace zyn::registermaps::familya {

namespace {

constexpr int kRefused = ZYN_INVALID_ARGUMENT;

// Register 0x301A of the 601 head brackets a change of the mode pair.
constexpr uint32_t kModeChangeGate = kHeadChangeGate;
constexpr uint32_t kModeChangeOpen = kHeadChangeOpen;
constexpr uint32_t kModeChangeClose = kHeadChangeClose;

// Pauses the head needs after a trigger (51) and a trigger-mode (74) write.
constexpr uint32_t kTriggerPauseMs = 400;
constexpr uint32_t kTriggerModePauseMs = 200;

// 0xFF01 of the tap-based heads: 4 while the head sends 10 bits.
constexpr uint32_t kTenBitOutput = 4;

const MapRow* FindRow(const FamilyAMap& map, uint32_t id) {
    for (const MapRow& row : map.rows)
        if (row.id == id && (row.maps & map.bit) != 0) return &row;
    return nullptr;
}

// Low half to the first register, then the high half to the second.
int WriteSplit(CZYNGEV& device, uint32_t value, uint32_t low, uint32_t high) {
    return zyn::registermaps::WriteSplit(device, value, 65536u, low, high);
}

// Both halves are read; the value is written only when both reads succeeded.
int ReadCombined(CZYNGEV& device, uint32_t low, uint32_t high, uint32_t* value) {
    uint32_t lowHalf = 0;
    uint32_t highHalf = 0;
    const int lowResult = device.ReadRegister(low, &lowHalf);
    const int highResult = device.ReadRegister(high, &highHalf);
    const int result = FirstFailure(lowResult, highResult);
    if (result == 0) *value = lowHalf + highHalf * 65536u;
    return result;
}

// Index of the selected tap's register, or none when the tap select names
// no tap of the map.
std::optional<int> SelectedTap(const MapContext& context) {
    static constexpr int kTapSelects[4] = {1, 2, 4, 8};
    const int taps = context.map.layout != nullptr ? context.map.layout->tapCount : 0;
    for (int index = 0; index < taps; ++index)
        if (context.device.m_iTapSelect == kTapSelects[index]) return index;
    return std::nullopt;
}

uint32_t ModeMaskOf(const MapContext& context) {
    return context.map.layout != nullptr ? context.map.layout->modeMask : 0xFu;
}

// Runs the body with acquisition stopped when it runs, and starts it again.
template <typename Body>
int WithAcquisitionStopped(CZYNGEV& device, Body body) {
    CZYNSPECDEVICE* const host = &device;
    const bool running = device.m_bAcquisition.load() != 0;
    if (running) host->StopCapture();
    const int result = body();
    if (running) host->StartCapture();
    return result;
}

int SetRow(const MapContext& context, const MapRow& row, uint32_t value) {
    if (row.setBy != nullptr) return row.setBy(context, row, value);
    if (row.set == nullptr) return 0;
    CZYNGEV& device = context.device;
    const Registers& at = row.at;

    std::optional<int> tap;
    if (at.access == Access::PerTap) {
        tap = SelectedTap(context);
        if (!tap) return 0;
    }
    const std::optional<uint32_t> written = row.set(context, value);
    if (!written) return kRefused;

    switch (at.access) {
        case Access::None:
        case Access::Routine:
            return 0;
        case Access::Single:
            return device.WriteRegister(*written, at.address[0]);
        case Access::Pair:
            return WriteSplit(device, *written, at.address[0], at.address[1]);
        case Access::PerTap:
            return device.WriteRegister(*written, at.address[*tap]);
        case Access::SharedBits: {
            // The whole register, from both remembered bits.
            device.*at.shadow = static_cast<int>(*written);
            const uint32_t whole =
                (static_cast<uint32_t>(device.*at.shadow) << at.bit) +
                (static_cast<uint32_t>(device.*at.partnerShadow) << at.partnerBit);
            return device.WriteRegister(whole, at.address[0]);
        }
        case Access::KeepBits: {
            uint32_t held = 0;
            const int read = device.ReadRegister(at.address[0], &held);
            // Without the head's bits nothing is written back, so no bit the
            // head holds is lost.
            if (read != 0) return read;
            return device.WriteRegister((held & at.keepMask) | (*written << at.bit), at.address[0]);
        }
    }
    return 0;
}

int GetRow(const MapContext& context, const MapRow& row, uint32_t* value) {
    if (row.getBy != nullptr) return row.getBy(context, row, value);
    if (row.get == nullptr) return 0;
    CZYNGEV& device = context.device;
    const Registers& at = row.at;

    uint32_t read = 0;
    int result = 0;
    switch (at.access) {
        case Access::None:
            *value = row.get(context, 0);
            return 0;
        case Access::Routine:
            return 0;
        case Access::Single:
            result = device.ReadRegister(at.address[0], &read);
            break;
        case Access::Pair:
            result = ReadCombined(device, at.address[0], at.address[1], &read);
            break;
        case Access::PerTap: {
            const std::optional<int> tap = SelectedTap(context);
            if (!tap) {
                *value = row.noTapValue;
                return 0;
            }
            result = device.ReadRegister(at.address[*tap], &read);
            break;
        }
        case Access::SharedBits:
            result = device.ReadRegister(at.address[0], &read);
            read = (read >> at.bit) & 1u;
            if (result == 0) device.*at.shadow = static_cast<int>(read);
            break;
        case Access::KeepBits:
            result = device.ReadRegister(at.address[0], &read);
            read = (read >> at.bit) & 1u;
            break;
    }
    // A failed read leaves the value as it was.
    if (result != 0) return result;
    *value = row.get(context, read);
    return 0;
}

}  // namespace

// ---- set transforms that look at the model or the device ----

std::optional<uint32_t> ModelReciprocal(const MapContext& context, uint32_t v) {
    return context.k326 / std::max(v, 1u);
}

std::optional<uint32_t> ModeMask(const MapContext& context, uint32_t v) {
    return v & ModeMaskOf(context);
}

// Rounded down to even, at most the camera's width, at least 2.
std::optional<uint32_t> TapWidth(const MapContext& context, uint32_t v) {
    int64_t width = v & ~1u;
    width = std::min<int64_t>(width, context.device.m_iMaxWidth);
    return static_cast<uint32_t>(std::max<int64_t>(width, 2));
}

// At most the camera's height, at least 1.
std::optional<uint32_t> TapHeight(const MapContext& context, uint32_t v) {
    const int64_t height = std::min<int64_t>(v, context.device.m_iMaxHeight);
    return static_cast<uint32_t>(std::max<int64_t>(height, 1));
}

uint32_t ReadModelReciprocal(const MapContext& context, uint32_t r) {
    return context.k326 / std::max(r, 1u);
}

// ---- routines ----

// 50: 0 selects mode 4; 1 to 3 select source value − 1 in mode 1.
int SetModePair50(const MapContext& context, const MapRow& row, uint32_t value) {
    CZYNGEV& device = context.device;
    const uint32_t source = row.at.address[0];
    const uint32_t mode = row.at.address[1];
    if (value == 0) return device.WriteRegister(4, mode);
    if (value > 3) return kRefused;
    const int sourceResult = device.WriteRegister(value - 1, source);
    return FirstFailure(sourceResult, device.WriteRegister(1, mode));
}

// 51: 1 to 3 select source value − 1 in mode 2.
int SetModePair51(const MapContext& context, const MapRow& row, uint32_t value) {
    CZYNGEV& device = context.device;
    if (value < 1 || value > 3) return kRefused;
    const int sourceResult = device.WriteRegister(value - 1, row.at.address[0]);
    const int modeResult = device.WriteRegister(2, row.at.address[1]);
    zyn::platform::Sleep(kTriggerPauseMs);
    return FirstFailure(sourceResult, modeResult);
}

// 74: a non-zero value writes 1; the pause follows whatever the value.
int SetTrigger74(const MapContext& context, const MapRow& row, uint32_t value) {
    int result = 0;
    if (value != 0) result = context.device.WriteRegister(1, row.at.address[0]);
    zyn::platform::Sleep(kTriggerModePauseMs);
    return result;
}

int WriteThenLogFF4A(const MapContext& context, const MapRow& row, uint32_t value) {
    const std::optional<uint32_t> written = row.set(context, value);
    if (!written) return kRefused;
    const int result = context.device.WriteRegister(*written, row.at.address[0]);
    // Only a write that went out is reported as done.
    if (result == 0) context.device.Log("\nWrote ff4a OK\n");
    return result;
}

// 39 on maps A2 to A5: the register is cleared, then set to the masked value.
int SetTapMode(const MapContext& context, const MapRow& row, uint32_t value) {
    CZYNGEV& device = context.device;
    const uint32_t masked = value & ModeMaskOf(context);
    const int cleared = device.WriteRegister(0, row.at.address[0]);
    const int written = device.WriteRegister(masked, row.at.address[0]);
    device.m_iTapMode = static_cast<int>(masked);
    return FirstFailure(cleared, written);
}

int GetTapMode(const MapContext& context, const MapRow& row, uint32_t* value) {
    uint32_t read = 0;
    const int result = context.device.ReadRegister(row.at.address[0], &read);
    if (result != 0) return result;
    const uint32_t masked = read & ModeMaskOf(context);
    context.device.m_iTapMode = static_cast<int>(masked);
    *value = masked;
    return 0;
}

// 40 on maps A2 to A5. A select equal to the mask names no tap; maps A2 to
// A4 send it as 0.
int SetTapSelect(const MapContext& context, const MapRow& row, uint32_t value) {
    CZYNGEV& device = context.device;
    const uint32_t mask = ModeMaskOf(context);
    const uint32_t masked = value & mask;
    const SharedLayoutDetails* layout = context.map.layout;
    const bool asZero = layout != nullptr && layout->fullTapSelectAsZero && masked == mask;
    const int result = device.WriteRegister(asZero ? 0 : masked, row.at.address[0]);
    if (layout != nullptr && layout->tapSelectPauseMs != 0)
        zyn::platform::Sleep(layout->tapSelectPauseMs);
    device.m_iTapSelect = static_cast<int>(masked);
    return result;
}

int GetTapSelect(const MapContext& context, const MapRow& row, uint32_t* value) {
    uint32_t read = 0;
    const int result = context.device.ReadRegister(row.at.address[0], &read);
    if (result != 0) return result;
    const uint32_t masked = read & ModeMaskOf(context);
    context.device.m_iTapSelect = static_cast<int>(masked);
    *value = masked;
    return 0;
}

int KeepTapMode(const MapContext& context, const MapRow&, uint32_t value) {
    context.device.m_iTapMode = static_cast<int>(value & 0xFu);
    return 0;
}

int GiveTapMode(const MapContext& context, const MapRow&, uint32_t* value) {
    *value = static_cast<uint32_t>(context.device.m_iTapMode);
    return 0;
}

int KeepTapSelect(const MapContext& context, const MapRow&, uint32_t value) {
    context.device.m_iTapSelect = static_cast<int>(value & 0xFu);
    context.device.m_iTapMode = context.device.m_iTapSelect;
    return 0;
}

int GiveTapSelect(const MapContext& context, const MapRow&, uint32_t* value) {
    *value = static_cast<uint32_t>(context.device.m_iTapSelect);
    return 0;
}

// 38 on map A7, the head's output depth: 0 to 2 are 8-bit outputs, 3 (heads
// of 512 and 513 only) the 10-bit output, which the head holds as 4. When
// the depth changes, the pixel format follows it before the head is told.
int SetOutputDepth(const MapContext& context, const MapRow& row, uint32_t value) {
    CZYNGEV& device = context.device;
    const uint32_t depthRegister = row.at.address[0];
    const bool tenBitHead = device.m_iCameraType == 512 || device.m_iCameraType == 513;
    uint32_t held = 0;
    if (value <= 2) {
        if (device.ReadRegister(depthRegister, &held) == 0 && held == kTenBitOutput) {
            device.m_iBitMode = zyn::camerahead::kBitMode8;
            device.SetColorMode();
        }
        return device.WriteRegister(value, depthRegister);
    }
    if (value == 3 && tenBitHead) {
        if (device.ReadRegister(depthRegister, &held) == 0 && held < 3) {
            device.m_iBitMode = zyn::camerahead::kBitMode10;
            device.SetColorMode();
        }
        return device.WriteRegister(kTenBitOutput, depthRegister);
    }
    return kRefused;
}

// 50 on map A7: the mode pair, then the tap set-up, with acquisition stopped.
int SetModePair50ThenTapSetupStopped(const MapContext& context, const MapRow& row, uint32_t value) {
    if (value > 3) return kRefused;
    return WithAcquisitionStopped(context.device, [&] {
        const int result = SetModePair50(context, row, value);
        context.device.SetupTapSensor();
        return result;
    });
}

// 74 on map A7: with acquisition stopped, a non-zero value writes 1 and the
// taps are set up again.
int SetTrigger74ThenTapSetupStopped(const MapContext& context, const MapRow& row, uint32_t value) {
    return WithAcquisitionStopped(context.device,
                                  [&] { return SetTrigger74ThenTapSetup(context, row, value); });
}

// 50 on map A8: the mode pair between the opening and closing writes of 0x301A.
int SetModePair50In301ABracket(const MapContext& context, const MapRow& row, uint32_t value) {
    if (value > 3) return kRefused;
    CZYNGEV& device = context.device;
    const int opened = device.WriteRegister(kModeChangeOpen, kModeChangeGate);
    const int result = SetModePair50(context, row, value);
    const int closed = device.WriteRegister(kModeChangeClose, kModeChangeGate);
    return FirstFailure(FirstFailure(opened, result), closed);
}

// 74 on map A8 (and inside the A7 bracket): a non-zero value writes 1 and
// runs the tap set-up.
int SetTrigger74ThenTapSetup(const MapContext& context, const MapRow& row, uint32_t value) {
    if (value == 0) return 0;
    const int result = context.device.WriteRegister(1, row.at.address[0]);
    context.device.SetupTapSensor();
    return result;
}

// ---- entry points ----

int SetFamilyAParameter(CZYNGEV& device, uint32_t id, uint32_t value) {
    const FamilyAModel* const model = FindFamilyAModel(device.m_iCameraType);
    if (model == nullptr) return 0;
    const MapRow* const row = FindRow(*model->map, id);
    if (row == nullptr) return 0;
    return SetRow(MapContext{device, *model->map, model->k326}, *row, value);
}

int GetFamilyAParameter(CZYNGEV& device, uint32_t id, uint32_t* value) {
    if (value == nullptr) return ZYN_INVALID_ARGUMENT;
    const FamilyAModel* const model = FindFamilyAModel(device.m_iCameraType);
    if (model == nullptr) return 0;
    const MapRow* const row = FindRow(*model->map, id);
    if (row == nullptr) return 0;
    return GetRow(MapContext{device, *model->map, model->k326}, *row, value);
}

}  // namespace zyn::registermaps::familya

int CZYNGEV::FamilyASet(uint32_t id, uint32_t value) {
    zyn::registermaps::familya::SetFamilyAParameter(*this, id, value);
    return 0;
}

int CZYNGEV::FamilyAGet(uint32_t id, uint32_t* value) {
    zyn::registermaps::familya::GetFamilyAParameter(*this, id, value);
    return 0;
}
