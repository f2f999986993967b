// Map A7 (501, 502, 512, 513), the tap-based heads: output depth with the
// pixel format following it, the acquisition bracket and the tap set-up of
// 50 and 74. Map A8 (601): the 0x301A bracket of 50.
#include <gtest/gtest.h>

#include "MapAFixture.h"

namespace zyn::test::mapsa {
namespace {

using zynsdk::virt::RecordEntry;

// clang-format off
const SetCase kMapA7SetCases[] = {
    {"A7_21", 501, 0, {}, 21, 0x12345, {{0xFF08, 0x12345}}},
    {"A7_22_Low16", 502, 0, {}, 22, 0x12345, {{0xFF0B, 0x2345}}},
    {"A7_23", 512, 0, {}, 23, 3, {{0xFF0A, 3}}},
    {"A7_24", 513, 0, {}, 24, 4, {{0xFF0E, 4}}},
    {"A7_25", 501, 0, {}, 25, 5, {{0xFF0C, 5}}},
    {"A7_28", 501, 0, {}, 28, 0x10008, {{0xFF09, 8}}},
    {"A7_29", 502, 0, {}, 29, 9, {{0xFF03, 9}}},
    {"A7_26_Mask1", 501, 0, {}, 26, 3, {{0xFF07, 1}}},
    {"A7_38_Depth", 501, 0, {{0xFF01, 0}}, 38, 2, {{0xFF01, 2}}},
    {"A7_38_Three_501_Refused", 501, 0, {}, 38, 3, {}, true},
    {"A7_38_Three_502_Refused", 502, 0, {}, 38, 3, {}, true},
    {"A7_38_Four_Refused", 513, 0, {}, 38, 4, {}, true},
    {"A7_39_NoRegister", 501, 0, {}, 39, 5, {}},
    {"A7_40_NoRegister", 512, 0, {}, 40, 5, {}},
    {"A7_50_Refused", 501, 0, {}, 50, 4, {}, true},
    {"A7_51", 502, 0, {}, 51, 2, {{0xFF05, 1}, {0xFF06, 2}}},
    {"A7_51_Refused", 501, 0, {}, 51, 0, {}, true},
    {"A7_53", 501, 0, {}, 53, 1, {{0xFF00, 1}}},
    {"A7_53_Refused", 501, 0, {}, 53, 4, {}, true},
    {"A7_74_Zero", 513, 0, {}, 74, 0, {}},
    {"A7_608_AtMost1", 501, 0, {}, 608, 3, {{0xFF0D, 1}}},
    {"A7_609", 512, 0, {}, 609, 3, {{0xFF02, 3}}},
    {"A7_609_Refused", 512, 0, {}, 609, 4, {}, true},
    {"A7_308_NotListed", 501, 0, {}, 308, 100, {}},
    {"A7_324_NotListed", 501, 0, {}, 324, 1, {}},
};

// Reading undoes part of what a set does. On 512 and 513 a depth of 3 is stored as 4, so a held 4
// reads as 3; a 0 held for parameter 21 reads as 1; and 53 turns a held 5 into 0. The 40 row
// presets no register: its 8 is the tap select placed in the driver's state.
const GetCase kMapA7GetCases[] = {
    {"A7_21_ZeroAsOne", 501, 0, {{0xFF08, 0}}, 21, 1},
    {"A7_21", 502, 0, {{0xFF08, 5}}, 21, 5},
    {"A7_22", 512, 0, {{0xFF0B, 0x1234}}, 22, 0x1234},
    {"A7_28", 513, 0, {{0xFF09, 0x77}}, 28, 0x77},
    {"A7_26_SetOnly", 501, 0, {{0xFF07, 1}}, 26, kUntouched},
    {"A7_38_FourAsThree", 513, 0, {{0xFF01, 4}}, 38, 3},
    {"A7_38", 512, 0, {{0xFF01, 2}}, 38, 2},
    {"A7_40_TapSelect", 501, 8, {}, 40, 8},
    {"A7_53_Above3", 502, 0, {{0xFF00, 5}}, 53, 0},
    {"A7_608", 501, 0, {{0xFF0D, 1}}, 608, 1},
    {"A7_609", 501, 0, {{0xFF02, 3}}, 609, 3},
    {"A7_308_NotListed", 501, 0, {}, 308, kUntouched},
};

// Parameter numbers carry over from A7 but registers may not: 0xFF09 takes parameter 28 there and
// 21 here. Limits differ too, since 38 accepts 4 here and refuses 5. Parameter 26 is masked, so 2
// & 1 writes 0, while 608 is clamped, so 5 writes 1.
const SetCase kMapA8SetCases[] = {
    {"A8_21", 601, 0, {}, 21, 0x12345, {{0xFF09, 0x12345}}},
    {"A8_22_Low16", 601, 0, {}, 22, 0x12345, {{0xFF10, 0x2345}}},
    {"A8_23", 601, 0, {}, 23, 3, {{0xFF0F, 3}}},
    {"A8_24", 601, 0, {}, 24, 4, {{0xFF0D, 4}}},
    {"A8_25", 601, 0, {}, 25, 5, {{0xFF0B, 5}}},
    {"A8_28", 601, 0, {}, 28, 6, {{0xFF0E, 6}}},
    {"A8_29", 601, 0, {}, 29, 7, {{0xFF03, 7}}},
    {"A8_26_Mask1", 601, 0, {}, 26, 2, {{0xFF08, 0}}},
    {"A8_38", 601, 0, {}, 38, 4, {{0xFF01, 4}}},
    {"A8_38_Refused", 601, 0, {}, 38, 5, {}, true},
    // 50: the mode pair between 0x90DC and 0x10DC written to 0x301A.
    {"A8_50_Two", 601, 0, {}, 50, 2,
     {{0x301A, 0x90DC}, {0xFF05, 1}, {0xFF06, 1}, {0x301A, 0x10DC}}},
    {"A8_50_Zero", 601, 0, {}, 50, 0, {{0x301A, 0x90DC}, {0xFF06, 4}, {0x301A, 0x10DC}}},
    {"A8_50_Refused", 601, 0, {}, 50, 4, {}, true},
    {"A8_51", 601, 0, {}, 51, 3, {{0xFF05, 2}, {0xFF06, 2}}},
    {"A8_51_Refused", 601, 0, {}, 51, 0, {}, true},
    {"A8_53", 601, 0, {}, 53, 2, {{0xFF00, 2}}},
    // 74: the tap set-up does nothing for this model.
    {"A8_74", 601, 0, {}, 74, 1, {{0xFF04, 1}}},
    {"A8_74_Zero", 601, 0, {}, 74, 0, {}},
    {"A8_608_AtMost1", 601, 0, {}, 608, 5, {{0xFF0C, 1}}},
    {"A8_609", 601, 0, {}, 609, 2, {{0xFF02, 2}}},
    {"A8_609_Refused", 601, 0, {}, 609, 4, {}, true},
    {"A8_39_NotListed", 601, 0, {}, 39, 1, {}},
    {"A8_611_NotListed", 601, 0, {}, 611, 1, {}},
};

// Parameter 21 reads a held 0 as 0 here and 38 reads 4 as 4, where the A7 rows give 1 and 3.
const GetCase kMapA8GetCases[] = {
    {"A8_21", 601, 0, {{0xFF09, 0}}, 21, 0},
    {"A8_25", 601, 0, {{0xFF0B, 0x55}}, 25, 0x55},
    {"A8_26_SetOnly", 601, 0, {{0xFF08, 1}}, 26, kUntouched},
    {"A8_38", 601, 0, {{0xFF01, 4}}, 38, 4},
    {"A8_53", 601, 0, {{0xFF00, 3}}, 53, 3},
    {"A8_608", 601, 0, {{0xFF0C, 1}}, 608, 1},
    {"A8_609", 601, 0, {{0xFF02, 3}}, 609, 3},
    {"A8_40_NotListed", 601, 0, {}, 40, kUntouched},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(MapA7, MapSetTest, ::testing::ValuesIn(kMapA7SetCases), CaseName<SetCase>);
// The case names become part of the test names, and googletest rejects duplicates within one
// instantiation, so each row of a table needs its own name.
INSTANTIATE_TEST_SUITE_P(MapA7, MapGetTest, ::testing::ValuesIn(kMapA7GetCases), CaseName<GetCase>);
INSTANTIATE_TEST_SUITE_P(MapA8, MapSetTest, ::testing::ValuesIn(kMapA8SetCases), CaseName<SetCase>);
INSTANTIATE_TEST_SUITE_P(MapA8, MapGetTest, ::testing::ValuesIn(kMapA8GetCases), CaseName<GetCase>);

// ---------------------------------------------------------------------------
// A7 parameter 38: the head's output depth, with the pixel format following.
// ---------------------------------------------------------------------------
struct DepthCase {
    const char* name;
    int model;
    uint32_t held;  // 0xFF01 before
    // May disagree with the held depth: Model512_EightBitsStay holds 2 with mode 0, and
    // Model513_Held3 holds 3 with mode 2. Neither mode changes, which shows that the held
    // register, not this mode, decides whether the format is switched.
    int bitModeBefore;
    uint32_t value;
    // Where the format is switched, 2 follows a change to 8 bits and 0 a change to 10 bits.
    int bitModeAfter;
    bool formatChanged;  // SetColorMode ran
    // In order and with repeats: going to 3 on 512 expects 0xFF01 = 4 twice, so a single write
    // would fail.
    Writes writes;
};

// googletest finds this by argument-dependent lookup and prints the row's name on a failure.
void PrintTo(const DepthCase& c, std::ostream* os) { *os << c.name; }

// clang-format off
const DepthCase kDepthCases[] = {
    // An 8-bit depth on a head at 10 bits: 8-bit format, which on 512 and 513
    // tells the head 0 first; the depth asked for is written last.
    {"Model513_TenBitsToOne", 513, 4, 0, 1, 2, true, {{0xFF01, 0}, {0xFF01, 1}}},
    {"Model501_TenBitsToTwo", 501, 4, 0, 2, 2, true, {{0xFF01, 2}}},
    {"Model512_EightBitsStay", 512, 2, 0, 0, 0, false, {{0xFF01, 0}}},
    // 3 on 512 and 513: 10 bits, written as 4.
    {"Model512_EightBitsToTen", 512, 0, 2, 3, 0, true, {{0xFF01, 4}, {0xFF01, 4}}},
    {"Model513_TenBitsStay", 513, 4, 0, 3, 0, false, {{0xFF01, 4}}},
    {"Model513_Held3", 513, 3, 2, 3, 2, false, {{0xFF01, 4}}},
    {"Model502_ThreeRefused", 502, 0, 2, 3, 2, false, {}},
    {"Model513_FourRefused", 513, 0, 2, 4, 2, false, {}},
};
// clang-format on

class OutputDepthTest : public MapATest, public ::testing::WithParamInterface<DepthCase> {};

// In Model513_TenBitsToOne the head holds 4 and the mode is 0. Setting 1 moves the mode to 2, with
// 0 and then 1 written to 0xFF01. Model 501 going to 2 changes the mode likewise but makes just
// the one write.
TEST_P(OutputDepthTest, FollowsTheHeadDepthWithThePixelFormat) {
    const DepthCase& c = GetParam();
    LoadModel(c.model);
    // The starting register and mode must be set after LoadModel, which puts a new camera in place
    // of the old one.
    camera_->SetHeadRegister(0xFF01, c.held);
    device_->Format().BitMode() = c.bitModeBefore;
    StartRecording();

    // A refused depth returns 0 as well, so a refusal shows only in the unchanged mode and the
    // lack of writes.
    EXPECT_EQ(Set(38, c.value), 0);

    EXPECT_EQ(device_->Format().BitMode().load(), c.bitModeAfter);
    EXPECT_EQ(debug_->Contains("Come to SetColorMode"), c.formatChanged);
    EXPECT_EQ(RegisterWrites(), c.writes);
    if (!c.writes.empty()) {
        // With several writes to 0xFF01 the last one stands. The guard is needed for the refused
        // rows, because back() on an empty vector is undefined.
        EXPECT_EQ(camera_->HeadRegister(0xFF01), c.writes.back().second);
    }
}

INSTANTIATE_TEST_SUITE_P(MapA7, OutputDepthTest, ::testing::ValuesIn(kDepthCases),
                         CaseName<DepthCase>);

// Makes the same switch as Model513_TenBitsToOne, but checks it from the camera's side, through
// the PixelFormat feature instead of the driver's own mode.
TEST_F(MapATest, MapA7TenBitHeadSetTo1Streams8Bit) {
    LoadModel(513);
    camera_->SetHeadRegister(0xFF01, 4);
    device_->Format().BitMode() = 0;
    Set(38, 1);
    zynsdk::EnumEntry format;
    ASSERT_TRUE(camera_->Feature("PixelFormat")->GetEnum(format).IsOK());
    // Only the last character is compared, which tells a name ending in 8 from one ending in 10 or
    // 12 without fixing the rest of the format.
    EXPECT_EQ(format.name.substr(format.name.size() - 1), "8") << format.name;
    EXPECT_EQ(camera_->HeadRegister(0xFF01), 1u);
}

// ---------------------------------------------------------------------------
// A7 parameters 50 and 74: acquisition stopped around the change and the tap
// set-up.
// ---------------------------------------------------------------------------
struct BracketCase {
    const char* name;
    uint32_t id;
    uint32_t value;
    bool acquiring;
    Writes first;    // the map's own writes, before the tap set-up
    // False when the value is refused and when 74 is set to 0.
    bool tapSetUp;   // SetupTapSensor ran
    // Does not depend on there being writes: setting 74 to 0 while acquiring still stops and
    // restarts, whereas a refused 50 leaves the stream alone.
    bool bracketed;  // AcquisitionStop ... AcquisitionStart
};

void PrintTo(const BracketCase& c, std::ostream* os) { *os << c.name; }

// clang-format off
const BracketCase kBracketCases[] = {
    {"Mode50_Stopped", 50, 2, false, {{0xFF05, 1}, {0xFF06, 1}}, true, false},
    {"Mode50_Acquiring", 50, 0, true, {{0xFF06, 4}}, true, true},
    {"Mode50_Refused", 50, 4, true, {}, false, false},
    {"Trigger74_Stopped", 74, 1, false, {{0xFF04, 1}}, true, false},
    {"Trigger74_Acquiring", 74, 3, true, {{0xFF04, 1}}, true, true},
    {"Trigger74_Zero", 74, 0, true, {}, false, true},
};
// clang-format on

class TapSetupBracketTest : public MapATest, public ::testing::WithParamInterface<BracketCase> {};

TEST_P(TapSetupBracketTest, RunsTheTapSetUpWithAcquisitionStopped) {
    const BracketCase& c = GetParam();
    LoadModel(512);
    if (c.acquiring) {
        // Started before StartRecording, so commands issued by the capture itself are not taken
        // for the bracket.
        ASSERT_EQ(Host()->StartCapture(), 0);
    }
    // The tap set-up leaves the tap select at 1, so starting from 4 makes it visible: 1 afterwards
    // means it ran, 4 that it did not.
    Set(40, 4);
    StartRecording();

    EXPECT_EQ(Set(c.id, c.value), 0);

    const Writes writes = RegisterWrites();
    // Guards the iterator arithmetic below, which would run past the end if fewer writes had been
    // made.
    ASSERT_GE(writes.size(), c.first.size());
    EXPECT_EQ(Writes(writes.begin(), writes.begin() + static_cast<long>(c.first.size())), c.first);
    const int taps = IndexOf(RecordEntry::Kind::FeatureWrite, "SensorDigitizationTaps");
    if (c.tapSetUp) {
        // The set-up follows the map's writes: the taps feature, then its
        // register sequence, ending with the last tap window bank.
        ASSERT_GE(taps, 0);
        if (!c.first.empty()) {
            // A missing write would give -1 and pass here; the comparison of the leading writes
            // above is what proves it is present.
            EXPECT_LT(IndexOfWrite(c.first.back().first, c.first.back().second), taps);
        }
        // Here a missing write fails, because -1 cannot exceed an index of at least 0.
        EXPECT_GT(IndexOfWrite(0x34, 0x404), taps);
        EXPECT_EQ(device_->Maps().State().m_iTapSelect, 1);
    } else {
        EXPECT_EQ(taps, -1);
        EXPECT_EQ(writes, Writes{});
        EXPECT_EQ(device_->Maps().State().m_iTapSelect, 4);
    }

    const int stop = IndexOf(RecordEntry::Kind::CommandExecute, "AcquisitionStop");
    const int start = IndexOf(RecordEntry::Kind::CommandExecute, "AcquisitionStart");
    if (c.bracketed) {
        ASSERT_GE(stop, 0);
        EXPECT_GT(start, stop);
        const auto record = camera_->Record();
        for (size_t i = 0; i < record.size(); ++i) {
            // Feature writes and commands are passed over; the loop holds just the register writes
            // to the span between stop and start.
            if (record[i].kind != RecordEntry::Kind::RegisterWrite) continue;
            EXPECT_GT(static_cast<int>(i), stop) << "register write before the stop";
            EXPECT_LT(static_cast<int>(i), start) << "register write after the start";
        }
    } else {
        // Applies to the refused value during acquisition too, not only to the stopped cases.
        EXPECT_EQ(stop, -1);
        EXPECT_EQ(start, -1);
    }
    // The change must leave acquisition as it found it: a stream stopped by the bracket is flagged
    // as running again.
    EXPECT_EQ(device_->Acquisition().AcquisitionFlag().load(), c.acquiring ? 1 : 0);
    if (c.acquiring) Host()->StopCapture();
}

INSTANTIATE_TEST_SUITE_P(MapA7, TapSetupBracketTest, ::testing::ValuesIn(kBracketCases),
                         CaseName<BracketCase>);

// Both parameters keep the low four bits, so 0x1A is held as 0xA and 0x12 as 2, and no register is
// written for either.
TEST_F(MapATest, MapA7KeepsTapModeAndSelectInTheDriver) {
    LoadModel(501);
    Set(39, 0x1A);
    EXPECT_EQ(device_->Maps().State().m_iTapMode, 0xA);
    EXPECT_EQ(Get(39), 0xAu);
    // 40 sets the tap select and the tap mode alike.
    Set(40, 0x12);
    EXPECT_EQ(device_->Maps().State().m_iTapSelect, 2);
    // Replaces the 0xA stored by 39, so the order matters: setting 40 after 39 loses the mode that
    // 39 chose.
    EXPECT_EQ(device_->Maps().State().m_iTapMode, 2);
    EXPECT_EQ(Get(40), 2u);
    EXPECT_EQ(RegisterWrites(), Writes{});
}

// On 512 the same set during acquisition stops the camera and runs the tap set-up, so capture is
// running here to show that neither happens.
TEST_F(MapATest, MapA8TriggerModeWritesOnlyItsRegister) {
    LoadModel(601);
    ASSERT_EQ(Host()->StartCapture(), 0);
    StartRecording();
    Set(74, 1);
    EXPECT_EQ(IndexOf(RecordEntry::Kind::FeatureWrite, "SensorDigitizationTaps"), -1);
    // No acquisition bracket on this map.
    EXPECT_EQ(IndexOf(RecordEntry::Kind::CommandExecute, "AcquisitionStop"), -1);
    // The extra parentheses keep the macro from splitting the braced list at its commas.
    EXPECT_EQ(RegisterWrites(), (Writes{{0xFF04, 1}}));
    Host()->StopCapture();
}

}  // namespace
}  // namespace zyn::test::mapsa
