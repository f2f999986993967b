// In-memory feature nodes: kinds, ranges, hooks, faults and parameter sinks.
#include <gtest/gtest.h>
#include <zynsdk/transport/Transport.h>

#include <atomic>
#include <climits>
#include <cmath>
#include <thread>

#include "Helpers.h"

namespace {

using zynsdk::EnumEntry;
using zynsdk::ValueFeatureNode;

// The numbers after the name are initial value, minimum, maximum and increment. 9004 fits the step
// but exceeds the maximum; 1441 is within the limits but 865 above the minimum, which four does
// not divide. INT64_MIN minus 576 would overflow, so the limits have to be checked before any step
// arithmetic.
TEST(ValueFeatureNodeTest, IntegerRefusesValuesOutsideItsRangeOrIncrement) {
    auto node = ValueFeatureNode::Integer("GevSCPSPacketSize", 1500, 576, 9000, 4);
    const struct {
        int64_t value;
        uint32_t result;
    } kWrites[] = {
        {576, PvResult::OK},
        {9000, PvResult::OK},
        {1440, PvResult::OK},
        {575, PvResult::OUT_OF_RANGE},
        {9001, PvResult::OUT_OF_RANGE},
        {9004, PvResult::OUT_OF_RANGE},
        {0, PvResult::OUT_OF_RANGE},
        {-4, PvResult::OUT_OF_RANGE},
        {1441, PvResult::OUT_OF_RANGE},
        {INT64_MIN, PvResult::OUT_OF_RANGE},
    };
    for (const auto& row : kWrites) {
        // Puts a known value back before each row, so that a refused write can be told from an
        // accepted one by what is stored afterwards.
        ASSERT_TRUE(node->SetInteger(1500).IsOK());
        EXPECT_EQ(node->SetInteger(row.value).GetCode(), row.result) << row.value;
        int64_t stored = 0;
        ASSERT_TRUE(node->GetInteger(stored).IsOK());
        EXPECT_EQ(stored, row.result == PvResult::OK ? row.value : 1500) << row.value;
    }
    int64_t min = 0, max = 0, increment = 0;
    ASSERT_TRUE(node->GetIntegerRange(min, max, increment).IsOK());
    EXPECT_EQ(min, 576);
    EXPECT_EQ(max, 9000);
    EXPECT_EQ(increment, 4);
}

// Without limits the node takes the whole signed 64-bit range. Both extremes are tried, since
// computing a distance from the minimum could overflow there.
TEST(ValueFeatureNodeTest, FullRangeIntegerTakesEvery64BitValue) {
    auto node = ValueFeatureNode::Integer("PLC_Interrupt_FIFO0_Timestamp", 0);
    for (int64_t value : {INT64_MIN, int64_t{-1}, int64_t{0x123456789ABCDEF0}, INT64_MAX}) {
        ASSERT_TRUE(node->SetInteger(value).IsOK());
        int64_t stored = 0;
        node->GetInteger(stored);
        EXPECT_EQ(stored, value);
    }
}

// A node answers calls of a kind other than its own with NOT_SUPPORTED and does not convert: a
// boolean does not read as an integer, nor does it accept the text "1".
TEST(ValueFeatureNodeTest, OperationsOfAnotherKindAreNotSupported) {
    auto integer = ValueFeatureNode::Integer("Width", 8);
    auto boolean = ValueFeatureNode::Boolean("PLC_ctrl0", false);
    auto command = ValueFeatureNode::Command("AcquisitionStart");
    double real = 0;
    bool flag = false;
    int64_t number = 0;
    EnumEntry entry;
    std::string text;
    EXPECT_EQ(integer->GetFloat(real), PvResult::NOT_SUPPORTED);
    EXPECT_EQ(integer->SetBoolean(true), PvResult::NOT_SUPPORTED);
    EXPECT_EQ(integer->Execute(), PvResult::NOT_SUPPORTED);
    EXPECT_EQ(integer->GetEnum(entry), PvResult::NOT_SUPPORTED);
    EXPECT_EQ(boolean->GetInteger(number), PvResult::NOT_SUPPORTED);
    EXPECT_EQ(boolean->SetString("1"), PvResult::NOT_SUPPORTED);
    EXPECT_EQ(command->GetBoolean(flag), PvResult::NOT_SUPPORTED);
    EXPECT_EQ(command->GetString(text), PvResult::NOT_SUPPORTED);
    // The entry list is returned directly, without a result code, so a node of another kind can
    // only answer with an empty one.
    EXPECT_TRUE(integer->GetEnumEntries().empty());
}

// The entry values begin at 2 so that a value cannot be mistaken for a position in the list: 2
// selects Off, the first entry, and 1 is refused although a second entry exists.
TEST(ValueFeatureNodeTest, EnumerationSetsByNameOrValueAndRefusesOthers) {
    auto node = ValueFeatureNode::Enum("TimerTriggerSource",
                                       {{"Off", 2}, {"Continuous", 3}, {"PLC_Q", 4}}, "Continuous");
    EnumEntry current;
    ASSERT_TRUE(node->GetEnum(current).IsOK());
    EXPECT_EQ(current.name, "Continuous");
    EXPECT_EQ(current.value, 3);

    EXPECT_TRUE(node->SetEnumByName("PLC_Q").IsOK());
    node->GetEnum(current);
    EXPECT_EQ(current.value, 4);
    EXPECT_TRUE(node->SetEnumByValue(2).IsOK());
    node->GetEnum(current);
    EXPECT_EQ(current.name, "Off");

    EXPECT_EQ(node->SetEnumByName("plc_q"), PvResult::OUT_OF_RANGE);  // exact names
    EXPECT_EQ(node->SetEnumByName(""), PvResult::OUT_OF_RANGE);
    EXPECT_EQ(node->SetEnumByValue(1), PvResult::OUT_OF_RANGE);
    // The three refused writes must have left the entry chosen before them in force.
    node->GetEnum(current);
    EXPECT_EQ(current.name, "Off");

    // An unknown initial entry falls back to the first one.
    auto fallback = ValueFeatureNode::Enum("E", {{"A", 7}, {"B", 8}}, "Z");
    fallback->GetEnum(current);
    EXPECT_EQ(current.value, 7);
}

TEST(ValueFeatureNodeTest, FloatRangeStringAndBoolean) {
    auto rate = ValueFeatureNode::Float("AcquisitionFrameRate", 30.0, 0.0, 100.0);
    // The limits themselves belong to the range.
    EXPECT_TRUE(rate->SetFloat(100.0).IsOK());
    EXPECT_EQ(rate->SetFloat(100.5), PvResult::OUT_OF_RANGE);
    EXPECT_EQ(rate->SetFloat(-1.0), PvResult::OUT_OF_RANGE);
    // NaN compares false with both limits, so a check for "below minimum or above maximum" alone
    // would let it through.
    EXPECT_EQ(rate->SetFloat(std::nan("")), PvResult::OUT_OF_RANGE);
    double value = 0;
    rate->GetFloat(value);
    EXPECT_EQ(value, 100.0);

    auto name = ValueFeatureNode::String("DeviceUserID", "left");
    EXPECT_TRUE(name->SetString("right").IsOK());
    std::string text;
    name->GetString(text);
    EXPECT_EQ(text, "right");

    auto flag = ValueFeatureNode::Boolean("PLC_ctrl1", false);
    EXPECT_TRUE(flag->SetBoolean(true).IsOK());
    bool on = false;
    flag->GetBoolean(on);
    EXPECT_TRUE(on);
}

// Two separate ways to refuse a host write: the read-only flag answers WRITE_PROTECTED, an
// injected failure answers with the code it was given. The Store calls act as the device and pass
// by both, as well as the range.
TEST(ValueFeatureNodeTest, ReadOnlyAndInjectedFailureRefuseHostWritesButNotDeviceStores) {
    auto node = ValueFeatureNode::Integer("PLC_Interrupt_FIFO0_BlockID", 5);
    node->SetReadOnly(true);
    EXPECT_FALSE(node->IsWritable());
    EXPECT_EQ(node->SetInteger(6), PvResult::WRITE_PROTECTED);
    node->StoreInteger(7);
    int64_t value = 0;
    node->GetInteger(value);
    EXPECT_EQ(value, 7);

    auto width = ValueFeatureNode::Integer("Width", 640, 8, 1024);
    width->SetFailure(PvResult::ACCESS_DENIED);
    EXPECT_EQ(width->SetInteger(320), PvResult::ACCESS_DENIED);
    width->StoreInteger(2000);  // no range check on the device side
    width->GetInteger(value);
    EXPECT_EQ(value, 2000);
    // Code 0 takes the injected failure away again. The stored 2000 lies outside the range, but
    // only the new value is checked, so writing 320 succeeds.
    width->SetFailure(0);
    EXPECT_TRUE(width->SetInteger(320).IsOK());

    auto command = ValueFeatureNode::Command("AcquisitionStart");
    command->SetFailure(PvResult::NETWORK_ERROR);
    EXPECT_EQ(command->Execute(), PvResult::NETWORK_ERROR);
}

// A write passes through the write hook, is then stored, and last reaches the changed hook. The
// first hook sees the new value as pending and the old one as stored; the second finds the new
// value in place.
TEST(ValueFeatureNodeTest, WriteHookSeesThePendingValueAndCanRefuseIt) {
    auto node = ValueFeatureNode::Integer("Width", 640, 8, 4096);
    std::vector<int64_t> seen;
    node->SetWriteHook([&](ValueFeatureNode& self) -> PvResult {
        seen.push_back(self.PendingInteger());
        int64_t stored = 0;
        self.GetInteger(stored);
        seen.push_back(stored);  // the old value is still in force
        // The hook's result becomes the result of the write. 801 is inside the range of the node
        // and leaves a remainder of 1 here, so this refusal comes from the hook.
        return self.PendingInteger() % 8 == 0 ? PvResult() : PvResult(PvResult::OUT_OF_RANGE);
    });
    int changed = 0;
    node->SetChangedHook([&](ValueFeatureNode& self) {
        int64_t stored = 0;
        self.GetInteger(stored);
        EXPECT_EQ(stored, 800);
        ++changed;
    });
    EXPECT_TRUE(node->SetInteger(800).IsOK());
    EXPECT_EQ(node->SetInteger(801), PvResult::OUT_OF_RANGE);
    // The changed hook ran for 800 only; a refused write does not reach it.
    EXPECT_EQ(changed, 1);
    // Pairs of pending and stored value: 800 over the initial 640, then 801 over the 800 that the
    // first write left.
    EXPECT_EQ(seen, (std::vector<int64_t>{800, 640, 801, 800}));

    auto mode = ValueFeatureNode::Enum("AcquisitionMode", {{"Continuous", 0}, {"SingleFrame", 1}},
                                       "Continuous");
    std::string pendingName;
    mode->SetWriteHook([&](ValueFeatureNode& self) -> PvResult {
        // The write below is made by number, yet the pending text is already the name of the
        // matching entry.
        pendingName = self.PendingString();
        return PvResult();
    });
    mode->SetEnumByValue(1);
    EXPECT_EQ(pendingName, "SingleFrame");
}

TEST(ValueFeatureNodeTest, CommandRunsItsHooksAndSourcesComputeReads) {
    auto command = ValueFeatureNode::Command("Reset");
    int runs = 0;
    // A command has no value that could change, so this hook is where its action goes; it runs at
    // each Execute.
    command->SetChangedHook([&](ValueFeatureNode&) { ++runs; });
    EXPECT_TRUE(command->Execute().IsOK());
    EXPECT_TRUE(command->Execute().IsOK());
    EXPECT_EQ(runs, 2);

    auto images = ValueFeatureNode::Integer("ImagesCount", 0);
    int64_t live = 41;
    // The source takes the place of the stored 0 and is called when the node is read: the first
    // read raises 41 to 42. It captures a local by reference, so the node must not be read after
    // that local is gone.
    images->SetIntegerSource([&] { return ++live; });
    int64_t value = 0;
    images->GetInteger(value);
    EXPECT_EQ(value, 42);

    auto rate = ValueFeatureNode::Float("AcquisitionRateAverage", 0.0);
    rate->SetFloatSource([] { return 12.5; });
    double real = 0;
    rate->GetFloat(real);
    EXPECT_EQ(real, 12.5);
}

// --- parameter sinks -------------------------------------------------------

class CountingSink : public PvGenEventSink {
  public:
    void OnParameterUpdate(PvGenParameter* parameter) override {
        last = parameter;
        ++calls;
    }
    // Atomic, so that a test may read them while a notification runs on another thread.
    std::atomic<int> calls{0};
    std::atomic<PvGenParameter*> last{nullptr};
};

TEST(FeatureSinkTest, HostWritesNotifyOnTheWritersThreadWithTheFeature) {
    PvGenParameterArray features;
    auto node = ValueFeatureNode::Integer("Width", 640);
    // The array wraps the node in a parameter object. This pointer, not the node, is what sinks
    // receive and what is compared below.
    PvGenParameter* width = features.Add(node);
    CountingSink first;
    CountingSink second;
    ASSERT_TRUE(width->RegisterEventSink(&first).IsOK());
    ASSERT_TRUE(width->RegisterEventSink(&second).IsOK());
    EXPECT_EQ(width->RegisterEventSink(&first), PvResult::STATE_ERROR);
    EXPECT_EQ(width->RegisterEventSink(nullptr), PvResult::INVALID_PARAMETER);

    ASSERT_TRUE(features.GetInteger("Width")->SetValue(320).IsOK());
    EXPECT_EQ(first.calls, 1);  // once, although registered twice
    EXPECT_EQ(second.calls, 1);
    EXPECT_EQ(first.last, width);

    node->StoreInteger(100);  // silent device store
    // The second argument asks the store to notify; without it, as in the line above, sinks hear
    // nothing.
    node->StoreInteger(101, true);
    EXPECT_EQ(first.calls, 2);

    ASSERT_TRUE(width->UnregisterEventSink(&first).IsOK());
    EXPECT_EQ(width->UnregisterEventSink(&first), PvResult::NOT_FOUND);
    node->RaiseUpdate();
    EXPECT_EQ(first.calls, 2);
    // The three are the host write, the notifying store and the raised update; the first sink was
    // removed before the last of these and stays at two.
    EXPECT_EQ(second.calls, 3);
}

// A sink that blocks inside its notification until the test lets it go.
class BlockingSink : public PvGenEventSink {
  public:
    // Reports that it is running, then holds the raising thread until released. The counter goes
    // up last, so a value of 1 means the notification has run to its end.
    void OnParameterUpdate(PvGenParameter*) override {
        entered.Open();
        release.Wait();
        ++finished;
    }
    sdktest::Gate entered;
    sdktest::Gate release;
    std::atomic<int> finished{0};
};

// RemoveSink must not return while a notification to that sink is running on another thread.
// Otherwise the owner could destroy the sink while its method is still executing.
TEST(FeatureSinkTest, UnregisterWaitsForTheRunningNotification) {
    auto node = ValueFeatureNode::Integer("PLC_Interrupt_FIFO0_Timestamp", 0);
    BlockingSink sink;
    ASSERT_TRUE(node->AddSink(&sink).IsOK());
    std::thread raiser([&] { node->RaiseUpdate(); });
    // Only once the sink is known to be inside its notification may the removal start; if it came
    // first, there would be nothing to wait for.
    ASSERT_TRUE(sink.entered.Wait());

    std::atomic<bool> unregistered{false};
    std::thread remover([&] {
        node->RemoveSink(&sink);
        unregistered = true;
    });
    // Gives the remover time to return too early. The pause can only let such an error slip by; it
    // cannot make correct code fail.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(unregistered);  // still inside the notification
    sink.release.Open();
    remover.join();
    raiser.join();
    EXPECT_TRUE(unregistered);
    EXPECT_EQ(sink.finished, 1);  // returned only after the notification ended
}

class SelfRemovingSink : public PvGenEventSink {
  public:
    // Keeps only a reference, so the node has to outlive the sink.
    explicit SelfRemovingSink(zynsdk::FeatureNode& node) : node_(node) {}
    void OnParameterUpdate(PvGenParameter*) override {
        result = node_.RemoveSink(this);
        ++calls;
    }
    PvResult result;
    int calls = 0;

  private:
    zynsdk::FeatureNode& node_;
};

// Removal normally waits for a running notification, so a sink that removes itself is the
// exception: the call comes from the very thread that is notifying.
TEST(FeatureSinkTest, SinkCanUnregisterItselfFromInsideItsNotification) {
    auto node = ValueFeatureNode::Boolean("PLC_ctrl0", false);
    SelfRemovingSink sink(*node);
    CountingSink later;
    node->AddSink(&sink);
    // Registered behind the sink that disappears, to show that a removal in the middle of a round
    // does not skip the next one.
    node->AddSink(&later);
    node->RaiseUpdate();  // would deadlock if it waited for itself
    node->RaiseUpdate();
    EXPECT_TRUE(sink.result.IsOK());
    // The second round no longer reaches the sink, while the one behind it is called in both.
    EXPECT_EQ(sink.calls, 1);
    EXPECT_EQ(later.calls, 2);
}

}  // namespace
