// Feature nodes: the base with its parameter sinks, and the in-memory node
// used by the virtual IP engine, the link features and tests.
#include <atomic>
#include <cmath>
#include <mutex>

#include "core/SinkRegistry.h"
#include "zynsdk/transport/Transport.h"

namespace zynsdk {

// ---------------------------------------------------------------------------
// FeatureNode
// ---------------------------------------------------------------------------
struct FeatureNode::Sinks {
    SinkRegistry<PvGenEventSink> registry;
    // The parameter object handed to sinks as the source of an update, null until Bind is called.
    // It is atomic because Bind and RaiseUpdate may run on different threads without a common
    // lock.
    std::atomic<PvGenParameter*> owner{nullptr};
};

FeatureNode::FeatureNode(std::string name, PvGenType type)
    : name_(std::move(name)), type_(type), sinks_(std::make_unique<Sinks>()) {}
FeatureNode::~FeatureNode() = default;

// The base refuses each typed access and leaves the output arguments untouched, so a derived node
// overrides just the calls its type can serve.
PvResult FeatureNode::GetInteger(int64_t&) const { return PvResult::NOT_SUPPORTED; }
PvResult FeatureNode::SetInteger(int64_t) { return PvResult::NOT_SUPPORTED; }
PvResult FeatureNode::GetIntegerRange(int64_t&, int64_t&, int64_t&) const {
    return PvResult::NOT_SUPPORTED;
}
PvResult FeatureNode::GetFloat(double&) const { return PvResult::NOT_SUPPORTED; }
PvResult FeatureNode::SetFloat(double) { return PvResult::NOT_SUPPORTED; }
PvResult FeatureNode::GetFloatRange(double&, double&) const { return PvResult::NOT_SUPPORTED; }
PvResult FeatureNode::GetBoolean(bool&) const { return PvResult::NOT_SUPPORTED; }
PvResult FeatureNode::SetBoolean(bool) { return PvResult::NOT_SUPPORTED; }
PvResult FeatureNode::GetString(std::string&) const { return PvResult::NOT_SUPPORTED; }
PvResult FeatureNode::SetString(const std::string&) { return PvResult::NOT_SUPPORTED; }
PvResult FeatureNode::Execute() { return PvResult::NOT_SUPPORTED; }
PvResult FeatureNode::GetEnum(EnumEntry&) const { return PvResult::NOT_SUPPORTED; }
PvResult FeatureNode::SetEnumByName(const std::string&) { return PvResult::NOT_SUPPORTED; }
PvResult FeatureNode::SetEnumByValue(int64_t) { return PvResult::NOT_SUPPORTED; }
// There is no result code to return here, so a node without entries is told by the empty list.
std::vector<EnumEntry> FeatureNode::GetEnumEntries() const { return {}; }

PvResult FeatureNode::AddSink(PvGenEventSink* sink) { return sinks_->registry.Add(sink); }
PvResult FeatureNode::RemoveSink(PvGenEventSink* sink) { return sinks_->registry.Remove(sink); }

// The owner is read once, so all sinks of one update get the same pointer. The writing methods
// call this after releasing their locks, which lets a sink read or write the node from its
// callback.
void FeatureNode::RaiseUpdate() {
    PvGenParameter* owner = sinks_->owner.load();
    sinks_->registry.Call([owner](PvGenEventSink* sink) { sink->OnParameterUpdate(owner); });
}

void FeatureNode::Bind(PvGenParameter* owner) { sinks_->owner.store(owner); }

// ---------------------------------------------------------------------------
// ValueFeatureNode
// ---------------------------------------------------------------------------
struct ValueFeatureNode::State {
    mutable std::mutex mutex;         // guards every field below
    // Recursive, so a write hook may write the same node again on its own thread. Where both locks
    // are needed this one is taken first and mutex second; the reverse order could deadlock.
    std::recursive_mutex writeMutex;  // one write at a time: pending value, hook, store
    int64_t integer = 0;
    int64_t integerMin = INT64_MIN;
    int64_t integerMax = INT64_MAX;
    int64_t integerIncrement = 1;
    double real = 0.0;
    double realMin = -1e300;
    double realMax = 1e300;
    bool boolean = false;
    std::string text;
    std::vector<EnumEntry> entries;
    // Holds the entry's value, not its index. StoreEnumValue can set a number that no entry has.
    int64_t enumValue = 0;
    bool readOnly = false;
    // Zero means no injected failure. Another code is returned by host writes and Execute, while
    // reads go on working.
    uint32_t failure = 0;
    WriteHook writeHook;
    ChangedHook changedHook;
    // When set, its answer replaces the stored integer in GetInteger; the float source does the
    // same for GetFloat.
    IntegerSource integerSource;
    FloatSource floatSource;
    // The pending fields carry the requested value to the write hook before it is stored. A
    // boolean uses pendingInteger as 0 or 1, and an enum fills both the integer and the string.
    // They are not cleared afterwards.
    int64_t pendingInteger = 0;
    double pendingFloat = 0.0;
    std::string pendingString;
};

namespace {

// The result points into the vector, so it holds only while the vector is unchanged; callers on a
// shared node keep the value lock while they use it. With duplicate names the first entry wins.
const EnumEntry* FindEntry(const std::vector<EnumEntry>& entries, const std::string& name) {
    for (const EnumEntry& entry : entries) {
        if (entry.name == name) return &entry;
    }
    return nullptr;
}

// The same search by number. If two entries share a value, the first one gives the name.
const EnumEntry* FindEntry(const std::vector<EnumEntry>& entries, int64_t value) {
    for (const EnumEntry& entry : entries) {
        if (entry.value == value) return &entry;
    }
    return nullptr;
}

}  // namespace

// The steps every host write takes: refuse on an injected failure, a
// read-only node or a value the node cannot take (accept, under the value
// lock, also records the pending value); ask the write hook; store; then,
// outside every lock, the changed hook and the update notification.
template <class NodeState, class Accept, class Store>
static PvResult CommitWrite(ValueFeatureNode& node, NodeState& state, Accept accept, Store store) {
    // Declared outside the locked block so that the copy made under the lock can be called after
    // both locks are released.
    ValueFeatureNode::ChangedHook changed;
    {
        // Held from the check to the store, so a second writer cannot replace the pending value
        // while the hook is looking at it.
        std::lock_guard<std::recursive_mutex> write(state.writeMutex);
        ValueFeatureNode::WriteHook hook;
        {
            std::lock_guard<std::mutex> lock(state.mutex);
            // The order decides which error is reported: an injected failure hides the read-only
            // state, and that hides a value out of range.
            if (state.failure != 0) return PvResult(state.failure);
            if (state.readOnly) return PvResult::WRITE_PROTECTED;
            PvResult accepted = accept();
            if (accepted.IsFailure()) return accepted;
            // The hook is copied and called without the value lock because it may read
            // PendingInteger or GetInteger, which take that lock; holding it here would deadlock.
            hook = state.writeHook;
        }
        if (hook) {
            PvResult allowed = hook(node);
            // A refusal leaves the stored value as it was and raises no notification, but the
            // pending value stays recorded.
            if (allowed.IsFailure()) return allowed;
        }
        {
            std::lock_guard<std::mutex> lock(state.mutex);
            // The value was checked before the hook ran and is not checked again, even if the hook
            // changed the range.
            store();
            changed = state.changedHook;
        }
    }
    // With the locks gone, another thread may have stored a newer value already, so a hook that
    // reads the node gets the current value, not necessarily the one from this write. The update
    // is raised even when the new value equals the old one.
    if (changed) changed(node);
    node.RaiseUpdate();
    return PvResult::OK;
}

// The fields are set without a lock because no other thread knows the node yet. The initial value
// is not checked against the range; the range goes through SetIntegerRange so that its increment
// rule applies here too.
std::shared_ptr<ValueFeatureNode> ValueFeatureNode::Integer(std::string name, int64_t value,
                                                            int64_t min, int64_t max,
                                                            int64_t increment) {
    auto node = std::make_shared<ValueFeatureNode>(std::move(name), PvGenTypeInteger);
    node->state_->integer = value;
    node->SetIntegerRange(min, max, increment);
    return node;
}

// The initial value and the limits are taken as given, without a check against each other.
std::shared_ptr<ValueFeatureNode> ValueFeatureNode::Float(std::string name, double value,
                                                          double min, double max) {
    auto node = std::make_shared<ValueFeatureNode>(std::move(name), PvGenTypeFloat);
    node->state_->real = value;
    node->state_->realMin = min;
    node->state_->realMax = max;
    return node;
}

std::shared_ptr<ValueFeatureNode> ValueFeatureNode::Boolean(std::string name, bool value) {
    auto node = std::make_shared<ValueFeatureNode>(std::move(name), PvGenTypeBoolean);
    node->state_->boolean = value;
    return node;
}

std::shared_ptr<ValueFeatureNode> ValueFeatureNode::String(std::string name, std::string value) {
    auto node = std::make_shared<ValueFeatureNode>(std::move(name), PvGenTypeString);
    node->state_->text = std::move(value);
    return node;
}

// A command carries no value; its effect lies in the hooks that Execute calls.
std::shared_ptr<ValueFeatureNode> ValueFeatureNode::Command(std::string name) {
    return std::make_shared<ValueFeatureNode>(std::move(name), PvGenTypeCommand);
}

std::shared_ptr<ValueFeatureNode> ValueFeatureNode::Enum(std::string name,
                                                         std::vector<EnumEntry> entries,
                                                         const std::string& current) {
    auto node = std::make_shared<ValueFeatureNode>(std::move(name), PvGenTypeEnum);
    const EnumEntry* initial = FindEntry(entries, current);
    // An unknown name falls back to the first entry: with entries Off=0 and On=1, "Auto" selects
    // Off. With no entries at all the value is 0.
    if (initial == nullptr && !entries.empty()) initial = &entries.front();
    // The value is copied out before the entries are moved into the node, as initial points into
    // that vector.
    node->state_->enumValue = initial != nullptr ? initial->value : 0;
    node->state_->entries = std::move(entries);
    return node;
}

ValueFeatureNode::ValueFeatureNode(std::string name, PvGenType type)
    : FeatureNode(std::move(name), type), state_(std::make_unique<State>()) {}
ValueFeatureNode::~ValueFeatureNode() = default;

PvResult ValueFeatureNode::GetInteger(int64_t& value) const {
    if (Type() != PvGenTypeInteger) return PvResult::NOT_SUPPORTED;
    IntegerSource source;
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        source = state_->integerSource;
        value = state_->integer;
    }
    // The source is called after unlocking, so it may use this node itself. What it returns is not
    // checked against the range.
    if (source) value = source();
    return PvResult::OK;
}

