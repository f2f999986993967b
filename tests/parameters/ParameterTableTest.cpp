// The numbered parameters, group by group: pixel format, colour gains and
// offsets, features present, absent and failing, stream statistics, refused
// and ignored identifiers, the display members, the toggles, and the reads
// and writes of features by type.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "ParameterFixture.h"
#include "zynsdk/testing/TestHooks.h"

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using zyn::test::ParameterTest;

using zyn::test::kUntouched;

// ---------------------------------------------------------------------------
// Bit mode (14) and Bayer/colour mode (301).
// ---------------------------------------------------------------------------
TEST_F(ParameterTest, BitModeIsCappedAt23AndSelectsTheFormat) {
    LoadCamera();
    // Mode 4 picks the monochrome formats, so the names expected below depend on the bit mode
    // alone.
    device_->Format().BayerRGBMode() = 4;
    struct Case {
        uint32_t value;
        int stored;
        const char* format;  // null: no format, the old one stays
    };
    // The cap compares unsigned: 0x80000000 and 0xFFFFFFFF end at 23 like 24 does, where a signed
    // comparison would let them through as negative numbers. The capped 23 itself selects no
    // format.
    const Case cases[] = {{0, 0, "Mono10"},          {3, 3, "Mono12"},         {10, 10, "Mono16"},
                          {2, 2, "Mono8"},           {23, 23, nullptr},        {24, 23, nullptr},
                          {0x80000000, 23, nullptr}, {0xFFFFFFFF, 23, nullptr}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        // No row selects BGR8Packed, so finding it afterwards proves that the set left the
        // camera's format alone. Without this reset a null row would see the format chosen by the
        // row before it.
        camera_->Feature("PixelFormat")->StoreEnumValue(PvPixelTypes::BGR8Packed);
        EXPECT_EQ(Host()->SetParameter(14, c.value), 0);  // whatever the selection gave
        EXPECT_EQ(device_->Format().BitMode().load(), c.stored);
        zynsdk::EnumEntry entry;
        camera_->Feature("PixelFormat")->GetEnum(entry);
        EXPECT_EQ(entry.name, c.format != nullptr ? c.format : "BGR8Packed");
    }
}

TEST_F(ParameterTest, BitModeGetReadsThePixelFormatBack) {
    LoadCamera();
    // Nothing here sets the stored bit mode, so the answers have to follow the camera's format.
    // BayerGR10 reads 0 just as Mono10 would: the number reflects the depth, not the colour
    // pattern.
    const std::pair<const char*, uint32_t> cases[] = {
        {"Mono12", 3}, {"BayerGR10", 0}, {"Mono16", 10}, {"Mono8", 2}};
    for (const auto& [format, bitMode] : cases) {
        SCOPED_TRACE(format);
        camera_->Feature("PixelFormat")->StoreEnumValue(PvPixelTypeFromName(format));
        EXPECT_EQ(Get(14), std::make_pair(0, bitMode));
    }
}

