// The feature tree: narrowing, absent features, hiding and replacing.
#include <gtest/gtest.h>
#include <zynsdk/transport/Transport.h>

namespace {

using zynsdk::ValueFeatureNode;

// Gives each test a fresh tree with one feature of each kind, so no test sees what another one
// removed or replaced.
class ParameterArrayTest : public ::testing::Test {
  protected:
    // The order matters: the index test expects Width at 0 and PixelFormat at 5, and other tests
    // count six features in all.
    void SetUp() override {
        features.Add(ValueFeatureNode::Integer("Width", 640));
        features.Add(ValueFeatureNode::Float("AcquisitionFrameRate", 30.0));
        features.Add(ValueFeatureNode::Boolean("PLC_ctrl0", false));
        features.Add(ValueFeatureNode::String("DeviceModelName", "model"));
        features.Add(ValueFeatureNode::Command("AcquisitionStart"));
        features.Add(ValueFeatureNode::Enum("PixelFormat", {{"Mono8", 0x01080001}}, "Mono8"));
    }
    PvGenParameterArray features;
};

TEST_F(ParameterArrayTest, EachKindNarrowsToItsOwnClassOnly) {
    const struct {
        const char* name;
        PvGenType type;
    } kKinds[] = {
        {"Width", PvGenTypeInteger},
        {"AcquisitionFrameRate", PvGenTypeFloat},
        {"PLC_ctrl0", PvGenTypeBoolean},
        {"DeviceModelName", PvGenTypeString},
        {"AcquisitionStart", PvGenTypeCommand},
        {"PixelFormat", PvGenTypeEnum},
    };
    // Each getter is checked in both directions. For Width, GetInteger has to find the feature and
    // the other five getters have to give null, so a getter that ignores the kind fails on the
    // rows that are not its own.
    for (const auto& row : kKinds) {
        PvGenParameter* feature = features.Get(row.name);
        ASSERT_NE(feature, nullptr) << row.name;
        // Starts as undefined, so the comparison passes only if GetType really writes the kind.
        PvGenType type = PvGenTypeUndefined;
        ASSERT_TRUE(feature->GetType(type).IsOK());
        EXPECT_EQ(type, row.type) << row.name;
        EXPECT_TRUE(feature->GetName() == row.name);
        const PvString name(row.name);
        // The typed getters and dynamic_cast agree: only the feature's kind.
        EXPECT_EQ(features.GetInteger(name) != nullptr, row.type == PvGenTypeInteger) << row.name;
        EXPECT_EQ(features.GetFloat(name) != nullptr, row.type == PvGenTypeFloat) << row.name;
        EXPECT_EQ(features.GetBoolean(name) != nullptr, row.type == PvGenTypeBoolean) << row.name;
        EXPECT_EQ(features.GetString(name) != nullptr, row.type == PvGenTypeString) << row.name;
        EXPECT_EQ(features.GetCommand(name) != nullptr, row.type == PvGenTypeCommand) << row.name;
        EXPECT_EQ(features.GetEnum(name) != nullptr, row.type == PvGenTypeEnum) << row.name;
        EXPECT_EQ(dynamic_cast<PvGenInteger*>(feature) != nullptr, row.type == PvGenTypeInteger);
        EXPECT_EQ(dynamic_cast<PvGenEnum*>(feature) != nullptr, row.type == PvGenTypeEnum);
    }
}

TEST_F(ParameterArrayTest, AbsentAndMisspelledNamesGiveNull) {
    EXPECT_EQ(features.Get("Widht"), nullptr);
    EXPECT_EQ(features.Get("width"), nullptr);  // case-sensitive
    EXPECT_EQ(features.Get(""), nullptr);
    // A typed getter gives null for a name that is absent just as it does for a feature of another
    // kind, so null alone does not tell the two apart.
    EXPECT_EQ(features.GetInteger("TestImageSelector"), nullptr);
    // The count is one past the last valid index: with six features, index 6 gives null instead of
    // failing.
    EXPECT_EQ(features.Get(features.GetCount()), nullptr);
    EXPECT_EQ(features.Add(nullptr), nullptr);
}

TEST_F(ParameterArrayTest, CountAndIndexFollowTheOrderAdded) {
    ASSERT_EQ(features.GetCount(), 6u);
    EXPECT_TRUE(features.Get(0u)->GetName() == "Width");
    EXPECT_TRUE(features.Get(5u)->GetName() == "PixelFormat");
    // Removing closes the gap. The feature that was at index 1 moves to 0, so an index must not be
    // kept across a Remove.
    features.Remove("Width");
    ASSERT_EQ(features.GetCount(), 5u);
    EXPECT_TRUE(features.Get(0u)->GetName() == "AcquisitionFrameRate");
}

TEST_F(ParameterArrayTest, RemoveHidesAndRestoreBringsTheSameFeatureBack) {
    PvGenInteger* width = features.GetInteger("Width");
    ASSERT_NE(width, nullptr);
    features.Remove("Width");
    EXPECT_EQ(features.Get("Width"), nullptr);
    int64_t value = 0;
    EXPECT_TRUE(width->GetValue(value).IsOK());  // a held pointer stays valid
    // Restore needs only the name, because the array keeps hidden features. The same object comes
    // back, so pointers taken before and after are equal.
    features.Restore("Width");
    EXPECT_EQ(features.GetInteger("Width"), width);

    features.Clear();
    EXPECT_EQ(features.GetCount(), 0u);
    EXPECT_EQ(features.Get("PixelFormat"), nullptr);
    // Clear hides features as Remove does instead of destroying them, so a single one can be
    // brought back by name.
    features.Restore("PixelFormat");
    EXPECT_NE(features.GetEnum("PixelFormat"), nullptr);
    features.Remove("NoSuchFeature");  // harmless
}

TEST_F(ParameterArrayTest, AddingAnExistingNameReplacesItButKeepsTheOldFeatureAlive) {
    // Taken before the replacement, since looking up Width afterwards gives the new feature.
    PvGenInteger* old = features.GetInteger("Width");
    auto node = ValueFeatureNode::Integer("Width", 1024);
    PvGenParameter* replacement = features.Add(node);
    EXPECT_EQ(features.Get("Width"), replacement);
    EXPECT_NE(replacement, old);
    // The new Width takes the place of the old one instead of adding a seventh feature.
    EXPECT_EQ(features.GetCount(), 6u);
    int64_t value = 0;
    ASSERT_TRUE(old->GetValue(value).IsOK());  // still usable: never destroyed
    EXPECT_EQ(value, 640);
    // The same variable is read again: it held 640 from the old feature and has to become 1024
    // from the new one.
    features.GetInteger("Width")->GetValue(value);
    EXPECT_EQ(value, 1024);
}

TEST_F(ParameterArrayTest, EnumerationEntriesByIndex) {
    PvGenEnum* format = features.GetEnum("PixelFormat");
    int64_t count = 0;
    ASSERT_TRUE(format->GetEntriesCount(count).IsOK());
    EXPECT_EQ(count, 1);
    PvString name;
    int64_t value = 0;
    ASSERT_TRUE(format->GetEntryName(0, name).IsOK());
    ASSERT_TRUE(format->GetEntryValue(0, value).IsOK());
    EXPECT_TRUE(name == "Mono8");
    EXPECT_EQ(value, 0x01080001);
    // Valid indexes run from 0 to count - 1. With one entry, 1 is just past the end and -1 just
    // before the start, and both are refused.
    EXPECT_EQ(format->GetEntryName(1, name), PvResult::OUT_OF_RANGE);
    EXPECT_EQ(format->GetEntryValue(-1, value), PvResult::OUT_OF_RANGE);
    EXPECT_EQ(format->SetValue(""), PvResult::OUT_OF_RANGE);
    // The explicit type selects setting by number. A number that belongs to no entry is refused,
    // just as an unknown name is.
    EXPECT_EQ(format->SetValue(int64_t{5}), PvResult::OUT_OF_RANGE);
}

TEST_F(ParameterArrayTest, IntegerRangeAccessors) {
    PvGenParameterArray ranged;
    ranged.Add(ValueFeatureNode::Integer("OffsetX", 0, 0, 1023, 2));
    PvGenInteger* offset = ranged.GetInteger("OffsetX");
    // None of the expected results is -1, so a getter that leaves its argument untouched is
    // noticed.
    int64_t min = -1, max = -1, increment = -1;
    offset->GetMin(min);
    offset->GetMax(max);
    offset->GetIncrement(increment);
    EXPECT_EQ(min, 0);
    EXPECT_EQ(max, 1023);
    EXPECT_EQ(increment, 2);
    // 1024 is one above the maximum but fits the increment of 2, so only the upper limit can be
    // the reason for the refusal.
    EXPECT_EQ(offset->SetValue(1024), PvResult::OUT_OF_RANGE);
}

}  // namespace
