// The IP engine's timers ("TimerSelector" = "Timer1".."Timer4") and event
// counters ("CounterSelector" = the counter's entry value). Each call selects
// the unit first, then writes or reads its features in a fixed order.
//
// Integer and by-value enumeration features go through SetFeatureValue /
// GetFeatureValue; the timer selector and the timer trigger source and
// activation are written by entry name on the device's feature tree. A
// feature the device lacks is skipped, a refused write is not reported, and
// a read whose feature is absent or unreadable gives 0 - except the selector:
// the writes and reads after it act on whichever unit it names, so a selector
// the device lacks (16385) or refuses (18, say counter 9 of four) fails the
// call before anything else is written or read.
#include "TimersCounters.h"

#include <cstdint>

namespace zyn::io {

namespace {
constexpr uint32_t kTimerCount = 4;
constexpr const char* kTimerSelectorEntries[kTimerCount] = {"Timer1", "Timer2", "Timer3", "Timer4"};

// TimerTriggerSource: host code 1 selects "Continuous", every other code "PLC_Q".
constexpr int32_t kTriggerSourceContinuousCode = 1;
constexpr const char* kTriggerSourceContinuous = "Continuous";
constexpr const char* kTriggerSourcePlc = "PLC_Q";

// TimerTriggerActivation by host code; codes above the table (as unsigned)
// select kTriggerActivationOther.
constexpr const char* kTriggerActivationEntries[] = {
    "RisingEdge",  // 0
    "LevelHigh",   // 1
    "RisingEdge",  // 2, the same entry as 0
    "AnyEdge",     // 3
    "LevelLow",    // 4
};
constexpr const char* kTriggerActivationOther = "AnyEdge";

const char* TriggerSourceEntry(int32_t code) {
    return code == kTriggerSourceContinuousCode ? kTriggerSourceContinuous : kTriggerSourcePlc;
}

const char* TriggerActivationEntry(int32_t code) {
    const uint32_t index = static_cast<uint32_t>(code);
    constexpr uint32_t kCount =
        sizeof(kTriggerActivationEntries) / sizeof(kTriggerActivationEntries[0]);
    return index < kCount ? kTriggerActivationEntries[index] : kTriggerActivationOther;
}

uint32_t LowByte(int32_t index) { return static_cast<uint32_t>(index) & 0xFF; }

// Reads a feature as GetFeatureValue converts it; 0 when absent or unreadable.
uint32_t ReadOrZero(zyn::FeatureValues& features, const char* name) {
    uint32_t value = 0;
    features.GetFeatureValue(name, &value);
    return value;
}

// Writes an enumeration feature by entry name; a feature the device lacks (or
// that is no enumeration) is skipped.
void SetEnumByName(PvDevice& device, const char* feature, const char* entry) {
    PvGenEnum* node = device.GetGenParameters()->GetEnum(feature);
    if (node != nullptr) node->SetValue(entry);
}

// The outcome of a selector write as the slot reports it: 0 when selected.
int32_t SelectorResult(int featureResult) {
    if (featureResult == 0) return ZYN_OK;
    return featureResult == ZYN_NO_FEATURE ? ZYN_NO_FEATURE : ZYN_INVALID_ARGUMENT;
}

int32_t SelectTimer(PvDevice& device, uint32_t timer) {
    PvGenEnum* node = device.GetGenParameters()->GetEnum("TimerSelector");
    if (node == nullptr) return ZYN_NO_FEATURE;
    return node->SetValue(kTimerSelectorEntries[timer]).IsOK() ? ZYN_OK : ZYN_INVALID_ARGUMENT;
}

int32_t SelectCounter(zyn::FeatureValues& features, int32_t index) {
    return SelectorResult(features.SetFeatureValue("CounterSelector", LowByte(index)));
}
}  // namespace

int32_t TimersCounters::SetCounter(int32_t index, CounterConfig* config) {
    if (config == nullptr) return ZYN_INVALID_ARGUMENT;
    if (const int32_t selected = SelectCounter(m_Features, index); selected != ZYN_OK)
        return selected;
    m_Features.SetFeatureValue("CounterEventSource", config->EventSource);
    m_Features.SetFeatureValue("CounterDecrementEventSource", config->DecrementEventSource);
    m_Features.SetFeatureValue("CounterResetActivation", config->ResetActivation);
    m_Features.SetFeatureValue("CounterResetSource", config->ResetSource);
    m_Features.SetFeatureValue("CounterDuration", config->Duration);
    return ZYN_OK;
}

int32_t TimersCounters::GetCounter(int32_t index, CounterConfig* config) {
    if (config == nullptr) return ZYN_INVALID_ARGUMENT;
    if (const int32_t selected = SelectCounter(m_Features, index); selected != ZYN_OK)
        return selected;
    config->EventSource = static_cast<uint8_t>(ReadOrZero(m_Features, "CounterEventSource") & 0xFF);
    config->DecrementEventSource =
        static_cast<uint8_t>(ReadOrZero(m_Features, "CounterDecrementEventSource") & 0xFF);
    config->ResetActivation =
        static_cast<uint8_t>(ReadOrZero(m_Features, "CounterResetActivation") & 0xFF);
    config->ResetSource = static_cast<uint8_t>(ReadOrZero(m_Features, "CounterResetSource") & 0xFF);
    config->Duration = ReadOrZero(m_Features, "CounterDuration");
    return ZYN_OK;
}

int32_t TimersCounters::SetTimer(int32_t index, TimerConfig* config) {
    const uint32_t timer = LowByte(index);
    if (timer >= kTimerCount || config == nullptr) return ZYN_INVALID_ARGUMENT;
    if (const int32_t selected = SelectTimer(m_Device, timer); selected != ZYN_OK) return selected;
    m_Features.SetFeatureValue("TimerDurationRaw", config->DurationRaw);
    m_Features.SetFeatureValue("TimerDelayRaw", config->DelayRaw);
    m_Features.SetFeatureValue("TimerGranularityFactor", config->GranularityFactor);
    SetEnumByName(m_Device, "TimerTriggerSource", TriggerSourceEntry(config->TriggerSource));
    SetEnumByName(m_Device, "TimerTriggerActivation",
                  TriggerActivationEntry(config->TriggerActivation));
    return ZYN_OK;
}

int32_t TimersCounters::GetTimer(int32_t index, TimerConfig* config) {
    const uint32_t timer = LowByte(index);
    if (timer >= kTimerCount || config == nullptr) return ZYN_INVALID_ARGUMENT;
    if (const int32_t selected = SelectTimer(m_Device, timer); selected != ZYN_OK) return selected;
    config->DurationRaw = ReadOrZero(m_Features, "TimerDurationRaw");
    config->DelayRaw = ReadOrZero(m_Features, "TimerDelayRaw");
    config->GranularityFactor = ReadOrZero(m_Features, "TimerGranularityFactor");
    config->TriggerActivation =
        static_cast<int32_t>(ReadOrZero(m_Features, "TimerTriggerActivation"));
    config->TriggerSource = static_cast<int32_t>(ReadOrZero(m_Features, "TimerTriggerSource"));
    return ZYN_OK;
}

}  // namespace zyn::io
