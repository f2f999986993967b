/*
 * Gives each feature a fixed register slot at construction and turns accesses to those slots into
 * calls on the camera's parameters. At or Find yields a ServedFeature, Parameter fetches the live
 * parameter behind it, and the read and write methods convert the value and pass the result
 * through StatusOf. The slot tables do not change after construction, so an address keeps its
 * meaning even when the camera drops a feature. Numbers travel as host-order 64-bit patterns; byte
 * order is not handled here. The trees are held by pointer and have to outlive the map.
 */
#include "FeatureMap.h"

#include <bit>
#include <cmath>

#include "RegisterMap.h"

namespace zyn::gevd {

Status StatusOf(const PvResult& result) {
    switch (result.GetCode()) {
        case PvResult::OK:
            return Status::Success;
        case PvResult::OUT_OF_RANGE:
        case PvResult::INVALID_PARAMETER:
            return Status::InvalidParameter;
        case PvResult::WRITE_PROTECTED:
            return Status::WriteProtect;
        case PvResult::ACCESS_DENIED:
            return Status::AccessDenied;
        case PvResult::NOT_FOUND:
            return Status::InvalidAddress;
        case PvResult::NOT_SUPPORTED:
            return Status::NotImplemented;
        // Codes without a closer counterpart end up as the general error.
        default:
            return Status::Error;
    }
}

FeatureMap::FeatureMap(const std::vector<const PvGenParameterArray*>& trees) {
    for (const PvGenParameterArray* tree : trees) {
        const uint32_t count = tree->GetCount();
        for (uint32_t i = 0; i < count; ++i) {
            PvGenParameter* parameter = tree->Get(i);
            if (parameter == nullptr) continue;
            ServedFeature feature;
            feature.name = parameter->GetName().str();
            parameter->GetType(feature.type);
            feature.tree = tree;
            // The first feature of a name wins, so a tree earlier in the list hides same-named
            // features of later ones. The test comes before a slot is taken, so a duplicate leaves
            // no gap.
            if (byName_.count(feature.name) != 0) continue;
            switch (feature.type) {
                case PvGenTypeInteger:
                case PvGenTypeFloat:
                case PvGenTypeBoolean:
                case PvGenTypeEnum:
                case PvGenTypeCommand:
                    // Goes on with the next feature instead of stopping, because a later string
                    // feature may still find a string slot.
                    if (numericSlots_.size() >= kFeatureSlots) continue;
                    feature.address = kFeatureBase + kFeatureSlotSize * static_cast<uint32_t>(
                                                                            numericSlots_.size());
                    feature.length = kFeatureSlotSize;
                    // This is the index the feature gets from the push_back at the end of the loop
                    // body, so nothing in between may skip that step.
                    numericSlots_.push_back(static_cast<int>(features_.size()));
                    break;
                case PvGenTypeString:
                    if (stringSlots_.size() >= kStringSlots) continue;
                    feature.address =
                        kStringBase + kStringSlotSize * static_cast<uint32_t>(stringSlots_.size());
                    feature.length = kStringSlotSize;
                    stringSlots_.push_back(static_cast<int>(features_.size()));
                    break;
                default:
                    continue;
            }
            // The name has to be used as the key before the feature is moved away.
            byName_[feature.name] = features_.size();
            features_.push_back(std::move(feature));
        }
    }
}

// An address anywhere inside a slot finds its feature: with 8-byte slots, kFeatureBase + 13 gives
// 13 / 8 = 1, the second numeric feature. Slots that were not assigned give null.
const ServedFeature* FeatureMap::At(uint32_t address) const {
    if (address >= kFeatureBase && address < kFeatureBase + kFeatureSlotSize * kFeatureSlots) {
        const size_t slot = (address - kFeatureBase) / kFeatureSlotSize;
        return slot < numericSlots_.size() ? &features_[numericSlots_[slot]] : nullptr;
    }
    if (address >= kStringBase && address < kStringBase + kStringSlotSize * kStringSlots) {
        const size_t slot = (address - kStringBase) / kStringSlotSize;
        return slot < stringSlots_.size() ? &features_[stringSlots_[slot]] : nullptr;
    }
    return nullptr;
}

const ServedFeature* FeatureMap::Find(const std::string& name) const {
    auto found = byName_.find(name);
    // The pointer leads into features_, which does not grow after construction, so it stays valid
    // as long as the map.
    return found == byName_.end() ? nullptr : &features_[found->second];
}

PvGenParameter* FeatureMap::Parameter(const ServedFeature& feature) const {
    PvGenParameter* parameter = feature.tree->Get(PvString(feature.name));
    PvGenType type = PvGenTypeUndefined;
    // The type check is what permits the static_casts in the read and write methods: a parameter
    // of another kind under the same name would be cast to the wrong class.
    if (parameter == nullptr || parameter->GetType(type).IsFailure() || type != feature.type) {
        return nullptr;  // dropped, or replaced by a feature of another kind
    }
    return parameter;
}

Status FeatureMap::Read(const ServedFeature& feature, uint64_t& value) const {
    // The early returns below leave the caller with 0, not with an old value.
    value = 0;
    PvGenParameter* parameter = Parameter(feature);
    if (parameter == nullptr) return Status::InvalidAddress;
    PvResult result;
    switch (feature.type) {
        case PvGenTypeInteger: {
            int64_t v = 0;
            result = static_cast<PvGenInteger*>(parameter)->GetValue(v);
            // Negative values keep their two's complement pattern: -1 becomes 0xFFFFFFFFFFFFFFFF,
            // and Write casts it back.
            value = static_cast<uint64_t>(v);
            break;
        }
        case PvGenTypeFloat: {
            double v = 0.0;
            result = static_cast<PvGenFloat*>(parameter)->GetValue(v);
            // The bits are copied, not the number converted: 1.0 becomes 0x3FF0000000000000.
            value = std::bit_cast<uint64_t>(v);
            break;
        }
        case PvGenTypeBoolean: {
            bool v = false;
            result = static_cast<PvGenBoolean*>(parameter)->GetValue(v);
            value = v ? 1 : 0;
            break;
        }
        case PvGenTypeEnum: {
            int64_t v = 0;
            result = static_cast<PvGenEnum*>(parameter)->GetValue(v);
            value = static_cast<uint64_t>(v);
            break;
        }
        case PvGenTypeCommand:
            break;  // a command is always done
        default:
            return Status::InvalidAddress;
    }
    return StatusOf(result);
}

Status FeatureMap::Write(const ServedFeature& feature, uint64_t value) const {
    PvGenParameter* parameter = Parameter(feature);
    if (parameter == nullptr) return Status::InvalidAddress;
    // Asked at each write, since a parameter's access can change while the device is served.
    if (!parameter->IsWritable()) return Status::WriteProtect;
    PvResult result;
    switch (feature.type) {
        case PvGenTypeInteger:
            result = static_cast<PvGenInteger*>(parameter)->SetValue(static_cast<int64_t>(value));
            break;
        case PvGenTypeFloat: {
            const double v = std::bit_cast<double>(value);
            // A client can write any 64-bit pattern, including those of NaN and the infinities,
            // which are refused here before they reach the parameter.
            if (!std::isfinite(v)) return Status::InvalidParameter;
            result = static_cast<PvGenFloat*>(parameter)->SetValue(v);
            break;
        }
        case PvGenTypeBoolean:
            // A value such as 2 is refused and not taken as true.
            if (value > 1) return Status::InvalidParameter;
            result = static_cast<PvGenBoolean*>(parameter)->SetValue(value == 1);
            break;
        case PvGenTypeEnum:
            result = static_cast<PvGenEnum*>(parameter)->SetValue(static_cast<int64_t>(value));
            break;
        case PvGenTypeCommand:
            // Writing 0 does not execute the command and leaves the result as constructed.
            if (value != 0) result = static_cast<PvGenCommand*>(parameter)->Execute();
            break;
        default:
            return Status::InvalidAddress;
    }
    return StatusOf(result);
}

Status FeatureMap::ReadText(const ServedFeature& feature, std::string& value) const {
    value.clear();
    PvGenParameter* parameter = Parameter(feature);
    if (parameter == nullptr || feature.type != PvGenTypeString) return Status::InvalidAddress;
    PvString text;
    const PvResult result = static_cast<PvGenString*>(parameter)->GetValue(text);
    value = text.str();
    // Longer text is cut to the slot's size; text that fills the slot has no room for a
    // terminating zero.
    if (value.size() > kStringSlotSize) value.resize(kStringSlotSize);
    return StatusOf(result);
}

Status FeatureMap::WriteText(const ServedFeature& feature, const std::string& value) const {
    PvGenParameter* parameter = Parameter(feature);
    // A feature without a string form answers like one that has been dropped, so a numeric feature
    // cannot be written as text.
    if (parameter == nullptr || feature.type != PvGenTypeString) return Status::InvalidAddress;
    if (!parameter->IsWritable()) return Status::WriteProtect;
    return StatusOf(static_cast<PvGenString*>(parameter)->SetValue(PvString(value)));
}

}  // namespace zyn::gevd
