// Camera SDK: GenICam features. A feature tree (PvGenParameterArray) holds
// named features; Get(name) yields the feature (null when absent) and a
// dynamic_cast, or the typed getters, narrow it to its kind (null when it is
// of another kind).
//
// Every feature forwards to a FeatureNode that the transport supplies (the
// virtual IP engine keeps values in memory; a network transport talks to the
// device). All operations are thread-safe.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "PvBase.h"

namespace zynsdk {
class FeatureNode;
struct FeatureTreeAccess;
struct NodeAccess;
}  // namespace zynsdk

enum PvGenType {
    PvGenTypeInteger = 0,
    PvGenTypeEnum = 1,
    PvGenTypeBoolean = 2,
    PvGenTypeString = 3,
    PvGenTypeCommand = 4,
    PvGenTypeFloat = 5,
    PvGenTypeRegister = 6,
    PvGenTypeUndefined = 999,
};

class PvGenParameter;

// Receives a notification after a feature's value changed (set by the host,
// or updated by the device, e.g. the PLC interrupt timestamp). Called on an
// SDK thread for device updates and on the writer's thread for host writes.
class ZYNSDK_API PvGenEventSink {
  public:
    virtual void OnParameterUpdate(PvGenParameter* parameter);
    virtual ~PvGenEventSink();
};

class ZYNSDK_API PvGenParameter {
  public:
    virtual ~PvGenParameter();
    PvResult GetName(PvString& name) const;
    PvString GetName() const;
    PvResult GetType(PvGenType& type) const;
    bool IsAvailable() const;
    bool IsReadable() const;
    bool IsWritable() const;
    // A sink is registered at most once. UnregisterEventSink returns only
    // when no notification to that sink is running any more (unless called
    // from inside that very notification).
    PvResult RegisterEventSink(PvGenEventSink* sink);
    PvResult UnregisterEventSink(PvGenEventSink* sink);

    // For transports: a feature of the node.
    explicit PvGenParameter(std::shared_ptr<zynsdk::FeatureNode> node);

    PvGenParameter(const PvGenParameter&) = delete;
    PvGenParameter& operator=(const PvGenParameter&) = delete;

  protected:
    friend struct zynsdk::NodeAccess;  // the node behind the feature
    std::shared_ptr<zynsdk::FeatureNode> node_;
};

class ZYNSDK_API PvGenInteger : public PvGenParameter {
  public:
    using PvGenParameter::PvGenParameter;
    PvResult GetValue(int64_t& value) const;
    PvResult SetValue(int64_t value);  // OUT_OF_RANGE outside [min, max]
    PvResult GetMin(int64_t& value) const;
    PvResult GetMax(int64_t& value) const;
    PvResult GetIncrement(int64_t& value) const;
};

class ZYNSDK_API PvGenFloat : public PvGenParameter {
  public:
    using PvGenParameter::PvGenParameter;
    PvResult GetValue(double& value) const;
    PvResult SetValue(double value);
    PvResult GetMin(double& value) const;
    PvResult GetMax(double& value) const;
};

class ZYNSDK_API PvGenBoolean : public PvGenParameter {
  public:
    using PvGenParameter::PvGenParameter;
    PvResult GetValue(bool& value) const;
    PvResult SetValue(bool value);
};

class ZYNSDK_API PvGenString : public PvGenParameter {
  public:
    using PvGenParameter::PvGenParameter;
    PvResult GetValue(PvString& value) const;
    PvResult SetValue(const PvString& value);
};

class ZYNSDK_API PvGenCommand : public PvGenParameter {
  public:
    using PvGenParameter::PvGenParameter;
    PvResult Execute();
};

class ZYNSDK_API PvGenEnum : public PvGenParameter {
  public:
    using PvGenParameter::PvGenParameter;
    PvResult GetValue(PvString& entryName) const;
    PvResult GetValue(int64_t& entryValue) const;
    // By entry name; an unknown or empty name gives OUT_OF_RANGE.
    PvResult SetValue(const PvString& entryName);
    PvResult SetValue(const char* entryName) { return SetValue(PvString(entryName)); }
    // By entry integer value; a value that is no entry gives OUT_OF_RANGE.
    PvResult SetValue(int64_t entryValue);
    PvResult GetEntriesCount(int64_t& count) const;
    PvResult GetEntryName(int64_t index, PvString& name) const;
    PvResult GetEntryValue(int64_t index, int64_t& value) const;
};

// A tree of named features. Names are matched exactly (case-sensitive).
class ZYNSDK_API PvGenParameterArray {
  public:
    PvGenParameterArray();
    ~PvGenParameterArray();
    PvGenParameterArray(const PvGenParameterArray&) = delete;
    PvGenParameterArray& operator=(const PvGenParameterArray&) = delete;

    uint32_t GetCount() const;
    PvGenParameter* Get(uint32_t index) const;
    PvGenParameter* Get(const PvString& name) const;  // null when absent
    PvGenParameter* Get(const char* name) const { return Get(PvString(name)); }
    // Narrowed look-ups: null when absent or of another kind.
    PvGenInteger* GetInteger(const PvString& name) const;
    PvGenFloat* GetFloat(const PvString& name) const;
    PvGenBoolean* GetBoolean(const PvString& name) const;
    PvGenString* GetString(const PvString& name) const;
    PvGenCommand* GetCommand(const PvString& name) const;
    PvGenEnum* GetEnum(const PvString& name) const;

    // For transports: builds the tree. A node's kind decides the class of
    // the feature. Adding a name that exists replaces the old feature only
    // when no one can hold a pointer to it any more, so features are never
    // destroyed while the array lives: Remove hides a feature from Get.
    // On a device's tree (which mirrors its connection's) they act on the
    // connection's tree.
    PvGenParameter* Add(std::shared_ptr<zynsdk::FeatureNode> node);
    void Remove(const PvString& name);
    void Restore(const PvString& name);  // undoes Remove
    void Clear();                        // hides every feature

  private:
    friend struct zynsdk::FeatureTreeAccess;
    struct Impl;
    Impl* impl_;
};
