// GenICam features: the feature classes that forward to their node, and
// the feature tree.
#include <algorithm>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "core/FeatureTree.h"
#include "core/NodeAccess.h"
#include "zynsdk/PvGenICam.h"
#include "zynsdk/testing/TestHooks.h"
#include "zynsdk/transport/Transport.h"

using zynsdk::EnumEntry;
using zynsdk::FeatureNode;

// ---------------------------------------------------------------------------
// Sinks and the generic feature
// ---------------------------------------------------------------------------
void PvGenEventSink::OnParameterUpdate(PvGenParameter*) {}
PvGenEventSink::~PvGenEventSink() = default;

// A feature holds no value of its own. It shares the node with the tree's slot, and each call
// below goes to that node, so the node's answer and result code reach the caller as they are.
PvGenParameter::PvGenParameter(std::shared_ptr<FeatureNode> node) : node_(std::move(node)) {}

// Gives the node itself, not a copy: MirrorNode::OnParameterUpdate compares its address to tell
// which node a notification came from.
FeatureNode& zynsdk::NodeAccess::Node(const PvGenParameter& parameter) { return *parameter.node_; }
FeatureNode& zynsdk::TestHooks::Node(const PvGenParameter& parameter) {
    return NodeAccess::Node(parameter);
}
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

// Sinks are kept by the node. For a feature of a mirroring tree that is the MirrorNode, so a
// registration outlives the connection and need not be repeated after a reconnect.
PvResult PvGenParameter::RegisterEventSink(PvGenEventSink* sink) { return node_->AddSink(sink); }
PvResult PvGenParameter::UnregisterEventSink(PvGenEventSink* sink) {
    return node_->RemoveSink(sink);
}

// ---------------------------------------------------------------------------
// Narrowed kinds
// ---------------------------------------------------------------------------
PvResult PvGenInteger::GetValue(int64_t& value) const { return node_->GetInteger(value); }
PvResult PvGenInteger::SetValue(int64_t value) { return node_->SetInteger(value); }

// The node reports its range in one call. The caller's variable is passed in the place of the
// wanted part and the other parts land in locals that are dropped; GetMax and GetIncrement do the
// same with the places shifted.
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

// The text is read into a local first, so the caller's string keeps its old content when the node
// reports a failure.
PvResult PvGenString::GetValue(PvString& value) const {
    std::string text;
    PvResult result = node_->GetString(text);
    if (result.IsOK()) value = PvString(text);
    return result;
}

PvResult PvGenString::SetValue(const PvString& value) { return node_->SetString(value.str()); }

PvResult PvGenCommand::Execute() { return node_->Execute(); }

// Both GetValue overloads read the whole current entry and hand out one half of it, here the name,
// below the number. On failure the output is left as it was.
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
    // An empty name is refused before the node is asked, so this gives OUT_OF_RANGE even on a
    // mirror without a source, where other names give NOT_CONNECTED.
    if (entryName.GetLength() == 0) return PvResult::OUT_OF_RANGE;
    return node_->SetEnumByName(entryName.str());
}

PvResult PvGenEnum::SetValue(int64_t entryValue) { return node_->SetEnumByValue(entryValue); }

// Always OK. A mirror without a source has an empty entry list, so the count is then 0 rather than
// an error.
PvResult PvGenEnum::GetEntriesCount(int64_t& count) const {
    count = static_cast<int64_t>(node_->GetEnumEntries().size());
    return PvResult::OK;
}