PvResult ValueFeatureNode::SetInteger(int64_t value) {
    if (Type() != PvGenTypeInteger) return PvResult::NOT_SUPPORTED;
    State& s = *state_;
    return CommitWrite(
        *this, s,
        [&]() -> PvResult {
            if (value < s.integerMin || value > s.integerMax) return PvResult::OUT_OF_RANGE;
            // Steps count from the minimum, not from zero: with minimum 2 and increment 4, 10
            // passes (8 % 4 is 0) and 8 is refused (6 % 4 is 2). The subtraction is unsigned
            // because the distance from a very low minimum to a high value can overflow int64_t.
            if (s.integerIncrement > 1 &&
                (static_cast<uint64_t>(value) - static_cast<uint64_t>(s.integerMin)) %
                        static_cast<uint64_t>(s.integerIncrement) !=
                    0) {
                return PvResult::OUT_OF_RANGE;
            }
            // Recorded only once the value has passed, so a refused number does not disturb the
            // pending one.
            s.pendingInteger = value;
            return PvResult::OK;
        },
        [&] { s.integer = value; });
}

PvResult ValueFeatureNode::GetIntegerRange(int64_t& min, int64_t& max, int64_t& increment) const {
    if (Type() != PvGenTypeInteger) return PvResult::NOT_SUPPORTED;
    // All three numbers are read under one lock, so they belong to the same SetIntegerRange call.
    std::lock_guard<std::mutex> lock(state_->mutex);
    min = state_->integerMin;
    max = state_->integerMax;
    increment = state_->integerIncrement;
    return PvResult::OK;
}

