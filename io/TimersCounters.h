// The IP engine's timers and event counters (slots 41, 42, 46, 47).
#pragma once

#include <zynsdk/PvSDK.h>

#include <cstdint>

#include "FeatureValues.h"
#include "ZYN_Types.h"

namespace zyn::io {

class TimersCounters {
  public:
    // Selectors and entries by name on `device`'s feature tree, the other
    // features through `features`.
    TimersCounters(PvDevice& device, zyn::FeatureValues& features)
        : m_Device(device), m_Features(features) {}

    int32_t SetCounter(int32_t index, CounterConfig* config);
    int32_t GetCounter(int32_t index, CounterConfig* config);
    int32_t SetTimer(int32_t index, TimerConfig* config);
    int32_t GetTimer(int32_t index, TimerConfig* config);

  private:
    PvDevice& m_Device;
    zyn::FeatureValues& m_Features;
};

}  // namespace zyn::io
