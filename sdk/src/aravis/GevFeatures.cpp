/*
 * Gives typed access to camera features through the GenICam tree held by a GevSession. Each
 * accessor first checks its own type, then goes through With, which looks the node up by name
 * inside the session's Access and runs the operation on it. Setters and commands go through Write,
 * which adds the permission check, the record for later restoring and the update notice. The free
 * functions at the end classify tree nodes, walk the tree to list its features and create the
 * feature objects.
 */
#include "aravis/GevFeatures.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include "aravis/ArvSupport.h"
#include "aravis/GevSession.h"

namespace zynsdk::gev {

namespace {

// Frees a g_malloc'ed array on scope exit.
template <class T>
struct GArray {
    // Holds arrays from the Aravis dup functions, where the caller owns the array but not the
    // strings it points to. g_free accepts null, so an array that was never filled needs no
    // special case. Inside this namespace the name hides GLib's own GArray.
    T* items = nullptr;
    guint count = 0;
    ~GArray() { g_free(items); }
};

// Stores a name and a kind but no node pointer, so each call works on whatever tree the session
// holds at that moment. The kind is fixed at construction and compared with the node on each
// access.
class GevFeatureNode final : public FeatureNode {
  public:
    GevFeatureNode(GevSession* session, std::string name, PvGenType kind)
        : FeatureNode(std::move(name), kind), session_(session) {}

    // Asks whether the feature is implemented before asking whether it is available, and counts an
    // error in either query as unavailable. The lambda returns a PvResult merely to pass a yes or
    // no through With, so a missing node also gives false.
    bool IsAvailable() const override {
        return With([](ArvGcNode* node) -> PvResult {
                   GErrorHolder error;
                   ArvGcFeatureNode* feature = ARV_GC_FEATURE_NODE(node);
                   const bool available =
                       arv_gc_feature_node_is_implemented(feature, error.out()) &&
                       !error.failed() && arv_gc_feature_node_is_available(feature, error.out()) &&
                       !error.failed();
                   return available ? PvResult::OK : PvResult::NOT_SUPPORTED;
               })
            .IsOK();
    }

    // Uses the actual access mode, which takes the present state of the camera into account, so
    // the answer can change between calls.
    bool IsReadable() const override {
        return With([](ArvGcNode* node) -> PvResult {
                   const ArvGcAccessMode mode =
                       arv_gc_feature_node_get_actual_access_mode(ARV_GC_FEATURE_NODE(node));
                   return mode == ARV_GC_ACCESS_MODE_RO || mode == ARV_GC_ACCESS_MODE_RW
                              ? PvResult::OK
                              : PvResult::NOT_SUPPORTED;
               })
            .IsOK();
    }

    bool IsWritable() const override {
        // Without write permission the answer is no, whatever the node says, and the tree is not
        // touched.
        if (!session_->MayWrite()) return false;
        return With([](ArvGcNode* node) -> PvResult {
                   ArvGcFeatureNode* feature = ARV_GC_FEATURE_NODE(node);
                   const ArvGcAccessMode mode = arv_gc_feature_node_get_actual_access_mode(feature);
                   GErrorHolder error;
                   // A feature can have a writable mode and still be locked for the moment, for
                   // example during acquisition. If the lock state cannot be read, the feature
                   // counts as not writable.
                   const bool locked = arv_gc_feature_node_is_locked(feature, error.out());
                   return (mode == ARV_GC_ACCESS_MODE_WO || mode == ARV_GC_ACCESS_MODE_RW) &&
                                  !locked && !error.failed()
                              ? PvResult::OK
                              : PvResult::NOT_SUPPORTED;
               })
            .IsOK();
    }

    // --- integers ---
    PvResult GetInteger(int64_t& value) const override {
        // The type is checked ahead of the event lookup, because that path answers without going
        // through With and its own kind check.
        if (Type() != PvGenTypeInteger) return PvResult::NOT_SUPPORTED;
        // Features a device event carries answer with the event's value.
        if (session_->IsLinkUp() && session_->EventValue(Name(), value)) return PvResult::OK;
        return With([&](ArvGcNode* node) {
            GErrorHolder error;
            const gint64 read = arv_gc_integer_get_value(ARV_GC_INTEGER(node), error.out());
            // The output is assigned only after a good read, so a failed tree read leaves the
            // caller's value as it was. The other getters for single values do the same.
            if (!error.failed()) value = read;
            return ResultOf(error);
        });
    }

