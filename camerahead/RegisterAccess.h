// Small pieces shared by the register maps of both families.
#pragma once

#include <cstdint>

#include "CZYNGEV.h"

namespace zyn::registermaps {

// The result of two accesses in a row: the first failure, else 0.
constexpr int FirstFailure(int first, int second) { return first != 0 ? first : second; }

// Register 0x301A of the 601 head brackets a change of its mode or window:
// written with the open value before the change and the close value after.
inline constexpr uint32_t kHeadChangeGate = 0x301A;
inline constexpr uint32_t kHeadChangeOpen = 0x90DC;
inline constexpr uint32_t kHeadChangeClose = 0x10DC;

// A value split over two registers, the low part (value % base) first, then
// the high part (value / base). Returns the first failed write's code.
inline int WriteSplit(CZYNGEV& device, uint32_t value, uint32_t base, uint32_t low, uint32_t high) {
    const int lowResult = device.WriteRegister(value % base, low);
    const int highResult = device.WriteRegister(value / base, high);
    return FirstFailure(lowResult, highResult);
}

}  // namespace zyn::registermaps