TEST_F(ParameterTest, BayerModeMapsUnknownValuesToMonochromeAndLogsTheValue) {
    LoadCamera(0x0048, /*debug=*/0);
    // Bit mode 2 holds the depth at 8 bits, which leaves the Bayer mode as the one thing that
    // varies the format between rows.
    device_->Format().BitMode() = 2;
    struct Case {
        uint32_t value;
        int stored;
        const char* format;
        // Text the log must contain: the value as the host passed it, not the mode stored for it.
        const char* logged;
    };
    // Modes 0 to 5 are stored as given and anything else becomes 4. The value 6 is therefore
    // stored as 4 but logged as "6", and 0xFFFFFFFF is logged as unsigned decimal rather than as
    // -1.
    const Case cases[] = {
        {0, 0, "BayerGB8", "0"}, {1, 1, "BayerGR8", "1"},
        {2, 2, "BayerRG8", "2"}, {3, 3, "BayerBG8", "3"},
        {4, 4, "Mono8", "4"},    {5, 5, "RGB8Packed", "5"},
        {6, 4, "Mono8", "6"},    {0xFFFFFFFF, 4, "Mono8", "4294967295"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        // Loading and earlier rows also write to the log, and a single digit is easily found in
        // old text, so each row starts with an empty one.
        debug_->Clear();
        EXPECT_EQ(Host()->SetParameter(301, c.value), 0);
        EXPECT_EQ(device_->Format().BayerRGBMode().load(), c.stored);
        zynsdk::EnumEntry entry;
        camera_->Feature("PixelFormat")->GetEnum(entry);
        EXPECT_EQ(entry.name, c.format);
        EXPECT_TRUE(debug_->Contains(c.logged)) << "written even without debug";
        // The get returns the mode after mapping: a host that set 6 reads 4.
        EXPECT_EQ(Get(301), std::make_pair(0, static_cast<uint32_t>(c.stored)));
    }
}

// ---------------------------------------------------------------------------
// Colour gains (303-305) in hundredths and offsets (333-335) biased by 255.
// ---------------------------------------------------------------------------
struct ColourCase {
    uint32_t id;
    uint32_t value;
    // 0, or 18 when the value lies outside the identifier's range.
    int result;
    // What a get returns after the set. For a refused set this is the starting value the test
    // stores: 100 for a gain of 1.0, 255 for an offset of 0.
    uint32_t readBack;
};

// GoogleTest finds this overload through the namespace of ColourCase and uses it to print the case
// on failure, so it has to stay beside the struct.
void PrintTo(const ColourCase& c, std::ostream* os) {
    *os << "SetParameter(" << c.id << ", " << c.value << ")";
}

// Both edges of each range are here. Gains run from 0 to 1600, that is 0.00 to 16.00, and 1601 is
// refused. Offsets run from 0 to 510, that is -255 to 255, and 511 is refused.
const ColourCase kColourCases[] = {
    {303, 150, 0, 150},         {304, 1600, 0, 1600},       {305, 0, 0, 0},
    {303, 1601, 18, 100},       {304, 0xFFFFFFFF, 18, 100}, {333, 0, 0, 0},
    {334, 510, 0, 510},         {335, 255, 0, 255},         {333, 511, 18, 255},
    {335, 0xFFFFFFFF, 18, 255},
};

class ColourParameterTest : public ParameterTest,
                            public ::testing::WithParamInterface<ColourCase> {};

TEST_P(ColourParameterTest, StoresOrRefuses) {
    LoadCamera();
    // Known starting values are stored directly in the members, so a refused row can show that its
    // member kept them, whatever loading had put there.
    for (auto* gain :
         {&device_->Colour().GainR(), &device_->Colour().GainG(), &device_->Colour().GainB()})
        *gain = 1.0;
    for (auto* offset :
         {&device_->Colour().OffsetR(), &device_->Colour().OffsetG(), &device_->Colour().OffsetB()})
        *offset = 0;
    const ColourCase& c = GetParam();

    EXPECT_EQ(Host()->SetParameter(c.id, c.value), c.result);

    // Read back after refused sets as well, which proves that a refusal leaves the old value in
    // place.
    EXPECT_EQ(Get(c.id), std::make_pair(0, c.readBack));
    // The round trip alone would pass with any consistent scale, so the red gain is also checked
    // in its stored form: 150 must be held as 1.5.
    if (c.id == 303 && c.result == 0) {
        EXPECT_DOUBLE_EQ(device_->Colour().GainR().load(), c.value / 100.0);
    }
    // Same check for the bias on the red offset: the value 0 must be held as -255.
    if (c.id == 333 && c.result == 0) {
        EXPECT_EQ(device_->Colour().OffsetR().load(), static_cast<int>(c.value) - 255);
    }
}

INSTANTIATE_TEST_SUITE_P(GainsAndOffsets, ColourParameterTest, ::testing::ValuesIn(kColourCases),
                         [](const auto& info) {
                             // GoogleTest needs unique test names made of letters, digits and
                             // underscores. Identifiers repeat in the table, so the value is
                             // added, as in 303_150 and 303_1601.
                             return std::to_string(info.param.id) + "_" +
                                    std::to_string(info.param.value);
                         });

TEST_F(ParameterTest, GainReadsKeepHundredthsAndTruncateMeasuredGains) {
    LoadCamera();
    // Neither plain truncation nor plain rounding satisfies these rows: truncation would give 114
    // for 1.15, and rounding would give 124 for 1.237. A product too large for an integer, as with
    // 1e300, reads 0.
    const std::pair<double, uint32_t> cases[] = {
        {1.15, 115},  // 1.15 x 100 falls just below 115, yet 115 was stored
        {1.237, 123},
        {-0.05, 0xFFFFFFFB},  // a negative gain from a settings file: -5 as 32 bits
        {1e300, 0},
    };
    for (const auto& [gain, hundredths] : cases) {
        SCOPED_TRACE(gain);
        // Stored past SetParameter, whose range of 0 to 1600 could not bring in -0.05, 1.237 or
        // 1e300.
        device_->Colour().GainB() = gain;
        EXPECT_EQ(Get(305), std::make_pair(0, hundredths));
    }
}

// ---------------------------------------------------------------------------
// Feature identifiers.
// ---------------------------------------------------------------------------
struct FeatureCase {
    uint32_t id;
    const char* feature;
    // Has to be a value the feature accepts, as it is written and then expected back unchanged.
    uint32_t value;
    bool getReportsAbsence;  // GetParameter returns 16385 for an absent feature
};

void PrintTo(const FeatureCase& c, std::ostream* os) { *os << c.id << " \"" << c.feature << "\""; }

// Identifiers 507 and 513 share one feature, as do 508 and 514, so the feature name does not
// identify a row. The last column matters for gets alone: a set on an absent feature reports the
// absence for every row.
const FeatureCase kFeatureCases[] = {
    {37, "GrbCh0AcqCfgPixelBusDataPortMapping", 5, false},
    {101, "GrbCh0AcqCfgInvertPixelData", 1, false},
    {306, "GrbCh0TrigCfgFrameToSkip", 3, false},
    {307, "GrbCh0TrigCfgContinuousPipeCount", 4, false},
    {320, "DecimationHorizontal", 15, false},
    {321, "DecimationVertical", 1, false},
    {500, "DeviceScanType", 1, false},
    {501, "PixelBusDataValidEnabled", 1, true},
    {502, "PixelBusDataValidPolarity", 1, true},
    {503, "PixelBusLineValidPolarity", 1, true},
    {504, "PixelBusFrameValidPolarity", 1, true},
    {505, "PixelBusLineValidEdgeSensitivity", 1, true},
    {506, "PixelBusFrameValidEdgeSensitivity", 1, true},
    {507, "PixelBusFrameValidFunctionSelect", 2, true},
    {513, "PixelBusFrameValidFunctionSelect", 1, true},
    {508, "PixelBusLineValidFunctionSelect", 2, true},
    {514, "PixelBusLineValidFunctionSelect", 1, true},
    {509, "PlcNumberOfDelayers", 8, false},
    {511, "PixelBusClockPresent", 1, true},
    {512, "SensorDigitizationTaps", 4, false},
};

class FeatureParameterTest : public ParameterTest,
                             public ::testing::WithParamInterface<FeatureCase> {
  protected:
    // This override replaces the base SetUp, so the base has to be called explicitly, and before
    // the camera is loaded. Clearing the record afterwards removes what loading wrote, so the
    // tests can compare FeatureWrites() with exactly the writes of their own call.
    void SetUp() override {
        ParameterTest::SetUp();
        LoadCamera();
        camera_->ClearRecord();
    }
};

TEST_P(FeatureParameterTest, WritesAndReadsTheNamedFeature) {
    const FeatureCase& c = GetParam();
    // Read-only on the virtual camera: the write's refusal is passed on.
    if (std::string(c.feature) == "PixelBusClockPresent") {
        // The clock feature already reads 1, so 0 is tried here: a get that still gives 1 shows
        // that the refused write changed nothing.
        EXPECT_EQ(Host()->SetParameter(c.id, 0), static_cast<int>(PvResult::WRITE_PROTECTED));
        EXPECT_EQ(Get(c.id), std::make_pair(0, 1u));
        return;
    }
    EXPECT_EQ(Host()->SetParameter(c.id, c.value), 0);
    // ElementsAre also fails on extra entries, so the set must write this feature once and touch
    // no other.
    EXPECT_THAT(FeatureWrites(), ElementsAre(c.feature));
    // Checked on the camera first and then through the interface, so a set and a get that were
    // wrong in matching ways could not hide each other.
    EXPECT_EQ(CameraValue(c.feature), c.value);
    EXPECT_EQ(Get(c.id), std::make_pair(0, c.value));
}

TEST_P(FeatureParameterTest, AbsentFeatureGives16385) {
    const FeatureCase& c = GetParam();
    camera_->RemoveFeature(c.feature);
    EXPECT_EQ(Host()->SetParameter(c.id, c.value), ZYN_NO_FEATURE);
    // The value stays untouched for every identifier, but the result differs. Where it is 0, a
    // host can recognise the absence only by the value it put in beforehand.
    EXPECT_EQ(Get(c.id), std::make_pair(c.getReportsAbsence ? ZYN_NO_FEATURE : 0, kUntouched));
    EXPECT_THAT(FeatureWrites(), IsEmpty());
    camera_->RestoreFeature(c.feature);
}

TEST_P(FeatureParameterTest, FailedWriteIsPassedOn) {
    const FeatureCase& c = GetParam();
    // PixelBusClockPresent is read-only and could answer WRITE_PROTECTED by itself. Making it
    // writable leaves the injected ACCESS_DENIED as the one reason for the failure.
    camera_->Feature(c.feature)->SetReadOnly(false);
    camera_->FailFeature(c.feature, PvResult::ACCESS_DENIED);
    EXPECT_EQ(Host()->SetParameter(c.id, c.value), static_cast<int>(PvResult::ACCESS_DENIED));
    // Failure code 0 lifts the injected failure again.
    camera_->FailFeature(c.feature, 0);
}

INSTANTIATE_TEST_SUITE_P(Features, FeatureParameterTest, ::testing::ValuesIn(kFeatureCases),
                         [](const auto& info) { return "Id" + std::to_string(info.param.id); });

TEST_F(ParameterTest, OutOfRangeValuesAreRefusedWithoutWriting) {
    LoadCamera();
    // Identifier 37 takes 0 to 5, and 320 and 321 take 1 to 15. The check comes before the feature
    // write, so the camera sees nothing of a refused value.
    const std::pair<uint32_t, uint32_t> refused[] = {
        {37, 6}, {37, 0xFFFFFFFF}, {320, 0}, {320, 16}, {321, 0}, {321, 16}, {321, 0xFFFFFFFF}};
    for (const auto& [id, value] : refused) {
        SCOPED_TRACE(std::to_string(id) + " = " + std::to_string(value));
        camera_->ClearRecord();
        EXPECT_EQ(Host()->SetParameter(id, value), ZYN_INVALID_ARGUMENT);
        EXPECT_THAT(FeatureWrites(), IsEmpty());
    }
    // These are the edges that kFeatureCases leaves out. The opposite ones, 5 for 37, 15 for 320
    // and 1 for 321, are written there.
    const std::pair<uint32_t, uint32_t> accepted[] = {{37, 0}, {320, 1}, {321, 15}};
    for (const auto& [id, value] : accepted)
        EXPECT_EQ(Host()->SetParameter(id, value), 0) << id << " = " << value;
}

// ---------------------------------------------------------------------------
// Stream statistics (327-329): read only.
// ---------------------------------------------------------------------------
TEST_F(ParameterTest, StreamStatisticsAreReadFromTheStream) {
    LoadCamera();
    camera_->ClearRecord();
    for (uint32_t id : {327u, 328u, 329u}) {
        SCOPED_TRACE(id);
        // A set is ignored rather than refused: it returns 0, and the get that follows still reads
        // 0, not 5.
        EXPECT_EQ(Host()->SetParameter(id, 5), 0);
        const auto [result, value] = Get(id);
        EXPECT_EQ(result, 0);
        EXPECT_EQ(value, 0u) << "nothing streamed yet";
    }
    // Neither the sets nor the gets leave an entry in the camera's record.
    EXPECT_THAT(camera_->Record(), IsEmpty());
}

// ---------------------------------------------------------------------------
// Refused, ignored and aliased identifiers; the null value pointer.
// ---------------------------------------------------------------------------
TEST_F(ParameterTest, Identifiers600And701AreRefusedOnSet) {
    LoadCamera();
    // A known revision for identifier 701 to read back.
    device_->HeadLink().SetFirmwareRev(0x0321);
    camera_->ClearRecord();
    for (uint32_t id : {600u, 701u}) {
        EXPECT_EQ(Host()->SetParameter(id, 1), ZYN_NOT_SUPPORTED) << id;
        // The call is logged with its identifier and value even though it is refused.
        EXPECT_TRUE(debug_->Contains("\nSetParameter:" + std::to_string(id) + " = 1"));
    }
    EXPECT_THAT(camera_->Record(), IsEmpty());
    // The two differ on get: 600 succeeds without writing a value, while 701 returns the firmware
    // revision.
    EXPECT_EQ(Get(600), std::make_pair(0, kUntouched));
    EXPECT_EQ(Get(701), std::make_pair(0, 0x0321u));
}

TEST_F(ParameterTest, IgnoredIdentifiersDoNothing) {
    LoadCamera();
    // Model 211 is one whose parameters can reach the head, which gives the checks for silence at
    // the end some meaning.
    device_->HeadLink().SetCameraType(211);
    // Loading has already talked to the head, so the byte count is compared with this one and not
    // with zero.
    const size_t headBytes = camera_->HeadReceived().size();
    camera_->ClearRecord();

    // Identifiers 510 and 900 open a window on 1 and shut it on 0; with 2 they do neither. The
    // host gets 0 for all of these sets and cannot tell them from sets that took effect.
    const std::pair<uint32_t, uint32_t> sets[] = {{8, 1},   {9, 1},    {102, 1},        {327, 1},
                                                  {328, 1}, {329, 1},  {607, 1},        {510, 2},
                                                  {900, 2}, {9999, 1}, {0xFFFFFFFF, 1}, {1000, 7}};
    for (const auto& [id, value] : sets) EXPECT_EQ(Host()->SetParameter(id, value), 0) << id;

    for (uint32_t id : {8u, 9u, 50u, 51u, 74u, 510u, 600u, 900u, 9999u, 0xFFFFFFFFu})
        EXPECT_EQ(Get(id), std::make_pair(0, kUntouched)) << id;
    // Unlike the identifiers above, 102 does write a value on get, and that value is 0.
    EXPECT_EQ(Get(102), std::make_pair(0, 0u));

    EXPECT_THAT(camera_->Record(), IsEmpty());
    EXPECT_EQ(camera_->HeadReceived().size(), headBytes);
    // A null window confirms that the value 2 opened nothing.
    EXPECT_EQ(device_->Display().GenBrowserWindow(), nullptr);
    EXPECT_EQ(device_->Display().TerminalWindow(), nullptr);
}

TEST_F(ParameterTest, NullValuePointerGives18) {
    LoadCamera();
    // The list mixes kinds of identifier on purpose. Even 600 and 9999, whose gets otherwise
    // return 0 and write nothing, give 18 here, so the pointer check does not depend on the
    // identifier.
    for (uint32_t id : {0u, 1u, 4u, 14u, 29u, 37u, 50u, 100u, 102u, 201u, 303u, 327u, 501u, 600u,
                        700u, 701u, 9999u})
        EXPECT_EQ(Host()->GetParameter(id, nullptr), ZYN_INVALID_ARGUMENT) << id;
}

// Family A and B maps: with a map in place the identifiers reach the head.
class FamilyTest : public ParameterTest {
  protected:
    // True when parameter 29 reaches the head of model 211 (map A5).
    bool FamilyAReachesTheHead() {
        // The record is cleared before the trial set, so earlier writes do not count, and again
        // after it, so the caller starts with an empty record. The camera type has to be set to
        // 211 before this is called.
        camera_->ClearRecord();
        Host()->SetParameter(29, 1);
        const bool wrote = !RegisterWrites().empty();
        camera_->ClearRecord();
        return wrote;
    }
    // True when parameter 35 reads the head of model 211 (map B1).
    bool FamilyBReadsTheHead() {
        // With 2 in register 0xAF the map reads parameter 35 as 1. Without a map the get leaves
        // kUntouched, which is not 1, and the answer is false. The register keeps the 2
        // afterwards.
        camera_->SetHeadRegister(0xAF, 2);
        return Get(35).second == 1;
    }
};

TEST_F(FamilyTest, Identifier700IsHandledAs29) {
    LoadCamera();
    device_->HeadLink().SetCameraType(211);
    if (!FamilyAReachesTheHead()) GTEST_SKIP() << "family A maps not in place yet";

    // The value is arbitrary: what matters is that both identifiers turn it into the same register
    // writes.
    Host()->SetParameter(29, 0x12345);
    const auto as29 = RegisterWrites();
    camera_->ClearRecord();
    Host()->SetParameter(700, 0x12345);
    EXPECT_EQ(RegisterWrites(), as29);
    // Two empty lists would also be equal, so this makes sure that the comparison was about real
    // writes.
    EXPECT_FALSE(as29.empty());

    camera_->SetHeadRegister(0xFF03, 0x1234);
    EXPECT_EQ(Get(700), Get(29));
    // Equal results alone would also hold if both gets wrote nothing, so the value from register
    // 0xFF03 is checked as well.
    EXPECT_EQ(Get(700), std::make_pair(0, 0x1234u));
}

TEST_F(FamilyTest, FamilyBSetResultReachesTheHost) {
    LoadCamera();
    device_->HeadLink().SetCameraType(211);
    if (!FamilyBReadsTheHead()) GTEST_SKIP() << "family B maps not in place yet";
    // Under a model without a family B map, identifier 4 returns 0 even for 100, so the 18
    // expected here has to come from the map and be passed on.
    EXPECT_EQ(Host()->SetParameter(4, 3), ZYN_INVALID_ARGUMENT);  // B1 accepts 0 to 2
    EXPECT_EQ(Host()->SetParameter(4, 2), 0);
}

TEST_F(FamilyTest, ModelWithoutFamilyBMapDoesNothing) {
    LoadCamera();
    device_->HeadLink().SetCameraType(223);
    camera_->ClearRecord();
    // With no map there is also no range check: 100 is far beyond what map B1 accepts for
    // identifier 4, yet the set returns 0.
    for (uint32_t id : {4u, 6u, 70u, 73u, 903u}) {
        EXPECT_EQ(Host()->SetParameter(id, 100), 0) << id;
        EXPECT_EQ(Get(id), std::make_pair(0, kUntouched)) << id;
    }
    EXPECT_THAT(RegisterWrites(), IsEmpty());
}

// ---------------------------------------------------------------------------
// Toggles (slots 56, 57).
// ---------------------------------------------------------------------------
TEST_F(FamilyTest, ToggleSetsOneWhenTheGetLeavesTheValue) {
    LoadCamera();
    device_->HeadLink().SetCameraType(223);  // no family B map: the get writes nothing
    // The arguments differ between the two calls, 7 and 8 here and zeros below, and the outcome
    // expected is the same.
    EXPECT_EQ(Host()->ToggleParameter35(7, 8), 0);
    // Nothing reaches the head without a map, so the log is where the set made by the toggle can
    // be seen.
    EXPECT_TRUE(debug_->Contains("\nSetParameter:35 = 1"));
    EXPECT_EQ(Host()->ToggleParameter36(0, 0), 0);
    EXPECT_TRUE(debug_->Contains("\nSetParameter:36 = 1"));
}

TEST_F(FamilyTest, ToggleFlipsTheValueItReads) {
    LoadCamera();
    device_->HeadLink().SetCameraType(211);
    if (!FamilyBReadsTheHead()) GTEST_SKIP() << "family B maps not in place yet";
    struct Case {
        uint32_t id;
        uint32_t registerAF;
        const char* logged;
    };
    // One register serves both parameters: 2 means that 35 is on, and 1 means that 36 is on. The
    // value 2 therefore makes toggle 35 set 0, while toggle 36 finds its parameter off and sets 1.
    const Case cases[] = {{35, 2, "\nSetParameter:35 = 0"},
                          {35, 0, "\nSetParameter:35 = 1"},
                          {36, 1, "\nSetParameter:36 = 0"},
                          {36, 2, "\nSetParameter:36 = 1"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.logged);
        // Preset for every row, because the toggle of the row before has itself set a parameter
        // that lives in this register.
        camera_->SetHeadRegister(0xAF, c.registerAF);
        debug_->Clear();
        EXPECT_EQ(c.id == 35 ? Host()->ToggleParameter35(0, 0) : Host()->ToggleParameter36(0, 0),
                  0);
        EXPECT_TRUE(debug_->Contains(c.logged));
    }
}

// ---------------------------------------------------------------------------
// Main display, pipeline and windows.
// ---------------------------------------------------------------------------
TEST_F(ParameterTest, BayerFilterIsClampedToOneOrTwo) {
    LoadCamera();
    // Values below 1 become 1 and values above 2 become 2. 0xFFFFFFFF counts as large and gives 2;
    // taken as -1 it would give 1.
    const std::pair<uint32_t, int> cases[] = {{0, 1}, {1, 1}, {2, 2}, {5, 2}, {0xFFFFFFFF, 2}};
    for (const auto& [value, filter] : cases) {
        SCOPED_TRACE(value);
        EXPECT_EQ(Host()->SetParameter(100, value), 0);
        // The filter is kept in two places, the colour settings and the converter of the main
        // window, and a set has to bring both to the same clamped value.
        EXPECT_EQ(device_->Colour().BayerFilter(), filter);
        EXPECT_EQ(device_->Display().MainWindow().GetConverter().GetBayerFilter(), filter);
    }
}

TEST_F(ParameterTest, BayerFilterReadsZeroUnlessAColourHeadStreamsColour) {
    LoadCamera();
    // With 2 stored throughout, a 0 read below comes from the model and mode rule and not from the
    // stored filter.
    device_->Colour().SetBayerFilter(2);
    struct Case {
        int model;
        int bayerMode;
        uint32_t read;
    };
    // Model and mode both have to qualify. Model 502 reads 2 in mode 3 but 0 in the monochrome
    // mode 4, and model 512 reads 0 even in mode 3. Mode 5, which selects RGB, counts as colour
    // for model 601.
    const Case cases[] = {
        {212, 0, 2}, {217, 3, 2}, {219, 1, 2}, {222, 2, 2}, {223, 0, 2}, {225, 0, 2},
        {226, 0, 2}, {228, 0, 2}, {229, 0, 2}, {502, 3, 2}, {513, 0, 2}, {601, 5, 2},
        {502, 4, 0}, {601, 4, 0}, {211, 0, 0}, {221, 0, 0}, {501, 0, 0}, {512, 3, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.model) + " mode " + std::to_string(c.bayerMode));
        device_->HeadLink().SetCameraType(c.model);
        device_->Format().BayerRGBMode() = c.bayerMode;
        EXPECT_EQ(Get(100), std::make_pair(0, c.read));
    }
}