PvResult ValueFeatureNode::GetFloat(double& value) const {
    if (Type() != PvGenTypeFloat) return PvResult::NOT_SUPPORTED;
    FloatSource source;
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        source = state_->floatSource;
        value = state_->real;
    }
    // As with integers, the source runs without the value lock and its answer replaces the stored
    // number.
    if (source) value = source();
    return PvResult::OK;
}

PvResult ValueFeatureNode::SetFloat(double value) {
    if (Type() != PvGenTypeFloat) return PvResult::NOT_SUPPORTED;
    State& s = *state_;
    return CommitWrite(
        *this, s,
        [&]() -> PvResult {
            // NaN needs its own test, since both comparisons are false for it and it would pass as
            // in range. Infinity is caught by finite limits.
            if (std::isnan(value) || value < s.realMin || value > s.realMax) {
                return PvResult::OUT_OF_RANGE;
            }
            s.pendingFloat = value;
            return PvResult::OK;
        },
        [&] { s.real = value; });
}

PvResult ValueFeatureNode::GetFloatRange(double& min, double& max) const {
    if (Type() != PvGenTypeFloat) return PvResult::NOT_SUPPORTED;
    std::lock_guard<std::mutex> lock(state_->mutex);
    min = state_->realMin;
    max = state_->realMax;
    return PvResult::OK;
}

