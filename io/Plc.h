// PLC signal routing of the IP engine: the input selectors, the outputs'
// logic expressions and the software control bits (slots 37 to 40, 44, 45).
#pragma once

#include <atomic>
#include <cstdint>

#include "FeatureValues.h"

namespace zyn::io {

class Plc {
  public:
    // Every PLC feature goes through `features`; the control-bit slots are
    // refused while `deviceLost` is 1.
    Plc(zyn::FeatureValues& features, const std::atomic<int>& deviceLost)
        : m_Features(features), m_bDeviceLost(deviceLost) {}

    int32_t SetPlcInputs(uint8_t* values);
    int32_t GetPlcInputs(uint8_t* values);
    int32_t SetPlcOutputs(const char* table);
    int32_t GetPlcOutputs(char* table);
    int32_t SetPlcCtrl(int32_t index, int32_t value);
    int32_t GetPlcCtrl(int32_t* mask, int32_t* reserved);

  private:
    zyn::FeatureValues& m_Features;
    const std::atomic<int>& m_bDeviceLost;  // the link supervision's flag
};

}  // namespace zyn::io