PvResult PvGenEnum::GetEntryName(int64_t index, PvString& name) const {
    std::vector<EnumEntry> entries = node_->GetEnumEntries();
    // The index is checked against the same copy of the list that is read below. With 3 entries, 0
    // to 2 pass while -1 and 3 give OUT_OF_RANGE. The sign test must come before the cast, which
    // would turn -1 into a huge index.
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
// Mirrored features
// ---------------------------------------------------------------------------
namespace zynsdk {

// A feature of a tree that mirrors another (a device's own tree mirrors the
// tree of its current connection). It answers through the same-named node of
// the source and keeps that source alive only while it points at it, so a
// pointer to it stays valid across connections without keeping earlier
// connections. Without a source every access gives NOT_CONNECTED.
class MirrorNode final : public FeatureNode, public PvGenEventSink {
  public:
    using FeatureNode::FeatureNode;
    // Takes the relay sink off the source's node; otherwise that node would keep a pointer to a
    // destroyed sink.
    ~MirrorNode() override { Retarget(nullptr, nullptr); }

    // Points the node at a node of the source (null: none). Adding and
    // removing the relay sink happens outside the value lock, one retarget
    // at a time.
    void Retarget(std::shared_ptr<FeatureNode> target, std::shared_ptr<void> keepAlive) {
        // Every lookup in a mirroring tree ends in a Retarget, mostly to the node already set.
        // This check lets those return without waiting for another retarget and without touching
        // the sinks.
        if (Target() == target) return;
        // Keeps each swap together with its sink changes. If two retargets interleaved, one could
        // add the relay to a node after the other had already removed it there, leaving it on a
        // node no longer pointed at.
        std::lock_guard<std::mutex> retarget(retargetMutex_);
        std::shared_ptr<FeatureNode> old;
        // Holds the old source until the function returns, so it is still alive for RemoveSink and
        // is let go only after the value lock has been released.
        std::shared_ptr<void> oldKeepAlive;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // Asked again because another thread may have set the same target while this one
            // waited for retargetMutex_.
            if (target_ == target) return;
            old = std::move(target_);
            oldKeepAlive = std::move(keepAlive_);
            target_ = target;
            keepAlive_ = std::move(keepAlive);
        }
        // Removing a sink waits for its running notifications, and such a notification calls
        // Target(), which takes mutex_. Doing this inside the block above could therefore
        // deadlock.
        if (old) old->RemoveSink(this);
        // target_ is already set at this point, so an update that arrives as soon as the relay is
        // added passes the stale check in OnParameterUpdate.
        if (target) target->AddSink(this);
    }

    // The source's update notifications, passed on to this node's sinks.
    void OnParameterUpdate(PvGenParameter* parameter) override {
        // Between the swap in Retarget and the RemoveSink after it, the old node can still notify;
        // its address no longer matches the target, so the update is dropped. A null parameter
        // cannot be compared and is passed on.
        if (parameter != nullptr && &NodeAccess::Node(*parameter) != Target().get())
            return;  // stale
        RaiseUpdate();
    }

    bool IsAvailable() const override {
        // The local copy keeps the node alive during the question, even if a retarget happens
        // meanwhile. Without a target all three state questions answer false.
        auto target = Target();
        return target && target->IsAvailable();
    }
    bool IsReadable() const override {
        auto target = Target();
        return target && target->IsReadable();
    }
    bool IsWritable() const override {
        auto target = Target();
        return target && target->IsWritable();
    }
    PvResult GetInteger(int64_t& value) const override {
        return Forward([&](FeatureNode& node) { return node.GetInteger(value); });
    }
    PvResult SetInteger(int64_t value) override {
        return Forward([&](FeatureNode& node) { return node.SetInteger(value); });
    }
    PvResult GetIntegerRange(int64_t& min, int64_t& max, int64_t& increment) const override {
        return Forward(
            [&](FeatureNode& node) { return node.GetIntegerRange(min, max, increment); });
    }
    PvResult GetFloat(double& value) const override {
        return Forward([&](FeatureNode& node) { return node.GetFloat(value); });
    }
    PvResult SetFloat(double value) override {
        return Forward([&](FeatureNode& node) { return node.SetFloat(value); });
    }
    PvResult GetFloatRange(double& min, double& max) const override {
        return Forward([&](FeatureNode& node) { return node.GetFloatRange(min, max); });
    }
    PvResult GetBoolean(bool& value) const override {
        return Forward([&](FeatureNode& node) { return node.GetBoolean(value); });
    }
    PvResult SetBoolean(bool value) override {
        return Forward([&](FeatureNode& node) { return node.SetBoolean(value); });
    }
    PvResult GetString(std::string& value) const override {
        return Forward([&](FeatureNode& node) { return node.GetString(value); });
    }
    PvResult SetString(const std::string& value) override {
        return Forward([&](FeatureNode& node) { return node.SetString(value); });
    }
    PvResult Execute() override {
        return Forward([&](FeatureNode& node) { return node.Execute(); });
    }
    PvResult GetEnum(EnumEntry& current) const override {
        return Forward([&](FeatureNode& node) { return node.GetEnum(current); });
    }
    PvResult SetEnumByName(const std::string& name) override {
        return Forward([&](FeatureNode& node) { return node.SetEnumByName(name); });
    }
    PvResult SetEnumByValue(int64_t value) override {
        return Forward([&](FeatureNode& node) { return node.SetEnumByValue(value); });
    }
    // There is no result code to carry NOT_CONNECTED here, so a missing source shows as an empty
    // list.
    std::vector<EnumEntry> GetEnumEntries() const override {
        auto target = Target();
        return target ? target->GetEnumEntries() : std::vector<EnumEntry>{};
    }

  private:
    std::shared_ptr<FeatureNode> Target() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return target_;
    }
    // The call runs on a copy of the target, so a connection that ends
    // meanwhile lives until the call returns.
    template <class Call>
    PvResult Forward(Call call) const {
        // The lock is held only while copying. A call that leads to an update on this same thread
        // comes back through OnParameterUpdate to Target(), and would block on mutex_ if it were
        // still held. Without a target the call is not run, so output arguments keep their values.
        std::shared_ptr<FeatureNode> target = Target();
        if (!target) return PvResult::NOT_CONNECTED;
        return call(*target);
    }

    // Taken before mutex_ where both are needed, and held across the sink changes, which mutex_
    // must not be.
    std::mutex retargetMutex_;
    mutable std::mutex mutex_;  // target_, keepAlive_
    std::shared_ptr<FeatureNode> target_;
    // Untyped because it is only held, never used. It carries the source array's pointer; with the
    // aliasing pointer that PvDevice::Connect passes, that keeps the whole transport alive.
    std::shared_ptr<void> keepAlive_;
};

}  // namespace zynsdk