PvResult ValueFeatureNode::GetBoolean(bool& value) const {
    if (Type() != PvGenTypeBoolean) return PvResult::NOT_SUPPORTED;
    std::lock_guard<std::mutex> lock(state_->mutex);
    value = state_->boolean;
    return PvResult::OK;
}

PvResult ValueFeatureNode::SetBoolean(bool value) {
    if (Type() != PvGenTypeBoolean) return PvResult::NOT_SUPPORTED;
    State& s = *state_;
    return CommitWrite(
        *this, s,
        [&]() -> PvResult {
            // A hook on a boolean node reads the request with PendingInteger, as there is no
            // pending field of that type.
            s.pendingInteger = value ? 1 : 0;
            return PvResult::OK;
        },
        [&] { s.boolean = value; });
}

PvResult ValueFeatureNode::GetString(std::string& value) const {
    if (Type() != PvGenTypeString) return PvResult::NOT_SUPPORTED;
    std::lock_guard<std::mutex> lock(state_->mutex);
    value = state_->text;
    return PvResult::OK;
}

PvResult ValueFeatureNode::SetString(const std::string& value) {
    if (Type() != PvGenTypeString) return PvResult::NOT_SUPPORTED;
    State& s = *state_;
    return CommitWrite(
        *this, s,
        [&]() -> PvResult {
            // Any text is accepted here, whatever its length; a limit has to come from the write
            // hook.
            s.pendingString = value;
            return PvResult::OK;
        },
        [&] { s.text = value; });
}

// Runs its own version of the write steps because there is nothing to check or store. Unlike a
// value write it raises no update, so parameter sinks are not told; the changed hook is the only
// signal after success.
PvResult ValueFeatureNode::Execute() {
    if (Type() != PvGenTypeCommand) return PvResult::NOT_SUPPORTED;
    ChangedHook changed;
    {
        std::lock_guard<std::recursive_mutex> write(state_->writeMutex);
        WriteHook hook;
        {
            std::lock_guard<std::mutex> lock(state_->mutex);
            if (state_->failure != 0) return PvResult(state_->failure);
            if (state_->readOnly) return PvResult::WRITE_PROTECTED;
            hook = state_->writeHook;
            // Copied before the write hook runs, so a changed hook that the write hook installs
            // takes effect from the next execution. In CommitWrite the copy is made after the
            // store instead.
            changed = state_->changedHook;
        }
        if (hook) {
            PvResult allowed = hook(*this);
            if (allowed.IsFailure()) return allowed;
        }
    }
    if (changed) changed(*this);
    return PvResult::OK;
}

PvResult ValueFeatureNode::GetEnum(EnumEntry& current) const {
    if (Type() != PvGenTypeEnum) return PvResult::NOT_SUPPORTED;
    std::lock_guard<std::mutex> lock(state_->mutex);
    const EnumEntry* entry = FindEntry(state_->entries, state_->enumValue);
    if (entry != nullptr) {
        current = *entry;
    } else {
        // A value without an entry is still reported as success, with an empty name and the raw
        // number.
        current = EnumEntry{"", state_->enumValue};
    }
    return PvResult::OK;
}

PvResult ValueFeatureNode::SetEnumByName(const std::string& name) {
    if (Type() != PvGenTypeEnum) return PvResult::NOT_SUPPORTED;
    State& s = *state_;
    // Filled in by the first lambda and read by the second. This works because CommitWrite runs
    // the store step only after the accept step has succeeded.
    int64_t value = 0;
    return CommitWrite(
        *this, s,
        [&]() -> PvResult {
            const EnumEntry* entry = FindEntry(s.entries, name);
            if (entry == nullptr) return PvResult::OUT_OF_RANGE;
            value = entry->value;
            s.pendingInteger = value;
            s.pendingString = entry->name;
            return PvResult::OK;
        },
        [&] { s.enumValue = value; });
}

