// GenICam features: the feature classes that forward to their node, and
// the feature tree.
#include <algorithm>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "zynsdk/PvGenICam.h"
#include "zynsdk/transport/Transport.h"

using zynsdk::EnumEntry;
using zynsdk::FeatureNode;

// ---------------------------------------------------------------------------
// Sinks and the generic feature
// ---------------------------------------------------------------------------
void PvGenEventSink::OnParameterUpdate(PvGenParameter*) {}
PvGenEventSink::~PvGenEventSink() = default;

PvGenParameter::PvGenParameter(std::shared_ptr<FeatureNode> node) : node_(std::move(node)) {}
PvGenParameter::~PvGenParameter() = default;

PvResult PvGenParameter::GetName(PvString& name) const {
    name = PvString(node_->Name());
    return PvResult::OK;
}

PvString PvGenParameter::GetName() const { return PvString(node_->Name()); }

PvResult PvGenParameter::GetType(PvGenType& type) const {
    type = node_->Type();
    return PvResult::OK;
}

bool PvGenParameter::IsAvailable() const { return node_->IsAvailable(); }
bool PvGenParameter::IsReadable() const { return node_->IsReadable(); }
bool PvGenParameter::IsWritable() const { return node_->IsWritable(); }

PvResult PvGenParameter::RegisterEventSink(PvGenEventSink* sink) { return node_->AddSink(sink); }
PvResult PvGenParameter::UnregisterEventSink(PvGenEventSink* sink) {
    return node_->RemoveSink(sink);
}

// ---------------------------------------------------------------------------
// Narrowed kinds
// ---------------------------------------------------------------------------
PvResult PvGenInteger::GetValue(int64_t& value) const { return node_->GetInteger(value); }
PvResult PvGenInteger::SetValue(int64_t value) { return node_->SetInteger(value); }

PvResult PvGenInteger::GetMin(int64_t& value) const {
    int64_t max = 0;
    int64_t increment = 0;
    return node_->GetIntegerRange(value, max, increment);
}

PvResult PvGenInteger::GetMax(int64_t& value) const {
    int64_t min = 0;
    int64_t increment = 0;
    return node_->GetIntegerRange(min, value, increment);
}

PvResult PvGenInteger::GetIncrement(int64_t& value) const {
    int64_t min = 0;
    int64_t max = 0;
    return node_->GetIntegerRange(min, max, value);
}

PvResult PvGenFloat::GetValue(double& value) const { return node_->GetFloat(value); }
PvResult PvGenFloat::SetValue(double value) { return node_->SetFloat(value); }

PvResult PvGenFloat::GetMin(double& value) const {
    double max = 0.0;
    return node_->GetFloatRange(value, max);
}

PvResult PvGenFloat::GetMax(double& value) const {
    double min = 0.0;
    return node_->GetFloatRange(min, value);
}

PvResult PvGenBoolean::GetValue(bool& value) const { return node_->GetBoolean(value); }
PvResult PvGenBoolean::SetValue(bool value) { return node_->SetBoolean(value); }

PvResult PvGenString::GetValue(PvString& value) const {
    std::string text;
    PvResult result = node_->GetString(text);
    if (result.IsOK()) value = PvString(text);
    return result;
}

PvResult PvGenString::SetValue(const PvString& value) { return node_->SetString(value.str()); }

PvResult PvGenCommand::Execute() { return node_->Execute(); }

PvResult PvGenEnum::GetValue(PvString& entryName) const {
    EnumEntry entry;
    PvResult result = node_->GetEnum(entry);
    if (result.IsOK()) entryName = PvString(entry.name);
    return result;
}

PvResult PvGenEnum::GetValue(int64_t& entryValue) const {
    EnumEntry entry;
    PvResult result = node_->GetEnum(entry);
    if (result.IsOK()) entryValue = entry.value;
    return result;
}

PvResult PvGenEnum::SetValue(const PvString& entryName) {
    if (entryName.GetLength() == 0) return PvResult::OUT_OF_RANGE;
    return node_->SetEnumByName(entryName.str());
}

PvResult PvGenEnum::SetValue(int64_t entryValue) { return node_->SetEnumByValue(entryValue); }

PvResult PvGenEnum::GetEntriesCount(int64_t& count) const {
    count = static_cast<int64_t>(node_->GetEnumEntries().size());
    return PvResult::OK;
}

PvResult PvGenEnum::GetEntryName(int64_t index, PvString& name) const {
    std::vector<EnumEntry> entries = node_->GetEnumEntries();
    if (index < 0 || index >= static_cast<int64_t>(entries.size())) return PvResult::OUT_OF_RANGE;
    name = PvString(entries[static_cast<size_t>(index)].name);
    return PvResult::OK;
}

PvResult PvGenEnum::GetEntryValue(int64_t index, int64_t& value) const {
    std::vector<EnumEntry> entries = node_->GetEnumEntries();
    if (index < 0 || index >= static_cast<int64_t>(entries.size())) return PvResult::OUT_OF_RANGE;
    value = entries[static_cast<size_t>(index)].value;
    return PvResult::OK;
}

