// The virtual camera's feature tree as a connected host sees it.
#include <gtest/gtest.h>

#include <cstdio>

#include "Helpers.h"

namespace {

using sdktest::ReadEnumName;
using sdktest::ReadInteger;
using zynsdk::virt::CameraConfig;

// Each test has a connected camera with a 1280 by 1024 sensor and can work from two sides:
// features is the tree the host reads and writes, and camera reaches the same features from the
// device side, along with the record of host writes.
class VirtualFeaturesTest : public sdktest::VirtualCameraTest {
  protected:
    void SetUp() override {
        CameraConfig config;
        // The range test depends on this size: the largest Width is 1280 and the largest OffsetX
        // one less.
        config.sensorWidth = 1280;
        config.sensorHeight = 1024;
        camera = AddCamera(config);
        ASSERT_TRUE(device.Connect("00:11:1c:00:00:01").IsOK());
        features = device.GetGenParameters();
    }
    void TearDown() override {
        device.Disconnect();
        VirtualCameraTest::TearDown();
    }

    std::shared_ptr<zynsdk::virt::VirtualCamera> camera;
    PvDevice device;
    // Belongs to the device and is not freed here. It is fetched after Connect, and tests keep
    // using it while features are removed and restored.
    PvGenParameterArray* features = nullptr;
};

TEST_F(VirtualFeaturesTest, EveryFeatureTheDriverNamesExistsWithItsKind) {
    // The kind matters as much as the name, because callers fetch a feature through a getter for
    // its type, such as GetInteger or GetEnum. The numbered PLC names are added by the loops
    // below.
    std::vector<std::pair<std::string, PvGenType>> expected = {
        {"Width", PvGenTypeInteger},
        {"Height", PvGenTypeInteger},
        {"OffsetX", PvGenTypeInteger},
        {"OffsetY", PvGenTypeInteger},
        {"PixelFormat", PvGenTypeEnum},
        {"TestImageSelector", PvGenTypeEnum},
        {"AcquisitionMode", PvGenTypeEnum},
        {"AcquisitionStart", PvGenTypeCommand},
        {"AcquisitionStop", PvGenTypeCommand},
        {"AcquisitionFrameRate", PvGenTypeFloat},
        {"TLParamsLocked", PvGenTypeInteger},
        {"GevSCPSPacketSize", PvGenTypeInteger},
        {"PLC_Interrupt_FIFO0_BlockID", PvGenTypeInteger},
        {"PLC_Interrupt_FIFO0_Timestamp", PvGenTypeInteger},
        {"PlcNumberOfDelayers", PvGenTypeInteger},
        {"TimerSelector", PvGenTypeEnum},
        {"TimerDurationRaw", PvGenTypeInteger},
        {"TimerDelayRaw", PvGenTypeInteger},
        {"TimerGranularityFactor", PvGenTypeInteger},
        {"TimerTriggerSource", PvGenTypeEnum},
        {"TimerTriggerActivation", PvGenTypeEnum},
        {"CounterSelector", PvGenTypeEnum},
        {"CounterEventSource", PvGenTypeEnum},
        {"CounterDecrementEventSource", PvGenTypeEnum},
        {"CounterResetSource", PvGenTypeEnum},
        {"CounterResetActivation", PvGenTypeEnum},
        {"CounterDuration", PvGenTypeInteger},
        {"GrbCh0AcqCfgPixelBusDataPortMapping", PvGenTypeInteger},
        {"GrbCh0AcqCfgInvertPixelData", PvGenTypeBoolean},
        {"GrbCh0TrigCfgFrameToSkip", PvGenTypeInteger},
        {"GrbCh0TrigCfgContinuousPipeCount", PvGenTypeInteger},
        {"DecimationHorizontal", PvGenTypeInteger},
        {"DecimationVertical", PvGenTypeInteger},
        {"DeviceScanType", PvGenTypeEnum},
        {"PixelBusDataValidEnabled", PvGenTypeBoolean},
        {"PixelBusDataValidPolarity", PvGenTypeEnum},
        {"PixelBusLineValidPolarity", PvGenTypeEnum},
        {"PixelBusFrameValidPolarity", PvGenTypeEnum},
        {"PixelBusLineValidEdgeSensitivity", PvGenTypeEnum},
        {"PixelBusFrameValidEdgeSensitivity", PvGenTypeEnum},
        {"PixelBusFrameValidFunctionSelect", PvGenTypeEnum},
        {"PixelBusLineValidFunctionSelect", PvGenTypeEnum},
        {"PixelBusClockPresent", PvGenTypeBoolean},
        {"SensorDigitizationTaps", PvGenTypeInteger},
        {"DeviceVendorName", PvGenTypeString},
        {"DeviceModelName", PvGenTypeString},
        {"DeviceID", PvGenTypeString},
    };
    // Large enough for the longest generated names, such as PLC_Q17_Variable3 with 17 characters
    // and the closing zero.
    char name[64];
    for (int i = 0; i < 8; ++i) {
        std::snprintf(name, sizeof name, "PLC_I%d", i);
        expected.emplace_back(name, PvGenTypeEnum);
    }
    for (int i = 0; i < 4; ++i) {
        std::snprintf(name, sizeof name, "PLC_ctrl%d", i);
        expected.emplace_back(name, PvGenTypeBoolean);
    }
    // Each of the 18 outputs has four variables and three operators, which makes 18 * 7 = 126
    // names, from PLC_Q0 to PLC_Q17.
    for (int output = 0; output < 18; ++output) {
        for (int v = 0; v < 4; ++v) {
            std::snprintf(name, sizeof name, "PLC_Q%d_Variable%d", output, v);
            expected.emplace_back(name, PvGenTypeEnum);
        }
        for (int op = 0; op < 3; ++op) {
            std::snprintf(name, sizeof name, "PLC_Q%d_Operator%d", output, op);
            expected.emplace_back(name, PvGenTypeEnum);
        }
    }
    for (const auto& [feature, kind] : expected) {
        PvGenParameter* parameter = features->Get(feature.c_str());
        // Has to stop the test on null, since the parameter is used right after. The feature name
        // in the message tells which entry was missing.
        ASSERT_NE(parameter, nullptr) << feature;
        // Starts as undefined, a kind that no row expects, so a GetType that sets nothing cannot
        // pass.
        PvGenType type = PvGenTypeUndefined;
        parameter->GetType(type);
        EXPECT_EQ(type, kind) << feature;
        EXPECT_NE(camera->Feature(feature), nullptr) << feature;
    }
    // The first numbers past the end must be absent: outputs stop at 17 and control bits at 3.
    EXPECT_EQ(features->Get("PLC_Q18_Variable0"), nullptr);
    EXPECT_EQ(features->Get("PLC_ctrl4"), nullptr);
}

TEST_F(VirtualFeaturesTest, PixelFormatEntriesCarryTheGigEVisionCodes) {
    PvGenEnum* format = features->GetEnum("PixelFormat");
    int64_t count = 0;
    format->GetEntriesCount(count);
    EXPECT_EQ(count, 18);
    // Each entry's own name is looked up with PvPixelTypeFromName and must give the entry's value,
    // so the camera's list and the SDK's name table cannot drift apart.
    for (int64_t i = 0; i < count; ++i) {
        PvString name;
        int64_t value = 0;
        format->GetEntryName(i, name);
        format->GetEntryValue(i, value);
        EXPECT_EQ(PvPixelTypeFromName(name.GetAscii()), static_cast<PvPixelType>(value))
            << name.GetAscii();
    }
    int64_t current = 0;
    format->GetValue(current);
    EXPECT_EQ(current, PvPixelTypes::Mono8);
    ASSERT_TRUE(format->SetValue("BayerRG12").IsOK());
    format->GetValue(current);
    EXPECT_EQ(current, PvPixelTypes::BayerRG12);
    // Bits 16 to 23 of a pixel code hold the bits per pixel, so shifting by 19 also divides by 8
    // and gives bytes. For BayerRG12 the upper half is 0x0110; shifted by 3 more it is 0x22, and
    // the mask leaves 2.
    EXPECT_EQ((current >> 19) & 31, 2);
    EXPECT_EQ(format->SetValue("Mono9"), PvResult::OUT_OF_RANGE);
}

TEST_F(VirtualFeaturesTest, EnumerationEntriesByNameAndValue) {
    // The numbers belong to their feature and cannot be shared between features: 1 is RisingEdge
    // for TimerTriggerActivation but FallingEdge for CounterResetActivation. Selectors count from
    // zero, so Timer4 is 3 and Counter3 is 2.
    const struct {
        const char* feature;
        const char* entry;
        int64_t value;
    } kEntries[] = {
        {"TestImageSelector", "Off", 0},
        {"AcquisitionMode", "Continuous", 0},
        {"AcquisitionMode", "SingleFrameRecording", 3},
        {"AcquisitionMode", "SingleFrameReadout", 4},
        {"TimerSelector", "Timer4", 3},
        {"TimerTriggerSource", "Continuous", 3},
        {"TimerTriggerSource", "PLC_Q", 4},
        {"TimerTriggerActivation", "RisingEdge", 1},
        {"TimerTriggerActivation", "LevelHigh", 4},
        {"TimerTriggerActivation", "AnyEdge", 3},
        {"TimerTriggerActivation", "LevelLow", 5},
        {"CounterSelector", "Counter3", 2},
        {"CounterEventSource", "SoftwareSignal", 258},
        {"CounterResetActivation", "FallingEdge", 1},
        {"PLC_I3", "FrameValid", 6},
        {"PLC_Q17_Variable3", "PLC_ctrl3", 31},
        {"PLC_Q0_Variable0", "PLC_Q17", 27},
        {"PLC_Q5_Operator2", "Nand", 7},
        {"DeviceScanType", "Linescan", 1},
        {"PixelBusFrameValidPolarity", "ActiveLow", 1},
        {"PixelBusLineValidEdgeSensitivity", "FallingEdge", 1},
        {"PixelBusLineValidFunctionSelect", "Ignored", 2},
    };
    // Each row is checked in both directions: set by name and read as a number, then set by number
    // and read as a name.
    for (const auto& row : kEntries) {
        PvGenEnum* feature = features->GetEnum(row.feature);
        ASSERT_NE(feature, nullptr) << row.feature;
        ASSERT_TRUE(feature->SetValue(row.entry).IsOK()) << row.feature << " " << row.entry;
        // No row expects -1, so a read that fails to fill in the value is noticed.
        int64_t value = -1;
        feature->GetValue(value);
        EXPECT_EQ(value, row.value) << row.feature << " " << row.entry;
        // A number without an entry has to be refused, not stored. The valid number is written
        // next, so the name read back comes from that write.
        ASSERT_TRUE(feature->SetValue(int64_t{0x7FFF}).GetCode() == PvResult::OUT_OF_RANGE);
        ASSERT_TRUE(feature->SetValue(row.value).IsOK());
        EXPECT_EQ(ReadEnumName(features, row.feature), row.entry);
    }
    // No timer trigger source answers to the host codes 0 or 1.
    PvGenEnum* source = features->GetEnum("TimerTriggerSource");
    // The braces give the argument the type int64_t. A bare 0 could also be taken as a null
    // pointer for the overload that accepts a name.
    EXPECT_EQ(source->SetValue(int64_t{0}), PvResult::OUT_OF_RANGE);
    EXPECT_EQ(source->SetValue(int64_t{1}), PvResult::OUT_OF_RANGE);
}

TEST_F(VirtualFeaturesTest, RangesOfTheImageAndGrabberFeatures) {
    // The limits are inclusive. Those of the image size and offsets follow from the sensor set up
    // by the fixture: OffsetY ends at 1024 - 1 = 1023.
    const struct {
        const char* feature;
        int64_t lowest;
        int64_t highest;
    } kRanges[] = {
        {"Width", 8, 1280},
        {"Height", 1, 1024},
        {"OffsetX", 0, 1279},
        {"OffsetY", 0, 1023},
        {"DecimationHorizontal", 1, 16},
        {"DecimationVertical", 1, 16},
        {"GrbCh0AcqCfgPixelBusDataPortMapping", 0, 5},
        {"TLParamsLocked", 0, 1},
        {"CounterDuration", 0, 0xFFFFFFFF},
        {"TimerDurationRaw", 0, 0xFFFFFFFF},
        {"SensorDigitizationTaps", 1, 8},
    };
    for (const auto& row : kRanges) {
        PvGenInteger* feature = features->GetInteger(row.feature);
        ASSERT_NE(feature, nullptr) << row.feature;
        EXPECT_TRUE(feature->SetValue(row.lowest).IsOK()) << row.feature;
        // Rows leave their highest value behind, so later rows run with it in place. OffsetX
        // accepts 1279 while Width is 1280, and writes still succeed after TLParamsLocked is set
        // to 1: these limits are independent of each other.
        EXPECT_TRUE(feature->SetValue(row.highest).IsOK()) << row.feature;
        EXPECT_EQ(feature->SetValue(row.lowest - 1), PvResult::OUT_OF_RANGE) << row.feature;
        // One past the end must be refused and not wrapped. For CounterDuration that is
        // 4294967296, which would become 0 in 32 bits.
        EXPECT_EQ(feature->SetValue(row.highest + 1), PvResult::OUT_OF_RANGE) << row.feature;
        // The reported limits must agree with those the writes enforced, since a host may check a
        // value against them before writing it.
        int64_t min = 0, max = 0;
        feature->GetMin(min);
        feature->GetMax(max);
        EXPECT_EQ(min, row.lowest) << row.feature;
        EXPECT_EQ(max, row.highest) << row.feature;
    }
}

TEST_F(VirtualFeaturesTest, ReadOnlyIdentityAndClockFeatures) {
    // Starts false, so the true below must come from the camera.
    bool clock = false;
    features->GetBoolean("PixelBusClockPresent")->GetValue(clock);
    EXPECT_TRUE(clock);
    // Refused for being read-only, not for its value, hence WRITE_PROTECTED where a bad value
    // would give OUT_OF_RANGE.
    EXPECT_EQ(features->GetBoolean("PixelBusClockPresent")->SetValue(false),
              PvResult::WRITE_PROTECTED);
    PvString id;
    features->GetString("DeviceID")->GetValue(id);
    // The device ID is the camera's MAC address in the same spelling that SetUp uses to connect.
    EXPECT_TRUE(id == "00:11:1c:00:00:01");
    EXPECT_FALSE(features->GetString("DeviceVendorName")->IsWritable());
}

TEST_F(VirtualFeaturesTest, SelectedUnitsKeepTheirOwnValues) {
    // The selector decides which timer the other timer features read and write, so it has to be
    // set before each access. The feature objects themselves stay the same and can be fetched
    // once.
    PvGenEnum* timer = features->GetEnum("TimerSelector");
    PvGenInteger* duration = features->GetInteger("TimerDurationRaw");
    PvGenEnum* activation = features->GetEnum("TimerTriggerActivation");
    const char* kTimers[] = {"Timer1", "Timer2", "Timer3", "Timer4"};
    const char* kActivations[] = {"RisingEdge", "FallingEdge", "LevelHigh", "LevelLow"};
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(timer->SetValue(kTimers[i]).IsOK());
        ASSERT_TRUE(duration->SetValue(100 * (i + 1)).IsOK());
        ASSERT_TRUE(activation->SetValue(kActivations[i]).IsOK());
    }
    // Read back in a different order from the writes. The durations must come out as 300, 100, 400
    // and 200; one value shared by the timers would give 400 each time.
    for (int i : {2, 0, 3, 1}) {
        ASSERT_TRUE(timer->SetValue(kTimers[i]).IsOK());
        EXPECT_EQ(ReadInteger(features, "TimerDurationRaw"), 100 * (i + 1)) << kTimers[i];
        EXPECT_EQ(ReadEnumName(features, "TimerTriggerActivation"), kActivations[i]);
        EXPECT_EQ(ReadInteger(features, "TimerGranularityFactor"), 1);  // untouched default
    }