using zynsdk::MirrorNode;

// ---------------------------------------------------------------------------
// The feature tree
// ---------------------------------------------------------------------------
// Every feature ever added stays in `owned` until the array is destroyed, so
// a pointer handed out never dangles. `slots` lists the names in the order
// first added; each points at the feature currently answering to it.
//
// A mirroring tree (a device's) lists what its source lists; each name
// answers with a mirror feature of this tree pointed at the source's node.
// Mirror features are made once per name and kind and reused by every later
// source, so the tree does not grow with reconnections.
struct PvGenParameterArray::Impl {
    // Slots are changed in place and never erased or reordered, so the indexes in byName stay
    // valid.
    struct Slot {
        std::string name;
        PvGenParameter* current = nullptr;
        // Set by Remove and Clear, unset by Restore or by adding the name again. The feature
        // itself stays, so pointers to it go on working.
        bool hidden = false;
        std::shared_ptr<FeatureNode> node;  // current's node
    };
    // Guards all fields below. It is released before another tree is asked or a mirror is
    // retargeted, so the locks of a tree and its source are never held together.
    mutable std::mutex mutex;
    std::vector<std::unique_ptr<PvGenParameter>> owned;
    std::vector<Slot> slots;
    std::map<std::string, size_t> byName;  // index into slots
    bool mirroring = false;
    std::shared_ptr<PvGenParameterArray> source;  // while mirroring; may be null

    // An ordinary tree answers from its slots. A mirroring tree copies the source pointer, asks
    // the source without holding its own lock, and returns its own mirror of the node found there,
    // so a caller never gets a feature that belongs to the source.
    PvGenParameter* Find(const std::string& name) const {
        std::shared_ptr<PvGenParameterArray> from;
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (mirroring) {
                from = source;
            } else {
                auto found = byName.find(name);
                if (found == byName.end()) return nullptr;
                const Slot& slot = slots[found->second];
                return slot.hidden ? nullptr : slot.current;
            }
        }
        if (!from) return nullptr;
        std::shared_ptr<FeatureNode> theirs = from->impl_->FindNode(name);
        if (!theirs) return nullptr;
        // Lookups are const for callers, but the first one for a name may have to add a mirror.
        return const_cast<Impl*>(this)->MirrorOf(std::move(theirs), std::move(from));
    }

    // Looks in this tree's own slots only and makes nothing, unlike Find. A hidden name counts as
    // missing, so a feature removed from the source can no longer be looked up through the
    // mirroring tree either.
    std::shared_ptr<FeatureNode> FindNode(const std::string& name) const {
        std::lock_guard<std::mutex> lock(mutex);
        auto found = byName.find(name);
        if (found == byName.end()) return nullptr;
        const Slot& slot = slots[found->second];
        return slot.hidden ? nullptr : slot.node;
    }

    // This tree's mirror of a node of the source, made when the name is new
    // or of another kind, and pointed at that node.
    PvGenParameter* MirrorOf(std::shared_ptr<FeatureNode> theirs,
                             std::shared_ptr<PvGenParameterArray> from) {
        MirrorNode* mirror = nullptr;
        PvGenParameter* feature = nullptr;
        {
            std::lock_guard<std::mutex> lock(mutex);
            auto found = byName.find(theirs->Name());
            // The kind must match because it decides the feature's class. If Gain was a float on
            // the last device and is an integer on this one, a new PvGenInteger takes over the
            // slot, while the old PvGenFloat stays in owned for those who still hold it.
            if (found != byName.end() && slots[found->second].node->Type() == theirs->Type()) {
                const Slot& slot = slots[found->second];
                // The cast holds because a mirroring tree gets its slots only from the branch
                // below: Add on such a tree goes to the source instead.
                mirror = static_cast<MirrorNode*>(slot.node.get());
                feature = slot.current;
            } else {
                auto node = std::make_shared<MirrorNode>(theirs->Name(), theirs->Type());
                mirror = node.get();
                feature = AddLocked(std::move(node));
            }
        }
        // Done after the lock is released, since Retarget can wait for a running notification
        // whose sink may be looking up a feature in this tree.
        mirror->Retarget(std::move(theirs), std::move(from));
        return feature;
    }

    // The caller must hold mutex.
    PvGenParameter* AddLocked(std::shared_ptr<FeatureNode> node);
};