TEST_F(ParameterTest, DisplayMembersAreStoredAndReadBack) {
    LoadCamera();
    // 0xFFFFFFFF for 202 checks that the bits survive the signed member: it is held as -1 and
    // still reads back as 0xFFFFFFFF.
    const std::pair<uint32_t, uint32_t> cases[] = {
        {201, 10}, {202, 0xFFFFFFFF}, {203, 800}, {204, 600}, {300, 5}};
    for (const auto& [id, value] : cases) {
        EXPECT_EQ(Host()->SetParameter(id, value), 0);
        EXPECT_EQ(Get(id), std::make_pair(0, value)) << id;
    }
    EXPECT_EQ(device_->Display().DisplayX(), 10);
    EXPECT_EQ(device_->Display().DisplayY(), -1);
    EXPECT_EQ(device_->Display().DisplayWidth(), 800);
    EXPECT_EQ(device_->Display().DisplayHeight(), 600);
    EXPECT_EQ(device_->Setup().BufferCount().load(), 5u);
    // Stored only: the window is not touched.
    EXPECT_EQ(device_->Display().MainWindow().GetHandle(), nullptr);

    // Identifier 205 is a flag: 7 is accepted but reads back as 1.
    EXPECT_EQ(Host()->SetParameter(205, 7), 0);
    EXPECT_EQ(Get(205), std::make_pair(0, 1u));
    EXPECT_EQ(Host()->SetParameter(205, 0), 0);
    EXPECT_EQ(Get(205), std::make_pair(0, 0u));
}