    PvGenEnum* counter = features->GetEnum("CounterSelector");
    // Selects the fourth counter by number. It gets the largest 32-bit duration, which would show
    // as a negative number if it were held as signed 32 bits.
    ASSERT_TRUE(counter->SetValue(int64_t{3}).IsOK());
    ASSERT_TRUE(features->GetInteger("CounterDuration")->SetValue(4294967295).IsOK());
    ASSERT_TRUE(features->GetEnum("CounterEventSource")->SetValue(int64_t{258}).IsOK());
    ASSERT_TRUE(counter->SetValue(int64_t{0}).IsOK());
    // The first counter was not written, so it must still have its defaults despite the values
    // just given to the fourth.
    EXPECT_EQ(ReadInteger(features, "CounterDuration"), 0);
    EXPECT_EQ(ReadEnumName(features, "CounterEventSource"), "Off");
    ASSERT_TRUE(counter->SetValue(int64_t{3}).IsOK());
    EXPECT_EQ(ReadInteger(features, "CounterDuration"), 4294967295);
    int64_t source = 0;
    features->GetEnum("CounterEventSource")->GetValue(source);
    // 258 is 0x102, so its low byte is 2.
    EXPECT_EQ(source & 0xFF, 2);  // a byte-wide host field sees the low byte
    EXPECT_EQ(counter->SetValue(int64_t{4}), PvResult::OUT_OF_RANGE);
}

