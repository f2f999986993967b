// Small helpers for the feature look-ups of the lifecycle and streaming code:
// each looks the feature up by name, narrows it to its kind and does one
// thing. A feature the camera lacks (or of another kind) is skipped: the
// readers leave the value alone and return false, the writers do nothing.
#pragma once

#include <zynsdk/PvSDK.h>

#include <cstdint>

namespace zyn::features {

inline bool ReadInteger(PvGenParameterArray* tree, const char* name, int64_t& value) {
    PvGenInteger* feature = tree != nullptr ? tree->GetInteger(name) : nullptr;
    int64_t read = 0;
    if (feature == nullptr || !feature->GetValue(read).IsOK()) return false;
    value = read;
    return true;
}

inline bool ReadFloat(PvGenParameterArray* tree, const char* name, double& value) {
    PvGenFloat* feature = tree != nullptr ? tree->GetFloat(name) : nullptr;
    double read = 0.0;
    if (feature == nullptr || !feature->GetValue(read).IsOK()) return false;
    value = read;
    return true;
}

// The integer value of an enumeration feature.
inline bool ReadEnumValue(PvGenParameterArray* tree, const char* name, int64_t& value) {
    PvGenEnum* feature = tree != nullptr ? tree->GetEnum(name) : nullptr;
    int64_t read = 0;
    if (feature == nullptr || !feature->GetValue(read).IsOK()) return false;
    value = read;
    return true;
}

inline PvResult SetEnum(PvGenParameterArray* tree, const char* name, const char* entry) {
    PvGenEnum* feature = tree != nullptr ? tree->GetEnum(name) : nullptr;
    if (feature == nullptr) return PvResult(PvResult::NOT_FOUND);
    return feature->SetValue(entry);
}

inline PvResult SetBoolean(PvGenParameterArray* tree, const char* name, bool value) {
    PvGenBoolean* feature = tree != nullptr ? tree->GetBoolean(name) : nullptr;
    if (feature == nullptr) return PvResult(PvResult::NOT_FOUND);
    return feature->SetValue(value);
}

inline PvResult Execute(PvGenParameterArray* tree, const char* name) {
    PvGenCommand* feature = tree != nullptr ? tree->GetCommand(name) : nullptr;
    if (feature == nullptr) return PvResult(PvResult::NOT_FOUND);
    return feature->Execute();
}

}  // namespace zyn::features