    PvResult SetInteger(int64_t value) override {
        if (Type() != PvGenTypeInteger) return PvResult::NOT_SUPPORTED;
        return Write(
            [&](ArvGcNode* node) -> PvResult {
                ArvGcInteger* integer = ARV_GC_INTEGER(node);
                // These defaults accept every value, so a limit the camera cannot report is not
                // enforced here.
                int64_t min = INT64_MIN;
                int64_t max = INT64_MAX;
                int64_t increment = 1;
                ReadIntegerRange(integer, min, max, increment);
                if (value < min || value > max) return PvResult::OUT_OF_RANGE;
                // Valid values are min plus a whole number of increments. With min 16 and
                // increment 8, 40 passes (24 % 8 = 0) and 36 is refused (20 % 8 = 4). The
                // subtraction is unsigned because value - min can overflow int64_t, for instance
                // when min is still INT64_MIN and value is positive.
                if (increment > 1 && (static_cast<uint64_t>(value) - static_cast<uint64_t>(min)) %
                                             static_cast<uint64_t>(increment) !=
                                         0) {
                    return PvResult::OUT_OF_RANGE;
                }
                GErrorHolder error;
                arv_gc_integer_set_value(integer, value, error.out());
                return ResultOf(error);
            },
            [&] {
                RememberedWrite write;
                write.kind = RememberedWrite::Kind::Integer;
                write.integer = value;
                return write;
            });
    }

    PvResult GetIntegerRange(int64_t& min, int64_t& max, int64_t& increment) const override {
        if (Type() != PvGenTypeInteger) return PvResult::NOT_SUPPORTED;
        return With([&](ArvGcNode* node) {
            // The defaults are set inside the operation, so the caller's variables stay untouched
            // if the node is not found. Once it is found the call returns OK, even where some
            // limits could not be read and keep their defaults.
            min = INT64_MIN;
            max = INT64_MAX;
            increment = 1;
            ReadIntegerRange(ARV_GC_INTEGER(node), min, max, increment);
            return PvResult(PvResult::OK);
        });
    }

    // --- floats ---
    PvResult GetFloat(double& value) const override {
        if (Type() != PvGenTypeFloat) return PvResult::NOT_SUPPORTED;
        return With([&](ArvGcNode* node) {
            GErrorHolder error;
            const double read = arv_gc_float_get_value(ARV_GC_FLOAT(node), error.out());
            if (!error.failed()) value = read;
            return ResultOf(error);
        });
    }

    PvResult SetFloat(double value) override {
        if (Type() != PvGenTypeFloat) return PvResult::NOT_SUPPORTED;
        return Write(
            [&](ArvGcNode* node) -> PvResult {
                ArvGcFloat* real = ARV_GC_FLOAT(node);
                double min = -1e300;
                double max = 1e300;
                ReadFloatRange(real, min, max);
                // NaN needs its own test because both comparisons are false for it and would let
                // it through. Infinity is caught by the comparisons as long as the limits are
                // finite, as the defaults are.
                if (std::isnan(value) || value < min || value > max) return PvResult::OUT_OF_RANGE;
                GErrorHolder error;
                arv_gc_float_set_value(real, value, error.out());
                return ResultOf(error);
            },
            [&] {
                RememberedWrite write;
                write.kind = RememberedWrite::Kind::Float;
                write.real = value;
                return write;
            });
    }

    PvResult GetFloatRange(double& min, double& max) const override {
        if (Type() != PvGenTypeFloat) return PvResult::NOT_SUPPORTED;
        return With([&](ArvGcNode* node) {
            // As with the integer range, a limit that cannot be read stays at its default and the
            // call still returns OK.
            min = -1e300;
            max = 1e300;
            ReadFloatRange(ARV_GC_FLOAT(node), min, max);
            return PvResult(PvResult::OK);
        });
    }

    // --- booleans ---
    PvResult GetBoolean(bool& value) const override {
        if (Type() != PvGenTypeBoolean) return PvResult::NOT_SUPPORTED;
        return With([&](ArvGcNode* node) {
            GErrorHolder error;
            const gboolean read = arv_gc_boolean_get_value(ARV_GC_BOOLEAN(node), error.out());
            // gboolean is an int, so the value is compared with FALSE and any non-zero number
            // counts as true.
            if (!error.failed()) value = read != FALSE;
            return ResultOf(error);
        });
    }

    PvResult SetBoolean(bool value) override {
        if (Type() != PvGenTypeBoolean) return PvResult::NOT_SUPPORTED;
        return Write(
            [&](ArvGcNode* node) {
                GErrorHolder error;
                arv_gc_boolean_set_value(ARV_GC_BOOLEAN(node), value ? TRUE : FALSE, error.out());
                return ResultOf(error);
            },
            [&] {
                RememberedWrite write;
                write.kind = RememberedWrite::Kind::Boolean;
                write.boolean = value;
                return write;
            });
    }