TEST_F(VirtualFeaturesTest, RemovedFeaturesAreAbsentUntilRestored) {
    camera->RemoveFeature("TestImageSelector");
    // A removed feature is reported as null on both sides, so code that looks up an optional
    // feature has to check before using it.
    EXPECT_EQ(features->Get("TestImageSelector"), nullptr);
    EXPECT_EQ(camera->Feature("TestImageSelector"), nullptr);
    camera->RemoveFeature("NoSuchFeature");  // harmless

    // Also for a device that connects while the feature is removed.
    PvDevice other;
    // Connects by IP address while the first device is still connected to the same camera, so two
    // feature trees exist when the feature comes back.
    ASSERT_TRUE(other.Connect("169.254.10.1").IsOK());
    EXPECT_EQ(other.GetGenParameters()->Get("TestImageSelector"), nullptr);

    camera->RestoreFeature("TestImageSelector");
    // Restoring reaches trees that already exist: the pointer fetched in SetUp and the second
    // device both see the feature again without reconnecting.
    EXPECT_NE(features->GetEnum("TestImageSelector"), nullptr);
    EXPECT_NE(other.GetGenParameters()->GetEnum("TestImageSelector"), nullptr);
    EXPECT_NE(camera->Feature("TestImageSelector"), nullptr);
}

