// The features a served IP engine offers through its register space: every
// feature of the virtual camera's tree, in tree order, then the daemon's own
// features (PayloadSize, WidthMax, HeightMax).
//
// Each feature of a numeric kind owns an 8-byte big-endian feature slot at
// kFeatureBase + 8 * i: integers as signed 64-bit values, floats as IEEE-754
// doubles, booleans as 0 or 1, enumerations as the entry's value, commands
// execute when a non-zero value is written (and read 0). String features own
// a 64-byte string slot at kStringBase + 64 * k, zero-padded.
//
// Features are looked up by name at every access, so a feature the camera
// has dropped since start-up answers GEV_STATUS_INVALID_ADDRESS.
#pragma once

#include <zynsdk/PvGenICam.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "GevProtocol.h"

namespace zyn::gevd {

struct ServedFeature {
    std::string name;
    PvGenType type = PvGenTypeUndefined;
    uint32_t address = 0;  // its slot
    uint32_t length = 0;   // kFeatureSlotSize or kStringSlotSize
    const PvGenParameterArray* tree = nullptr;
};

// The GigE Vision status for an SDK result.
Status StatusOf(const PvResult& result);

class FeatureMap {
  public:
    // Assigns slots to the features of the trees, in order. Features of a kind
    // without a register form, and those beyond the slot counts, are left out.
    explicit FeatureMap(const std::vector<const PvGenParameterArray*>& trees);

    const std::vector<ServedFeature>& Features() const { return features_; }
    // The feature whose slot holds the address; null when none.
    const ServedFeature* At(uint32_t address) const;
    const ServedFeature* Find(const std::string& name) const;
    // The feature's parameter now; null when the camera has dropped it.
    PvGenParameter* Parameter(const ServedFeature& feature) const;

    Status Read(const ServedFeature& feature, uint64_t& value) const;
    Status Write(const ServedFeature& feature, uint64_t value) const;
    Status ReadText(const ServedFeature& feature, std::string& value) const;
    Status WriteText(const ServedFeature& feature, const std::string& value) const;

  private:
    std::vector<ServedFeature> features_;
    std::vector<int> numericSlots_;  // slot index -> features_ index
    std::vector<int> stringSlots_;
    std::map<std::string, size_t> byName_;
};

}  // namespace zyn::gevd
