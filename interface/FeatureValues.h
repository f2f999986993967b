// Set and read an IP engine GenICam feature by name as a 32-bit value,
// converted by the feature's type: the feature access every area that
// programs the IP engine goes through.
#pragma once

#include <zynsdk/PvSDK.h>

#include <cstdint>

#include "DeviceLog.h"

namespace zyn {

class FeatureValues {
  public:
    // Features of `device`; stream features of `stream`.
    FeatureValues(PvDevice& device, PvStream& stream, const DeviceLog& log)
        : m_Device(device), m_Stream(stream), m_Log(log) {}

    // The write's result code; 16385 when the device has no such feature.
    int SetFeatureValue(const char* name, uint32_t value);
    // 0, or 16385 when the feature is absent (18 for a null value); a read
    // that fails gives its SDK code. Either failure, and a feature of a type
    // that is no number, leaves *value alone.
    int GetFeatureValue(const char* name, uint32_t* value);
    int GetStreamFeatureValue(const char* name, uint32_t* value);

  private:
    PvDevice& m_Device;
    PvStream& m_Stream;
    const DeviceLog& m_Log;
};

}  // namespace zyn