    // --- strings ---
    PvResult GetString(std::string& value) const override {
        if (Type() != PvGenTypeString) return PvResult::NOT_SUPPORTED;
        return With([&](ArvGcNode* node) {
            GErrorHolder error;
            const char* read = arv_gc_string_get_value(ARV_GC_STRING(node), error.out());
            // The text belongs to the node, so it is copied into the caller's string here, within
            // the access. A null pointer without an error becomes an empty string.
            if (!error.failed()) value = read != nullptr ? read : "";
            return ResultOf(error);
        });
    }

    PvResult SetString(const std::string& value) override {
        if (Type() != PvGenTypeString) return PvResult::NOT_SUPPORTED;
        return Write(
            [&](ArvGcNode* node) -> PvResult {
                ArvGcString* text = ARV_GC_STRING(node);
                GErrorHolder error;
                const gint64 maxLength = arv_gc_string_get_max_length(text, error.out());
                // The limit applies only if it was read without error and is not negative. It is
                // compared in bytes, so with a limit of 4 the UTF-8 text "café" is refused, as it
                // takes 5 bytes. A text of exactly the maximum length is accepted.
                if (!error.failed() && maxLength >= 0 &&
                    static_cast<int64_t>(value.size()) > maxLength) {
                    return PvResult::OUT_OF_RANGE;
                }
                // The holder can be used again because out() clears the earlier error, so a failed
                // length query does not show up as a failed write.
                arv_gc_string_set_value(text, value.c_str(), error.out());
                return ResultOf(error);
            },
            [&] {
                RememberedWrite write;
                write.kind = RememberedWrite::Kind::String;
                write.text = value;
                return write;
            });
    }

    // --- commands ---
    PvResult Execute() override {
        if (Type() != PvGenTypeCommand) return PvResult::NOT_SUPPORTED;
        // The null second argument keeps the command out of the remembered writes, while the
        // permission check and the update notice still apply.
        return Write(
            [](ArvGcNode* node) {
                GErrorHolder error;
                arv_gc_command_execute(ARV_GC_COMMAND(node), error.out());
                return ResultOf(error);
            },
            nullptr);
    }

    // --- enumerations ---
    PvResult GetEnum(EnumEntry& current) const override {
        if (Type() != PvGenTypeEnum) return PvResult::NOT_SUPPORTED;
        return With([&](ArvGcNode* node) {
            ArvGcEnumeration* enumeration = ARV_GC_ENUMERATION(node);
            GErrorHolder error;
            const gint64 value = arv_gc_enumeration_get_int_value(enumeration, error.out());
            if (error.failed()) return ResultOf(error);
            // From here on the call succeeds. If no entry carries the value, the number is
            // returned with an empty name.
            current.value = value;
            current.name.clear();
            for (const GSList* item = arv_gc_enumeration_get_entries(enumeration); item;
                 item = item->next) {
                auto* entry = static_cast<ArvGcEnumEntry*>(item->data);
                GErrorHolder entryError;
                // The number returned by a failed read has no meaning and could equal the wanted
                // value by chance, so a match counts only without an error. A separate holder is
                // used for each entry, and an unreadable one is passed over.
                if (arv_gc_enum_entry_get_value(entry, entryError.out()) == value &&
                    !entryError.failed()) {
                    current.name = arv_gc_feature_node_get_name(ARV_GC_FEATURE_NODE(entry));
                    break;
                }
            }
            return PvResult(PvResult::OK);
        });
    }

    PvResult SetEnumByName(const std::string& name) override {
        if (Type() != PvGenTypeEnum) return PvResult::NOT_SUPPORTED;
        return Write(
            [&](ArvGcNode* node) -> PvResult {
                ArvGcEnumeration* enumeration = ARV_GC_ENUMERATION(node);
                GErrorHolder error;
                GArray<const char*> names;
                names.items = arv_gc_enumeration_dup_available_string_values(
                    enumeration, &names.count, error.out());
                if (error.failed()) return ResultOf(error);
                // The name is matched exactly, including case, against the entries available right
                // now. An entry that exists but is currently unavailable gives OUT_OF_RANGE, and
                // so does an empty list.
                const bool known = std::any_of(names.items, names.items + names.count,
                                               [&](const char* entry) { return name == entry; });
                if (!known) return PvResult::OUT_OF_RANGE;
                arv_gc_enumeration_set_string_value(enumeration, name.c_str(), error.out());
                return ResultOf(error);
            },
            [&] {
                RememberedWrite write;
                write.kind = RememberedWrite::Kind::Enum;
                write.text = name;
                return write;
            });
    }