namespace {

// Picks the class from the node's type. The typed getters, such as GetInteger, rely on this, as
// they find out the kind with a dynamic_cast. Types without a case of their own become plain
// PvGenParameter.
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

PvGenParameter* PvGenParameterArray::Impl::AddLocked(std::shared_ptr<FeatureNode> node) {
    std::unique_ptr<PvGenParameter> feature = MakeFeature(node);
    PvGenParameter* added = feature.get();
    // The node gets the feature's plain address. It stays good because owned holds the feature
    // through a unique_ptr, so growth of the vector does not move it.
    node->Bind(added);
    owned.push_back(std::move(feature));
    auto found = byName.find(node->Name());
    if (found != byName.end()) {
        // A name added again keeps its place and becomes visible. After adding Width, Gain and
        // Width again, Width is still slot 0 and the count is 2, but owned holds 3 features.
        Slot& slot = slots[found->second];
        slot.current = added;
        slot.hidden = false;
        slot.node = std::move(node);
    } else {
        // The current size is the index the new slot is about to get, so this must come before the
        // push_back.
        byName.emplace(node->Name(), slots.size());
        std::string name = node->Name();
        slots.push_back(Slot{std::move(name), added, false, std::move(node)});
    }
    return added;
}

PvGenParameterArray::PvGenParameterArray() : impl_(new Impl) {}
PvGenParameterArray::~PvGenParameterArray() { delete impl_; }

// A mirroring tree passes the question to its source, so counting makes no mirrors. Without a
// source the count is 0.
uint32_t PvGenParameterArray::GetCount() const {
    std::shared_ptr<PvGenParameterArray> from;
    {
        std::lock_guard<std::mutex> lock(impl_->mutex);
        if (!impl_->mirroring) {
            return static_cast<uint32_t>(
                std::count_if(impl_->slots.begin(), impl_->slots.end(),
                              [](const Impl::Slot& slot) { return !slot.hidden; }));
        }
        from = impl_->source;
    }
    return from ? from->GetCount() : 0;
}

PvGenParameter* PvGenParameterArray::Get(uint32_t index) const {
    std::shared_ptr<PvGenParameterArray> from;
    {
        std::lock_guard<std::mutex> lock(impl_->mutex);
        if (!impl_->mirroring) {
            // The index counts visible slots only. With Width, a hidden Gain and Height, index 1
            // gives Height and index 2 gives null. Hiding or restoring a feature therefore shifts
            // the indexes after it.
            uint32_t visible = 0;
            for (const Impl::Slot& slot : impl_->slots) {
                if (slot.hidden) continue;
                if (visible == index) return slot.current;
                ++visible;
            }
            return nullptr;
        }
        from = impl_->source;
    }
    if (!from) return nullptr;
    // The source's feature serves only to learn the name at that index; Find then returns this
    // tree's mirror, which stays valid after the connection ends. Find reads the source anew, so
    // if it was dropped in between the answer is null.
    PvGenParameter* theirs = from->Get(index);
    return theirs ? impl_->Find(zynsdk::NodeAccess::Node(*theirs).Name()) : nullptr;
}

PvGenParameter* PvGenParameterArray::Get(const PvString& name) const {
    return impl_->Find(name.str());
}

// Null means either that the name is not there or that the feature is of another kind; the cast
// passes a null on. The other typed getters behave alike.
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
    std::shared_ptr<PvGenParameterArray> source;
    {
        std::lock_guard<std::mutex> lock(impl_->mutex);
        // The node is moved away only on this path, so it is still whole for the mirroring case
        // below.
        if (!impl_->mirroring) return impl_->AddLocked(std::move(node));
        source = impl_->source;
    }
    // A mirroring tree adds to its source and answers with its mirror.
    if (!source) return nullptr;
    // Copied now because the node is handed over to the source in the next step, and the name is
    // still needed to find the mirror.
    std::string name = node->Name();
    if (source->Add(std::move(node)) == nullptr) return nullptr;
    return impl_->Find(name);
}

