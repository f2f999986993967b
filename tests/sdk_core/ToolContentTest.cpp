// What the feature browser and the terminal of both screens show of a
// feature and do with a value typed for it, on a virtual camera's features.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Helpers.h"
#include "imaging/ToolContent.h"

namespace {

namespace gui = zynsdk::gui;

class ToolContentTest : public sdktest::VirtualCameraTest {
  protected:
    // The camera has to exist before Connect can find it. A failed assertion here makes GoogleTest
    // skip the test body, but TearDown still runs.
    void SetUp() override {
        AddCamera();
        ASSERT_TRUE(device_.Connect("00:11:1c:00:00:01").IsOK());
    }
    void TearDown() override {
        // The device lets go of the camera before the base fixture cleans up.
        device_.Disconnect();
        VirtualCameraTest::TearDown();
    }

    PvGenParameter& Feature(const char* name) {
        PvGenParameter* feature = device_.GetGenParameters()->Get(PvString(name));
        // GoogleTest's ASSERT macros need a function returning void, so this one uses EXPECT. Pass
        // only names the camera has.
        EXPECT_NE(feature, nullptr) << name;
        return *feature;
    }

    PvDevice device_;
};

TEST_F(ToolContentTest, ShowsEachKindOfFeatureWithItsTypeAccessAndValue) {
    struct Case {
        const char* name;
        const char* type;
        const char* access;
        const char* value;
    };
    // These are the values right after SetUp, and the test only reads them. A command has no
    // value, so its text is empty.
    const Case cases[] = {
        {"Width", "Integer", "RW", "640"},
        {"AcquisitionFrameRate", "Float", "RW", "30"},
        {"PLC_ctrl0", "Boolean", "RW", "false"},
        {"PixelBusClockPresent", "Boolean", "RO", "true"},
        {"DeviceVendorName", "String", "RO", "ZYN"},
        {"TestImageSelector", "Enum", "RW", "Off"},
        {"AcquisitionStart", "Command", "RW", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PvGenParameter& feature = Feature(c.name);
        // Starting from undefined makes a GetType that sets nothing show up as "Undefined" instead
        // of the previous row's type.
        PvGenType type = PvGenTypeUndefined;
        feature.GetType(type);
        EXPECT_STREQ(gui::TypeName(type), c.type);
        EXPECT_STREQ(gui::AccessOf(feature).Name(), c.access);
        EXPECT_EQ(gui::ValueText(feature), c.value);
    }
    EXPECT_STREQ(gui::TypeName(PvGenTypeUndefined), "Undefined");
    // The reference cast throws if the feature is not an enum, which fails the test. The
    // comparison below covers the order of the entries too.
    auto& images = dynamic_cast<PvGenEnum&>(Feature("TestImageSelector"));
    EXPECT_EQ(gui::EntryNames(images),
              (std::vector<std::string>{"Off", "GreyHorizontalRamp", "ColourBars",
                                        "GreyVerticalRamp", "GreyDiagonalRampMoving"}));
}

// A typed value is set only when the whole text is a value of the feature's
// type; what the feature itself refuses comes back as it says.
TEST_F(ToolContentTest, SetsOnlyTextThatIsAValueOfTheType) {
    struct Case {
        const char* name;
        const char* text;
        PvResult result;
        const char* shown;  // the value afterwards
    };
    // The rows share one device and build on each other, so their order matters: "0x100" sets
    // Width to 256, and the three refused texts after it must leave 256 in place. Each accepted
    // row changes the value, so a set that did nothing would be noticed. The long number exceeds
    // 64 bits and 1e999 exceeds a double, so both are refused rather than clamped.
    const Case cases[] = {
        {"Width", "320", PvResult::OK, "320"},
        {"Width", "0x100", PvResult::OK, "256"},
        {"Width", "", PvResult::INVALID_PARAMETER, "256"},
        {"Width", "320px", PvResult::INVALID_PARAMETER, "256"},
        {"Width", "99999999999999999999", PvResult::INVALID_PARAMETER, "256"},
        {"AcquisitionFrameRate", "12.5", PvResult::OK, "12.5"},
        {"AcquisitionFrameRate", "1e999", PvResult::INVALID_PARAMETER, "12.5"},
        {"AcquisitionFrameRate", "fast", PvResult::INVALID_PARAMETER, "12.5"},
        {"PLC_ctrl0", "true", PvResult::OK, "true"},
        {"PLC_ctrl0", "0", PvResult::OK, "false"},
        {"PLC_ctrl0", "1", PvResult::OK, "true"},
        {"PLC_ctrl0", "false", PvResult::OK, "false"},
        {"PLC_ctrl0", "yes", PvResult::INVALID_PARAMETER, "false"},
        {"TestImageSelector", "ColourBars", PvResult::OK, "ColourBars"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " = \"" + c.text + "\"");
        PvGenParameter& feature = Feature(c.name);
        EXPECT_EQ(gui::SetFromText(feature, c.text), c.result);
        EXPECT_EQ(gui::ValueText(feature), c.shown);
    }
    // The feature itself refuses an unknown entry, so the exact code is left open; the entry set
    // by the table must survive.
    EXPECT_FALSE(gui::SetFromText(Feature("TestImageSelector"), "Plaid").IsOK());
    EXPECT_EQ(gui::ValueText(Feature("TestImageSelector")), "ColourBars");
    // This feature is read-only, as the "RO" row of the test above shows.
    EXPECT_FALSE(gui::SetFromText(Feature("DeviceVendorName"), "ACME").IsOK());
    // A command takes no value, so the typed text does not matter and the result is OK.
    EXPECT_EQ(gui::SetFromText(Feature("AcquisitionStart"), "whatever"), PvResult::OK);
}

}  // namespace