    PvResult SetEnumByValue(int64_t value) override {
        if (Type() != PvGenTypeEnum) return PvResult::NOT_SUPPORTED;
        // Carries the entry's name from the operation to the function that builds the remembered
        // write. This relies on Write running the operation first.
        std::string entryName;
        PvResult result = Write(
            [&](ArvGcNode* node) -> PvResult {
                ArvGcEnumeration* enumeration = ARV_GC_ENUMERATION(node);
                GErrorHolder error;
                GArray<gint64> values;
                values.items = arv_gc_enumeration_dup_available_int_values(
                    enumeration, &values.count, error.out());
                if (error.failed()) return ResultOf(error);
                // As with names, only values of currently available entries are accepted; others
                // are refused before anything is written.
                if (std::find(values.items, values.items + values.count, value) ==
                    values.items + values.count) {
                    return PvResult::OUT_OF_RANGE;
                }
                arv_gc_enumeration_set_int_value(enumeration, value, error.out());
                if (!error.failed()) {
                    // Enumeration writes are remembered by name, so the entry name is read back
                    // from the node after the number has been set. SetEnumByName stores the same
                    // form.
                    const char* name =
                        arv_gc_enumeration_get_string_value(enumeration, error.out());
                    entryName = name != nullptr ? name : "";
                    return PvResult(PvResult::OK);
                }
                return ResultOf(error);
            },
            [&] {
                RememberedWrite write;
                write.kind = RememberedWrite::Kind::Enum;
                write.text = entryName;
                return write;
            });
        return result;
    }

    std::vector<EnumEntry> GetEnumEntries() const override {
        std::vector<EnumEntry> entries;
        if (Type() != PvGenTypeEnum) return entries;
        // The result of With is not needed: if the node cannot be reached, the list simply stays
        // empty.
        With([&](ArvGcNode* node) {
            for (const GSList* item = arv_gc_enumeration_get_entries(ARV_GC_ENUMERATION(node));
                 item; item = item->next) {
                auto* entry = static_cast<ArvGcEnumEntry*>(item->data);
                ArvGcFeatureNode* feature = ARV_GC_FEATURE_NODE(entry);
                GErrorHolder error;
                const bool usable =
                    arv_gc_feature_node_is_implemented(feature, error.out()) && !error.failed() &&
                    arv_gc_feature_node_is_available(feature, error.out()) && !error.failed();
                // Skips entries that cannot be selected at present, so the list can differ between
                // calls. GetEnum searches all entries, and can therefore name a current value that
                // is absent here.
                if (!usable) continue;
                const gint64 value = arv_gc_enum_entry_get_value(entry, error.out());
                if (error.failed()) continue;
                entries.push_back(EnumEntry{arv_gc_feature_node_get_name(feature), value});
            }
            return PvResult(PvResult::OK);
        });
        return entries;
    }

  private:
    using Operation = std::function<PvResult(ArvGcNode*)>;

    // Runs the operation on this feature's node of the current tree.
    PvResult With(const Operation& operation) const {
        return session_->Access([&](ArvDevice*, ArvGc* genicam) -> PvResult {
            ArvGcNode* node = arv_gc_get_node(genicam, Name().c_str());
            if (node == nullptr) return PvResult::NOT_FOUND;
            // The operations cast the node with the ARV_GC macros without checking it again, so
            // the kind has to be confirmed first. A tree that has the same name under another type
            // gives NOT_SUPPORTED.
            if (!NodeIsOfKind(node, Type())) return PvResult::NOT_SUPPORTED;
            return operation(node);
        });
    }

    // A write: refused without control; a successful one is remembered for
    // RestoreConfiguration (commands are not) and notifies the sinks.
    PvResult Write(const Operation& operation, const std::function<RememberedWrite()>& remember) {
        if (!session_->MayWrite()) return PvResult::ACCESS_DENIED;
        PvResult result = With(operation);
        if (result.IsFailure()) return result;
        // The builder runs after the operation and so can use what it found out, as SetEnumByValue
        // does. It fills in the kind and value, and the feature name is added here for all of
        // them.
        if (remember) {
            RememberedWrite write = remember();
            write.name = Name();
            session_->Remember(std::move(write));
        }
        RaiseUpdate();
        return result;
    }