TEST_F(ParameterTest, BufferCountOutside1To256Gives18AndKeepsTheCount) {
    // 0 streamed nothing; 0xFFFFFFFF made the next start allocate gigabytes.
    LoadCamera();
    // A count that is neither the default's concern nor an edge value, so the first refused row
    // has something definite to keep.
    ASSERT_EQ(Host()->SetParameter(300, 16), 0);
    const std::pair<uint32_t, int32_t> cases[] = {{0, 18},   {1, 0},           {256, 0},
                                                  {257, 18}, {0x7FFFFFFF, 18}, {0xFFFFFFFF, 18}};
    // Follows the last accepted count through the rows: 16 survives the refused 0, then 1 and 256
    // replace it in turn, and 256 survives the three refused values after it.
    uint32_t expected = 16;
    for (const auto& [value, result] : cases) {
        SCOPED_TRACE(value);
        EXPECT_EQ(Host()->SetParameter(300, value), result);
        if (result == 0) expected = value;
        EXPECT_EQ(Get(300), std::make_pair(0, expected));
    }
    // The next start sizes the pipeline with the last accepted count.
    ASSERT_EQ(Host()->StartCapture(), 0);
    // 256 was the last count accepted, so the refused 0xFFFFFFFF must not show up in the pipeline
    // either.
    EXPECT_EQ(device_->Pipeline().GetBufferCount(), 256u);
    EXPECT_EQ(Host()->StopCapture(), 0);
}