// Only hides the feature; nothing is destroyed. An unknown name is ignored, and a mirroring tree
// passes the request to its source.
void PvGenParameterArray::Remove(const PvString& name) {
    std::shared_ptr<PvGenParameterArray> source;
    {
        std::lock_guard<std::mutex> lock(impl_->mutex);
        if (!impl_->mirroring) {
            auto found = impl_->byName.find(name.str());
            if (found != impl_->byName.end()) impl_->slots[found->second].hidden = true;
            return;
        }
        source = impl_->source;
    }
    if (source) source->Remove(name);
}

// Undoes Remove or Clear for one name, giving back the same feature at its old place.
// PvDevice::Connect uses it to show the link features again that Disconnect hid. A name never
// added is ignored.
void PvGenParameterArray::Restore(const PvString& name) {
    std::shared_ptr<PvGenParameterArray> source;
    {
        std::lock_guard<std::mutex> lock(impl_->mutex);
        if (!impl_->mirroring) {
            auto found = impl_->byName.find(name.str());
            if (found != impl_->byName.end()) impl_->slots[found->second].hidden = false;
            return;
        }
        source = impl_->source;
    }
    if (source) source->Restore(name);
}

// Keeps slots, order and features, so each name can be brought back with Restore.
void PvGenParameterArray::Clear() {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    for (Impl::Slot& slot : impl_->slots) slot.hidden = true;
}

// ---------------------------------------------------------------------------
// Mirroring
// ---------------------------------------------------------------------------
namespace zynsdk {

// The tree must be empty when it is first made mirroring, because from then on its nodes are cast
// to MirrorNode; PvDevice does this in its Impl constructor. Nothing turns mirroring off again. A
// null source empties the listing at once, but mirrors keep their old targets until
// ReleaseMirrored.
void FeatureTreeAccess::Mirror(PvGenParameterArray& tree,
                               std::shared_ptr<PvGenParameterArray> source) {
    std::vector<std::shared_ptr<FeatureNode>> nodes;
    {
        std::lock_guard<std::mutex> lock(tree.impl_->mutex);
        tree.impl_->mirroring = true;
        tree.impl_->source = source;
        // With a null source the list stays empty, so the loop below never runs and never uses the
        // null pointer.
        if (source) {
            for (const auto& slot : tree.impl_->slots) nodes.push_back(slot.node);
        }
    }
    // Pointers held from an earlier connection answer again at once, where
    // the new source has a feature of that name and kind.
    for (const auto& node : nodes) {
        std::shared_ptr<FeatureNode> theirs = source->impl_->FindNode(node->Name());
        // A mirror whose name is missing in the new source, or is of another kind there, is not
        // retargeted here. If ReleaseMirrored had detached it, it goes on answering NOT_CONNECTED.
        if (theirs && theirs->Type() == node->Type()) {
            // Each mirror gets its own share of the source, so one that is still attached keeps it
            // alive even after the tree has dropped it.
            static_cast<MirrorNode*>(node.get())->Retarget(std::move(theirs), source);
        }
    }
}

void FeatureTreeAccess::ReleaseMirrored(PvGenParameterArray& tree) {
    std::vector<std::shared_ptr<FeatureNode>> nodes;
    {
        std::lock_guard<std::mutex> lock(tree.impl_->mutex);
        // The caller has let go of the device lock, so a new Connect may have set a source since.
        // The check also makes the call harmless after a link loss with LinkRecoveryEnabled on,
        // where PvDevice keeps the connection and its source.
        if (!tree.impl_->mirroring || tree.impl_->source) return;  // connected again
        for (const auto& slot : tree.impl_->slots) nodes.push_back(slot.node);
    }
    // Runs on the copied list without the tree's lock, as each Retarget may wait for a sink that
    // uses this tree. The mirrors give up their shares of the old source one by one, and the last
    // share anywhere frees it.
    for (const auto& node : nodes) static_cast<MirrorNode*>(node.get())->Retarget(nullptr, nullptr);
}

}  // namespace zynsdk