    // The caller must fill in defaults first, as each limit is replaced only if its own read
    // succeeds. One holder serves all three reads because out() clears it before each. An
    // increment of 1 or less is ignored, so a reported 0 cannot become a divisor in SetInteger.
    static void ReadIntegerRange(ArvGcInteger* integer, int64_t& min, int64_t& max,
                                 int64_t& increment) {
        GErrorHolder error;
        const gint64 readMin = arv_gc_integer_get_min(integer, error.out());
        if (!error.failed()) min = readMin;
        const gint64 readMax = arv_gc_integer_get_max(integer, error.out());
        if (!error.failed()) max = readMax;
        const gint64 readIncrement = arv_gc_integer_get_inc(integer, error.out());
        if (!error.failed() && readIncrement > 1) increment = readIncrement;
    }

    // Works like ReadIntegerRange: the caller supplies the defaults, and each limit stands or
    // falls by itself.
    static void ReadFloatRange(ArvGcFloat* real, double& min, double& max) {
        GErrorHolder error;
        const double readMin = arv_gc_float_get_min(real, error.out());
        if (!error.failed()) min = readMin;
        const double readMax = arv_gc_float_get_max(real, error.out());
        if (!error.failed()) max = readMax;
    }

    GevSession* const session_;  // owns the tree that owns this node
};

}  // namespace

// Returns PvGenTypeUndefined for null and for nodes that are not features a user can set or read,
// such as categories, ports, groups and single enumeration entries.
PvGenType KindOfNode(ArvGcNode* node) {
    if (node == nullptr || !ARV_IS_GC_FEATURE_NODE(node)) return PvGenTypeUndefined;
    if (ARV_IS_GC_ENUM_ENTRY(node) || ARV_IS_GC_CATEGORY(node) || ARV_IS_GC_PORT(node) ||
        ARV_IS_GC_REGISTER_DESCRIPTION_NODE(node) || ARV_IS_GC_GROUP_NODE(node)) {
        return PvGenTypeUndefined;
    }
    // The order of these tests matters because a node can satisfy several. An Aravis enumeration
    // also implements the integer and string interfaces, so it must be tested before both.
    // Integers, floats and strings backed by a register are registers too, so the plain register
    // test comes last.
    if (ARV_IS_GC_ENUMERATION(node)) return PvGenTypeEnum;
    if (ARV_IS_GC_COMMAND(node)) return PvGenTypeCommand;
    if (ARV_IS_GC_BOOLEAN(node)) return PvGenTypeBoolean;
    if (ARV_IS_GC_INTEGER(node)) return PvGenTypeInteger;
    if (ARV_IS_GC_FLOAT(node)) return PvGenTypeFloat;
    if (ARV_IS_GC_STRING(node)) return PvGenTypeString;
    if (ARV_IS_GC_REGISTER(node)) return PvGenTypeRegister;
    return PvGenTypeUndefined;
}

// PvGenTypeUndefined as the kind matches null and every unclassified node, so callers should pass
// a real kind.
bool NodeIsOfKind(ArvGcNode* node, PvGenType kind) { return KindOfNode(node) == kind; }

// Walks the tree depth first and reports a node before its children; the starting node itself is
// not reported. The callback is a plain function pointer, and context is handed to it unchanged. A
// name is passed as the tree's own pointer, so the callback must copy it to keep it.
void ForEachFeatureImpl(ArvDomNode* node, void (*add)(void*, const char*, PvGenType),
                        void* context) {
    // Features sit under the description, in groups, and as entries of
    // structured registers; every element is searched.
    for (ArvDomNode* child = arv_dom_node_get_first_child(node); child != nullptr;
         child = arv_dom_node_get_next_sibling(child)) {
        if (ARV_IS_GC_NODE(child)) {
            const PvGenType kind = KindOfNode(ARV_GC_NODE(child));
            const char* name = ARV_IS_GC_FEATURE_NODE(child)
                                   ? arv_gc_feature_node_get_name(ARV_GC_FEATURE_NODE(child))
                                   : nullptr;
            // Nodes without a usable kind or name are not reported, but their children are still
            // searched below. This is how features inside groups are reached.
            if (kind != PvGenTypeUndefined && name != nullptr && *name != '\0') {
                add(context, name, kind);
            }
        }
        ForEachFeatureImpl(child, add, context);
    }
}

// The kind should come from KindOfNode for the node of that name, otherwise With refuses each
// access. The session is kept as a plain pointer and must outlive any use of the feature.
std::shared_ptr<FeatureNode> MakeFeatureNode(GevSession* session, const std::string& name,
                                             PvGenType kind) {
    return std::make_shared<GevFeatureNode>(session, name, kind);
}

}  // namespace zynsdk::gev