TEST_F(ParameterTest, DisplayParentOpensTheMainDisplayOnce) {
    LoadCamera();
    // An invented handle, small enough to pass through the 32-bit parameter value unchanged.
    const auto parent = reinterpret_cast<PvWindowHandle>(uintptr_t{0x1234});

    EXPECT_EQ(Host()->SetParameter(206, 0x1234), 0);
    ASSERT_NE(device_->Display().MainWindow().GetHandle(), nullptr);
    // A non-zero parent makes the display a child window, with that parent and a control
    // identifier, instead of a top-level one.
    EXPECT_EQ(zynsdk::TestHooks::Parent(device_->Display().MainWindow()), parent);
    EXPECT_EQ(zynsdk::TestHooks::ControlId(device_->Display().MainWindow()), 2010u);
    EXPECT_FALSE(zynsdk::TestHooks::IsTopLevel(device_->Display().MainWindow()));

    // The window exists: only the handle is stored.
    EXPECT_EQ(Host()->SetParameter(206, 0x5678), 0);
    // The get follows the newest handle while the open window keeps the parent it was created
    // with, so the two can differ until the window is opened again.
    EXPECT_EQ(Get(206), std::make_pair(0, 0x5678u));
    EXPECT_EQ(zynsdk::TestHooks::Parent(device_->Display().MainWindow()), parent);

    // Closing resets the condition for opening: the next set of 206 creates a window again. Its
    // value 0 means no parent, which gives a top-level window.
    device_->Display().MainWindow().Close();
    EXPECT_EQ(Host()->SetParameter(206, 0), 0);
    ASSERT_NE(device_->Display().MainWindow().GetHandle(), nullptr);
    EXPECT_TRUE(zynsdk::TestHooks::IsTopLevel(device_->Display().MainWindow()));
    device_->Display().MainWindow().Close();
}

