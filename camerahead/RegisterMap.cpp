// The generic handling of a map row, for the maps of both families.
#include "RegisterMap.h"

namespace zyn::registermaps {

namespace {

// Index of the selected tap's register, or none when the tap select names
// no tap of the map.
std::optional<int> SelectedTap(const Context& context) {
    // The tap select is one-hot, so select 4 gives index 2, but only on a map with at least three
    // taps; with tapCount 2 it counts as no tap.
    static constexpr int kTapSelects[4] = {1, 2, 4, 8};
    for (int index = 0; index < context.map.tapCount && index < 4; ++index)
        if (context.state.m_iTapSelect == kTapSelects[index]) return index;
    return std::nullopt;
}

uint32_t Compose(const RegisterMapState& state, const SharedRegister& shared) {
    // Parts are added, not ORed, so a shadow wider than its field carries into the bits above it.
    uint32_t whole = shared.base;
    for (const SharedRegister::Part& part : shared.parts)
        if (part.shadow != nullptr)
            whole += static_cast<uint32_t>(state.*part.shadow) << part.shift;
    return whole;
}

// Both parts are written, the low part (value % base) first; the result is
// the first failed write's.
int WriteSplit(RegisterBus& bus, uint32_t value, uint32_t base, uint32_t low, uint32_t high) {
    // The high part is written even when the low write failed. With base 65536, the value 70000
    // goes out as 4464 low and 1 high.
    const int lowResult = bus.Write(value % base, low);
    const int highResult = bus.Write(value / base, high);
    return FirstFailure(lowResult, highResult);
}

}  // namespace

uint32_t AddressOf(const Context& context, const Registers& at) {
    if (at.bank != Bank::None) return BankRegister(context.state.m_iTapSelect, at.bank);
    return at.address[0];
}

const MapRow* FindRow(const RegisterMap& map, uint32_t id) {
    // In a shared table an id may have several rows for different maps, so the id alone does not
    // decide; the map's bit must match too.
    for (const MapRow& row : map.rows)
        if (row.id == id && (row.maps & map.bit) != 0) return &row;
    return nullptr;
}

int WriteField(RegisterBus& bus, uint32_t address, uint32_t keep, int shift, uint32_t field,
               uint32_t* written) {
    uint32_t held = 0;
    const int read = bus.Read(address, &held);
    if (read != 0) return read;
    // The field is not masked here: bits that overlap keep are ORed into what the head held. For
    // bit 3, held 0x10 and field 1 give 0x18.
    const uint32_t whole = (held & keep) | (field << shift);
    if (written != nullptr) *written = whole;
    return bus.Write(whole, address);
}

int SetRow(const Context& context, const MapRow& row, uint32_t value) {
    // A routine replaces everything below, including the tap check and the shadow update, so it
    // must do for itself whatever of these it needs.
    if (row.setBy != nullptr) return row.setBy(context, row, value);
    if (row.set == nullptr) return 0;
    const Registers& at = row.at;

    // A per-tap row without a selected tap does nothing.
    std::optional<int> tap;
    // Checked before the transform, so without a tap even a value the row would refuse gives 0,
    // and the shadow stays as it was.
    if (at.access == Access::PerTap) {
        tap = SelectedTap(context);
        if (!tap) return 0;
    }
    const std::optional<uint32_t> written = row.set(context, value);
    if (!written) return kRefused;

    RegisterBus& bus = context.bus;
    // Must come before the switch, because Compose builds a shared register from the shadows, this
    // one included. The shadow keeps the new value even if the write then fails.
    if (row.shadow != nullptr) context.state.*row.shadow = static_cast<int>(*written);
    const uint32_t address = AddressOf(context, at);
    switch (at.access) {
        case Access::None:
            return 0;
        case Access::Single:
            return bus.Write(*written, address);
        case Access::Split:
            return WriteSplit(bus, *written, at.base, at.address[0], at.address[1]);
        case Access::PerTap:
            return bus.Write(*written, at.address[*tap]);
        case Access::Shared:
            return bus.Write(Compose(context.state, *at.shared), address);
        case Access::Field:
            return WriteField(bus, address, at.keep, at.shift, *written);
    }
    return 0;
}

int GetRow(const Context& context, const MapRow& row, uint32_t* value) {
    if (row.getBy != nullptr) return row.getBy(context, row, value);
    if (row.get == nullptr) return 0;

    RegisterBus& bus = context.bus;
    const Registers& at = row.at;
    uint32_t read = 0;
    int result = 0;
    switch (at.access) {
        case Access::None:
            *value = row.get(context, 0);
            return 0;
        case Access::Single:
        case Access::Shared:
        case Access::Field:
            result = bus.Read(row.readFrom != 0 ? row.readFrom : AddressOf(context, at), &read);
            break;
        case Access::Split: {
            // Both parts are read; the value is given only when both reads succeeded.
            uint32_t low = 0;
            uint32_t high = 0;
            const int lowResult = bus.Read(at.address[0], &low);
            const int highResult = bus.Read(at.address[1], &high);
            result = FirstFailure(lowResult, highResult);
            // Undoes the split of a set: high 1 and low 4464 with base 65536 give 70000 again.
            read = high * at.base + low;
            break;
        }
        case Access::PerTap: {
            const std::optional<int> tap = SelectedTap(context);
            if (!tap) {
                *value = row.noTapValue;
                return 0;
            }
            result = bus.Read(at.address[*tap], &read);
            break;
        }
    }
    // A failed read leaves the value as it was, unless the row names one.
    if (result != 0) {
        // The caller still gets the failure code along with this substitute value.
        if (row.onFailedRead) *value = *row.onFailedRead;
        return result;
    }
    *value = row.get(context, read);
    // Reached only after a successful register read; the shadow takes the value after the get
    // transform, not the raw register.
    if (row.getKeepsShadow && row.shadow != nullptr)
        context.state.*row.shadow = static_cast<int>(*value);
    return 0;
}

}  // namespace zyn::registermaps