// ---------------------------------------------------------------------------
// The feature tree
// ---------------------------------------------------------------------------
// Every feature ever added stays in `owned` until the array is destroyed, so
// a pointer handed out never dangles. `slots` lists the names in the order
// first added; each points at the feature currently answering to it.
struct PvGenParameterArray::Impl {
    struct Slot {
        std::string name;
        PvGenParameter* current = nullptr;
        bool hidden = false;
    };
    mutable std::mutex mutex;
    std::vector<std::unique_ptr<PvGenParameter>> owned;
    std::vector<Slot> slots;
    std::map<std::string, size_t> byName;  // index into slots

    PvGenParameter* Find(const std::string& name) const {
        std::lock_guard<std::mutex> lock(mutex);
        auto found = byName.find(name);
        if (found == byName.end()) return nullptr;
        const Slot& slot = slots[found->second];
        return slot.hidden ? nullptr : slot.current;
    }
};

namespace {

std::unique_ptr<PvGenParameter> MakeFeature(std::shared_ptr<FeatureNode> node) {
    switch (node->Type()) {
        case PvGenTypeInteger:
            return std::make_unique<PvGenInteger>(std::move(node));
        case PvGenTypeEnum:
            return std::make_unique<PvGenEnum>(std::move(node));
        case PvGenTypeBoolean:
            return std::make_unique<PvGenBoolean>(std::move(node));
        case PvGenTypeString:
            return std::make_unique<PvGenString>(std::move(node));
        case PvGenTypeCommand:
            return std::make_unique<PvGenCommand>(std::move(node));
        case PvGenTypeFloat:
            return std::make_unique<PvGenFloat>(std::move(node));
        default:
            return std::make_unique<PvGenParameter>(std::move(node));
    }
}

}  // namespace

PvGenParameterArray::PvGenParameterArray() : impl_(new Impl) {}
PvGenParameterArray::~PvGenParameterArray() { delete impl_; }

uint32_t PvGenParameterArray::GetCount() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return static_cast<uint32_t>(
        std::count_if(impl_->slots.begin(), impl_->slots.end(),
                      [](const Impl::Slot& slot) { return !slot.hidden; }));
}

PvGenParameter* PvGenParameterArray::Get(uint32_t index) const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    uint32_t visible = 0;
    for (const Impl::Slot& slot : impl_->slots) {
        if (slot.hidden) continue;
        if (visible == index) return slot.current;
        ++visible;
    }
    return nullptr;
}

PvGenParameter* PvGenParameterArray::Get(const PvString& name) const {
    return impl_->Find(name.str());
}

PvGenInteger* PvGenParameterArray::GetInteger(const PvString& name) const {
    return dynamic_cast<PvGenInteger*>(Get(name));
}
PvGenFloat* PvGenParameterArray::GetFloat(const PvString& name) const {
    return dynamic_cast<PvGenFloat*>(Get(name));
}
PvGenBoolean* PvGenParameterArray::GetBoolean(const PvString& name) const {
    return dynamic_cast<PvGenBoolean*>(Get(name));
}
PvGenString* PvGenParameterArray::GetString(const PvString& name) const {
    return dynamic_cast<PvGenString*>(Get(name));
}
PvGenCommand* PvGenParameterArray::GetCommand(const PvString& name) const {
    return dynamic_cast<PvGenCommand*>(Get(name));
}
PvGenEnum* PvGenParameterArray::GetEnum(const PvString& name) const {
    return dynamic_cast<PvGenEnum*>(Get(name));
}

PvGenParameter* PvGenParameterArray::Add(std::shared_ptr<FeatureNode> node) {
    if (!node) return nullptr;
    std::unique_ptr<PvGenParameter> feature = MakeFeature(node);
    PvGenParameter* added = feature.get();
    node->Bind(added);
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->owned.push_back(std::move(feature));
    auto found = impl_->byName.find(node->Name());
    if (found != impl_->byName.end()) {
        Impl::Slot& slot = impl_->slots[found->second];
        slot.current = added;
        slot.hidden = false;
    } else {
        impl_->byName.emplace(node->Name(), impl_->slots.size());
        impl_->slots.push_back(Impl::Slot{node->Name(), added, false});
    }
    return added;
}

void PvGenParameterArray::Remove(const PvString& name) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    auto found = impl_->byName.find(name.str());
    if (found != impl_->byName.end()) impl_->slots[found->second].hidden = true;
}

void PvGenParameterArray::Restore(const PvString& name) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    auto found = impl_->byName.find(name.str());
    if (found != impl_->byName.end()) impl_->slots[found->second].hidden = false;
}

void PvGenParameterArray::Clear() {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    for (Impl::Slot& slot : impl_->slots) slot.hidden = true;
}