TEST_F(ParameterTest, WindowIdentifiersOpenOnOneAndShutOnZero) {
    LoadCamera();
    // Each window is opened and shut through the same identifier, and the window pointer is null
    // again after the shut.
    EXPECT_EQ(Host()->SetParameter(510, 1), 0);
    EXPECT_NE(device_->Display().GenBrowserWindow(), nullptr);
    EXPECT_EQ(Host()->SetParameter(510, 0), 0);
    EXPECT_EQ(device_->Display().GenBrowserWindow(), nullptr);

    EXPECT_EQ(Host()->SetParameter(900, 1), 0);
    EXPECT_NE(device_->Display().TerminalWindow(), nullptr);
    EXPECT_EQ(Host()->SetParameter(900, 0), 0);
    EXPECT_EQ(device_->Display().TerminalWindow(), nullptr);
}

// ---------------------------------------------------------------------------
// Features by type.
// ---------------------------------------------------------------------------
TEST_F(ParameterTest, SetFeatureValueConvertsByType) {
    LoadCamera();
    // Integer: zero-extended, so a value above 2^31 is not negative.
    EXPECT_EQ(device_->Parameters().SetFeatureValue("TimerDurationRaw", 0xFFFFFFFF), 0);
    // Sign extension would have stored -1 here instead of 4294967295.
    EXPECT_EQ(CameraValue("TimerDurationRaw"), 0xFFFFFFFFll);
    // Enumeration by entry value; a value that is no entry is refused.
    EXPECT_EQ(device_->Parameters().SetFeatureValue("DeviceScanType", 1), 0);
    EXPECT_EQ(CameraValue("DeviceScanType"), 1);
    // 7 is no entry of the enumeration, and the camera's own error is passed on as the result.
    EXPECT_EQ(device_->Parameters().SetFeatureValue("DeviceScanType", 7),
              static_cast<int>(PvResult::OUT_OF_RANGE));
    // Boolean: any non-zero value.
    EXPECT_EQ(device_->Parameters().SetFeatureValue("GrbCh0AcqCfgInvertPixelData", 7), 0);
    EXPECT_EQ(CameraValue("GrbCh0AcqCfgInvertPixelData"), 1);
    // Float, as unsigned.
    EXPECT_EQ(device_->Parameters().SetFeatureValue("AcquisitionFrameRate", 25), 0);
    // CameraValue() reads features other than enumerations and booleans as integers, so the float
    // is fetched directly.
    double rate = 0;
    camera_->Feature("AcquisitionFrameRate")->GetFloat(rate);
    EXPECT_DOUBLE_EQ(rate, 25.0);
    // String: the decimal text of the unsigned value.
    camera_->Feature("DeviceVendorName")->SetReadOnly(false);
    // Above 2^31 on purpose: formatted as signed, the text would be "-294967296".
    EXPECT_EQ(device_->Parameters().SetFeatureValue("DeviceVendorName", 4000000000u), 0);
    std::string text;
    camera_->Feature("DeviceVendorName")->GetString(text);
    EXPECT_EQ(text, "4000000000");
    // Commands are not set.
    camera_->ClearRecord();
    // The result is 0 although nothing was done, so success does not mean that the command was
    // carried out.
    EXPECT_EQ(device_->Parameters().SetFeatureValue("AcquisitionStart", 1), 0);
    EXPECT_THAT(camera_->Record(), IsEmpty());

    EXPECT_EQ(device_->Parameters().SetFeatureValue("NoSuchFeature", 1), ZYN_NO_FEATURE);
    // The log is not cleared in this test, so the lines from the earlier DeviceScanType set can
    // still be found here.
    EXPECT_TRUE(debug_->Contains("\n=========Now Set the Param:DeviceScanType is 1=========\n"));
    EXPECT_TRUE(debug_->Contains("\n I'm the Type of Enum \n"));
}