TEST_F(VirtualFeaturesTest, FailedFeatureRefusesWritesWithTheGivenCode) {
    // From here on, a write to this feature, or an Execute for a command, returns the given code.
    // Other features are not affected.
    camera->FailFeature("GevSCPSPacketSize", PvResult::NETWORK_ERROR);
    camera->FailFeature("AcquisitionStart", PvResult::ACCESS_DENIED);
    EXPECT_EQ(features->GetInteger("GevSCPSPacketSize")->SetValue(1440), PvResult::NETWORK_ERROR);
    EXPECT_EQ(features->GetCommand("AcquisitionStart")->Execute(), PvResult::ACCESS_DENIED);
    // The refused command must have no effect: acquisition has not started, and neither refused
    // call appears in the record.
    EXPECT_FALSE(camera->IsAcquiring());
    EXPECT_GT(ReadInteger(features, "GevSCPSPacketSize"), 0);  // reads still work
    EXPECT_TRUE(camera->Record().empty());
    // A code of 0 lifts the failure, and the same write then goes through.
    camera->FailFeature("GevSCPSPacketSize", 0);
    EXPECT_TRUE(features->GetInteger("GevSCPSPacketSize")->SetValue(1440).IsOK());
}

TEST_F(VirtualFeaturesTest, DeviceSideValuesShowToTheHostButAreNotRecorded) {
    // The Store calls set the value from the camera's side, as if the device had changed it by
    // itself. The host sees the new value at its next read.
    camera->Feature("Width")->StoreInteger(1000);
    EXPECT_EQ(ReadInteger(features, "Width"), 1000);
    camera->Feature("PLC_ctrl1")->StoreBoolean(true);
    bool value = false;
    features->GetBoolean("PLC_ctrl1")->GetValue(value);
    EXPECT_TRUE(value);
    // The record is for what the host does, so a test can change camera state this way without
    // disturbing the list it checks later.
    EXPECT_TRUE(camera->Record().empty());
}

}  // namespace