PvResult ValueFeatureNode::SetEnumByValue(int64_t value) {
    if (Type() != PvGenTypeEnum) return PvResult::NOT_SUPPORTED;
    State& s = *state_;
    return CommitWrite(
        *this, s,
        [&]() -> PvResult {
            const EnumEntry* entry = FindEntry(s.entries, value);
            // Only a number that belongs to an entry is taken; there is no rounding to a near one.
            if (entry == nullptr) return PvResult::OUT_OF_RANGE;
            s.pendingInteger = value;
            s.pendingString = entry->name;
            return PvResult::OK;
        },
        [&] { s.enumValue = value; });
}

// Returns a copy, so the caller can walk it without the lock. There is no type check: a node of
// another type has an empty list.
std::vector<EnumEntry> ValueFeatureNode::GetEnumEntries() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->entries;
}

// Reports the read-only flag alone. A write can still fail through an injected failure, the value
// check or the write hook.
bool ValueFeatureNode::IsWritable() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return !state_->readOnly;
}

// Sets the value from the provider's side: type, range, read-only flag, injected failure and both
// hooks are all bypassed. The write lock is not taken either, so a host write already past its
// checks can overwrite this value.
void ValueFeatureNode::StoreInteger(int64_t value, bool notify) {
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        state_->integer = value;
    }
    // Raised after unlocking, since a sink that calls GetInteger would otherwise wait for the lock
    // its own thread holds.
    if (notify) RaiseUpdate();
}

// Limits are not applied, and NaN is stored as given, unlike in SetFloat.
void ValueFeatureNode::StoreFloat(double value, bool notify) {
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        state_->real = value;
    }
    if (notify) RaiseUpdate();
}

void ValueFeatureNode::StoreBoolean(bool value, bool notify) {
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        state_->boolean = value;
    }
    if (notify) RaiseUpdate();
}

// The pending string is left alone, so a hook running at the same time still sees the host's
// request.
void ValueFeatureNode::StoreString(const std::string& value, bool notify) {
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        state_->text = value;
    }
    if (notify) RaiseUpdate();
}

// The number need not belong to an entry; if it does not, GetEnum returns it with an empty name.
void ValueFeatureNode::StoreEnumValue(int64_t value, bool notify) {
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        state_->enumValue = value;
    }
    if (notify) RaiseUpdate();
}

// The current value is not moved into the new range, so it may lie outside until the next write.
// An increment of 0 or less becomes 1, which lets every integer within the limits pass.
void ValueFeatureNode::SetIntegerRange(int64_t min, int64_t max, int64_t increment) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->integerMin = min;
    state_->integerMax = max;
    state_->integerIncrement = increment > 0 ? increment : 1;
}

// Blocks host writes and Execute from their next check on; the Store methods still change the
// value.
void ValueFeatureNode::SetReadOnly(bool readOnly) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->readOnly = readOnly;
}

// A write in progress keeps the copy it has taken, so the new hook applies to later writes. An
// empty hook removes the check.
void ValueFeatureNode::SetWriteHook(WriteHook hook) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->writeHook = std::move(hook);
}

void ValueFeatureNode::SetChangedHook(ChangedHook hook) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->changedHook = std::move(hook);
}

// While a source is set, host writes are still checked and stored but GetInteger does not show
// them. An empty source brings the stored value back.
void ValueFeatureNode::SetIntegerSource(IntegerSource source) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->integerSource = std::move(source);
}

void ValueFeatureNode::SetFloatSource(FloatSource source) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->floatSource = std::move(source);
}

// Meant for the write hook. Called at another time it gives the last value that passed the check,
// even if the hook then refused it.
int64_t ValueFeatureNode::PendingInteger() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->pendingInteger;
}

double ValueFeatureNode::PendingFloat() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->pendingFloat;
}

const std::string& ValueFeatureNode::PendingString() const {
    // The reference stays valid; its contents change only under the write
    // lock, which the hook that reads it holds.
    return state_->pendingString;
}

// Code 0 ends the injected failure. With another code, host writes and Execute return it before
// any hook runs.
void ValueFeatureNode::SetFailure(uint32_t code) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->failure = code;
}

}  // namespace zynsdk