TEST_F(ParameterTest, GetFeatureValueConvertsByType) {
    LoadCamera();
    uint32_t value = kUntouched;
    // 2^32 + 5, one bit wider than the 32-bit result can hold.
    camera_->Feature("TimerDurationRaw")->StoreInteger(0x100000005ll);
    EXPECT_EQ(device_->Parameters().GetFeatureValue("TimerDurationRaw", &value), 0);
    EXPECT_EQ(value, 5u) << "low 32 bits";

    camera_->Feature("DeviceScanType")->StoreEnumValue(1);
    EXPECT_EQ(device_->Parameters().GetFeatureValue("DeviceScanType", &value), 0);
    EXPECT_EQ(value, 1u);

    camera_->Feature("GrbCh0AcqCfgInvertPixelData")->StoreBoolean(true);
    EXPECT_EQ(device_->Parameters().GetFeatureValue("GrbCh0AcqCfgInvertPixelData", &value), 0);
    EXPECT_EQ(value, 1u);

    // The fraction is cut towards zero and the low 32 bits are kept: -7.9 becomes -7, which is
    // 0xFFFFFFF9, and 4294967297.9 becomes 2^32 + 1, which reads 1. A value too large for that, as
    // 1e300, reads 0.
    const std::pair<double, uint32_t> floats[] = {
        {7.9, 7}, {-7.9, 0xFFFFFFF9}, {4294967297.9, 1}, {1e300, 0}};
    for (const auto& [stored, read] : floats) {
        camera_->Feature("AcquisitionFrameRate")->StoreFloat(stored);
        EXPECT_EQ(device_->Parameters().GetFeatureValue("AcquisitionFrameRate", &value), 0);
        EXPECT_EQ(value, read) << stored;
    }

    // Text is parsed as a signed decimal number, and -42 as 32 bits is 0xFFFFFFD6.
    camera_->Feature("DeviceVendorName")->StoreString("-42");
    EXPECT_EQ(device_->Parameters().GetFeatureValue("DeviceVendorName", &value), 0);
    EXPECT_EQ(value, 0xFFFFFFD6u);

    // Marked again, because the gets before have overwritten it, so the checks below can show that
    // an absent feature and a command both leave the value alone.
    value = kUntouched;
    EXPECT_EQ(device_->Parameters().GetFeatureValue("NoSuchFeature", &value), ZYN_NO_FEATURE);
    EXPECT_EQ(device_->Parameters().GetFeatureValue("AcquisitionStart", &value), 0);  // a command
    EXPECT_EQ(value, kUntouched);
    // The stream's features have their own getter, which treats an absent name in the same way.
    EXPECT_EQ(device_->Parameters().GetStreamFeatureValue("NoSuchFeature", &value), ZYN_NO_FEATURE);
    EXPECT_EQ(value, kUntouched);
}

}  // namespace
