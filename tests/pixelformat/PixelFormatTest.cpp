// Pixel format selection from bit mode and Bayer/colour mode, the output
// depth of the heads of models 512 and 513, and the set-up of the tap-based
// sensor heads.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "DriverFixture.h"
#include "PixelFormatNames.h"

namespace {

using zynsdk::virt::RecordEntry;
using RegisterWrites = std::vector<std::pair<uint32_t, uint32_t>>;  // address, value

// Keeps the order of the record and drops the other kinds of entry, so comparing the result with
// an expected list checks addresses, values, order and count at once. How the writes interleave
// with feature writes or commands is lost here; tests that need that look at the record itself.
RegisterWrites RegisterWritesOf(const std::vector<RecordEntry>& record) {
    RegisterWrites writes;
    for (const RecordEntry& entry : record)
        if (entry.kind == RecordEntry::Kind::RegisterWrite)
            writes.emplace_back(entry.address, entry.registerValue);
    return writes;
}

// Index of the first record entry of that kind and name, or -1.
int IndexOf(const std::vector<RecordEntry>& record, RecordEntry::Kind kind,
            const std::string& name) {
    for (size_t i = 0; i < record.size(); ++i)
        if (record[i].kind == kind && record[i].name == name) return static_cast<int>(i);
    return -1;
}

class PixelFormatTest : public zyn::test::DriverTest {
  protected:
    // Every call builds a new configuration for the given camera id. The default of 1 for debug
    // turns the debug log on; tests that check lines written regardless of it pass 0. The function
    // returns void because ASSERT_NE needs that.
    void LoadCamera(uint16_t cameraId = 0x0048, int debug = 1) {
        auto config = zyn::test::UniqueCameraConfig(cameraId);
        config.frameRate = 100.0;
        AddCamera(config);
        ASSERT_NE(Load(debug), nullptr);
    }

    // Asks the camera's own feature node instead of the driver, so it can contradict what the
    // driver has stored. EXPECT is used because ASSERT does not compile in a function that returns
    // a value.
    std::string CameraPixelFormat() const {
        zynsdk::EnumEntry entry;
        EXPECT_TRUE(camera_->Feature("PixelFormat")->GetEnum(entry).IsOK());
        return entry.name;
    }
    // The number of the same entry, for comparison with CurPixelFormat, which holds the driver's
    // idea of the format.
    int64_t CameraPixelFormatValue() const {
        zynsdk::EnumEntry entry;
        EXPECT_TRUE(camera_->Feature("PixelFormat")->GetEnum(entry).IsOK());
        return entry.value;
    }
    // "BAYER" of the per-camera settings file; -99 when absent.
    int StoredBayer() const {
        // The default lies outside the Bayer modes used here, -1 to 6, so a missing key cannot be
        // mistaken for a stored -1.
        return zyn::platform::GetPrivateProfileIntA("GEPARAM", "BAYER", -99,
                                                    device_->Settings().IniFile());
    }
    // Only stores the two inputs. The camera's format changes when a test then calls SetColorMode,
    // or SetupTapSensor, which replaces both values before it selects a format.
    void SelectFormat(int bitMode, int bayerMode) {
        device_->Format().BitMode() = bitMode;
        device_->Format().BayerRGBMode() = bayerMode;
    }
};

// ---------------------------------------------------------------------------
// The name table: every bit mode and Bayer mode pair.
// ---------------------------------------------------------------------------
struct NameCase {
    // In the table 2 selects 8 bits, 0 selects 10, 3 selects 12 and 10 selects 16.
    int bitMode;
    // 0 to 3 are the Bayer orders GB, GR, RG and BG, and 4 is monochrome. 5 gives RGB at 8 bits
    // only; at 10 and 12 bits it falls back to mono, as 6 and -1 do at all three depths.
    int bayerMode;
    const char* name;  // null: the pair selects no format
};

// Found by GoogleTest through the argument's namespace when it prints a parameter. The null check
// is needed because streaming a null char pointer is undefined.
void PrintTo(const NameCase& c, std::ostream* os) {
    *os << "bit mode " << c.bitMode << ", Bayer mode " << c.bayerMode << " -> "
        << (c.name != nullptr ? c.name : "(none)");
}

// Bit mode 10 has a name only together with Bayer mode 4; with every other Bayer mode listed it
// selects nothing.
const NameCase kNameCases[] = {
    {2, 0, "BayerGB8"},
    {0, 0, "BayerGB10"},
    {3, 0, "BayerGB12"},
    {10, 0, nullptr},
    {2, 1, "BayerGR8"},
    {0, 1, "BayerGR10"},
    {3, 1, "BayerGR12"},
    {10, 1, nullptr},
    {2, 2, "BayerRG8"},
    {0, 2, "BayerRG10"},
    {3, 2, "BayerRG12"},
    {10, 2, nullptr},
    {2, 3, "BayerBG8"},
    {0, 3, "BayerBG10"},
    {3, 3, "BayerBG12"},
    {10, 3, nullptr},
    {2, 4, "Mono8"},
    {0, 4, "Mono10"},
    {3, 4, "Mono12"},
    {10, 4, "Mono16"},
    {2, 5, "RGB8Packed"},
    {0, 5, "Mono10"},
    {3, 5, "Mono12"},
    {10, 5, nullptr},
    {2, 6, "Mono8"},
    {0, 6, "Mono10"},
    {3, 6, "Mono12"},
    {10, 6, nullptr},
    {2, -1, "Mono8"},
    {0, -1, "Mono10"},
    {3, -1, "Mono12"},
    {10, -1, nullptr},
    // Bit modes without a format, whatever the Bayer mode.
    {1, 0, nullptr},
    {1, 4, nullptr},
    {23, 4, nullptr},
    {-1, 2, nullptr},
};

class PixelFormatNameTest : public PixelFormatTest,
                            public ::testing::WithParamInterface<NameCase> {};

// Runs with acquisition stopped and compares four places: the return value, the camera,
// CurPixelFormat and the settings file. For {10, 0} the result is not 0 and the camera stays at
// BGR8Packed, yet CurPixelFormat must hold the value of BGR8Packed and BAYER must be 0.
TEST_P(PixelFormatNameTest, SetsTheNamedFormatAndStoresTheBayerMode) {
    LoadCamera();
    const NameCase& c = GetParam();
    // A format no pair selects, so a refused set is visible.
    camera_->Feature("PixelFormat")->StoreEnumValue(PvPixelTypes::BGR8Packed);
    SelectFormat(c.bitMode, c.bayerMode);

    const int result = device_->Maps().SetColorMode();

    if (c.name != nullptr) {
        EXPECT_EQ(result, 0);
        EXPECT_EQ(CameraPixelFormat(), c.name);
    } else {
        EXPECT_NE(result, 0) << "a pair without a name must not report success";
        EXPECT_EQ(CameraPixelFormat(), "BGR8Packed");
    }
    // The format in force, set or not.
    EXPECT_EQ(device_->Format().CurPixelFormat().load(),
              static_cast<int>(CameraPixelFormatValue()));
    // Written whether or not the IP engine took the format.
    EXPECT_EQ(StoredBayer(), c.bayerMode);
}

// GoogleTest accepts only letters, digits and underscores in these names, and each must be unique,
// so a minus sign is spelled out: {2, -1} becomes Bit2_BayerMinus1.
INSTANTIATE_TEST_SUITE_P(AllPairs, PixelFormatNameTest, ::testing::ValuesIn(kNameCases),
                         [](const auto& info) {
                             // Two ten-digit numbers, both with Minus, take 39 characters and the
                             // terminator, so nothing is cut off.
                             char name[48];
                             std::snprintf(name, sizeof(name), "Bit%s%d_Bayer%s%d",
                                           info.param.bitMode < 0 ? "Minus" : "",
                                           std::abs(info.param.bitMode),
                                           info.param.bayerMode < 0 ? "Minus" : "",
                                           std::abs(info.param.bayerMode));
                             return std::string(name);
                         });

TEST_F(PixelFormatTest, BitModeLinesAreWrittenWithoutDebug) {
    LoadCamera(0x0048, /*debug=*/0);
    struct Case {
        int bitMode;
        bool bit8Line;
        bool bit10Line;
    };
    // Bit mode 3 has a format but neither line, so both columns are false.
    const Case cases[] = {{2, true, false}, {0, false, true}, {3, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bitMode);
        // Without this the 8-bit line of the first case would still be found in the second, which
        // expects it to be absent.
        debug_->Clear();
        SelectFormat(c.bitMode, 4);
        device_->Maps().SetColorMode();
        EXPECT_EQ(debug_->Contains("----->m_iBitMode == PIXEL_BIT8"), c.bit8Line);
        EXPECT_EQ(debug_->Contains("----->m_iBitMode == PIXEL_BIT10"), c.bit10Line);
        EXPECT_FALSE(debug_->Contains("Come to SetColorMode"));  // debug log only
    }
}

// The early return has to undo what was begun: acquisition is stopped and started again, and the
// callback flag is back at 1. Unlike a refused format, a missing feature leaves BAYER in the
// settings file as it was.
TEST_F(PixelFormatTest, NoPixelFormatFeatureGives16385AndRestoresAcquisition) {
    LoadCamera();
    ASSERT_EQ(Host()->StartCapture(), 0);
    device_->Grab().FrameCallbackOn() = 1;
    const int storedBefore = StoredBayer();
    camera_->RemoveFeature("PixelFormat");
    // Cleared after StartCapture, because IndexOf returns the first match and an AcquisitionStart
    // from there would come before the stop.
    camera_->ClearRecord();

    EXPECT_EQ(device_->Maps().SetColorMode(), ZYN_NO_FEATURE);

    EXPECT_EQ(device_->Acquisition().AcquisitionFlag().load(), 1);
    EXPECT_EQ(device_->Grab().FrameCallbackOn().load(), 1);
    EXPECT_EQ(StoredBayer(), storedBefore);
    const auto record = camera_->Record();
    const int stop = IndexOf(record, RecordEntry::Kind::CommandExecute, "AcquisitionStop");
    const int start = IndexOf(record, RecordEntry::Kind::CommandExecute, "AcquisitionStart");
    EXPECT_GE(stop, 0);
    EXPECT_GT(start, stop);
    camera_->RestoreFeature("PixelFormat");
    Host()->StopCapture();
}

// While the format changes, frames do not reach the host and acquisition is
// stopped; afterwards both are back.
TEST_F(PixelFormatTest, FormatChangesWithCallbackOffAndAcquisitionStopped) {
    LoadCamera();
    ASSERT_EQ(Host()->StartCapture(), 0);
    device_->Grab().FrameCallbackOn() = 1;
    // -1 means the hook never ran, which the later checks for 0 would then report.
    int callbackDuringChange = -1;
    int acquisitionDuringChange = -1;
    // The hook runs during the write itself, the one moment at which both flags must be 0. It
    // returns a default PvResult, which lets the write go ahead, as the check for Mono10 confirms.
    camera_->Feature("PixelFormat")->SetWriteHook([&](zynsdk::ValueFeatureNode&) {
        callbackDuringChange = device_->Grab().FrameCallbackOn().load();
        acquisitionDuringChange = device_->Acquisition().AcquisitionFlag().load();
        return PvResult();
    });
    SelectFormat(0, 4);

    EXPECT_EQ(device_->Maps().SetColorMode(), 0);

    // The hook refers to local variables, so it is removed before they go out of scope.
    camera_->Feature("PixelFormat")->SetWriteHook(nullptr);
    EXPECT_EQ(callbackDuringChange, 0);
    EXPECT_EQ(acquisitionDuringChange, 0);
    EXPECT_EQ(device_->Grab().FrameCallbackOn().load(), 1);
    EXPECT_EQ(device_->Acquisition().AcquisitionFlag().load(), 1);
    // Asks the camera as well, since the flag above is only the driver's own record.
    EXPECT_TRUE(camera_->IsAcquiring());
    EXPECT_EQ(CameraPixelFormat(), "Mono10");
    Host()->StopCapture();
}

// SetColorMode may restart only what it stopped itself. With the flag at 0 it sends neither
// command.
TEST_F(PixelFormatTest, StoppedAcquisitionStaysStopped) {
    LoadCamera();
    camera_->ClearRecord();
    SelectFormat(2, 2);
    EXPECT_EQ(device_->Maps().SetColorMode(), 0);
    EXPECT_EQ(device_->Acquisition().AcquisitionFlag().load(), 0);
    const auto record = camera_->Record();
    EXPECT_EQ(IndexOf(record, RecordEntry::Kind::CommandExecute, "AcquisitionStart"), -1);
    EXPECT_EQ(IndexOf(record, RecordEntry::Kind::CommandExecute, "AcquisitionStop"), -1);
}

// ---------------------------------------------------------------------------
// Output depth of the heads of models 512 and 513.
// ---------------------------------------------------------------------------
struct DepthCase {
    int model;
    int bitMode;
    // Expected head register writes in order; an empty list demands that there are none.
    RegisterWrites writes;
    // The line goes with the write of 0 only; bit mode 0 writes 4 without it.
    bool serialWriteLine;
    // True for models 512 and 513 even where the bit mode causes no write, as with 3 and 10.
    bool pause200;
};

void PrintTo(const DepthCase& c, std::ostream* os) {
    *os << "model " << c.model << ", bit mode " << c.bitMode;
}

const DepthCase kDepthCases[] = {
    {513, 2, {{0xFF01, 0}}, true, true}, {513, 0, {{0xFF01, 4}}, false, true},
    {513, 3, {}, false, true},           {513, 10, {}, false, true},
    {512, 2, {{0xFF01, 0}}, true, true}, {512, 0, {{0xFF01, 4}}, false, true},
    {512, 3, {}, false, true},           {211, 2, {}, false, false},
    {502, 0, {}, false, false},
};

class OutputDepthTest : public PixelFormatTest, public ::testing::WithParamInterface<DepthCase> {};

TEST_P(OutputDepthTest, WritesTheHeadDepthAndPauses) {
    LoadCamera(0x0048, /*debug=*/0);
    const DepthCase& c = GetParam();
    // Only the model is replaced; the camera id stays 0x0048 in all cases, so differences come
    // from the model and the bit mode.
    device_->HeadLink().SetCameraType(c.model);
    SelectFormat(c.bitMode, 4);
    // The record, the clock and the debug output are emptied together, so that nothing left from
    // loading the camera is counted.
    camera_->ClearRecord();
    clock_.Clear();
    debug_->Clear();

    device_->Maps().SetColorMode();

    EXPECT_EQ(RegisterWritesOf(camera_->Record()), c.writes);
    EXPECT_EQ(debug_->Contains("------------>SerialWrite0(0xff01,0)"), c.serialWriteLine);
    // Limited to this thread, so pauses of other driver threads do not disturb the count. Pauses
    // of other lengths are allowed.
    const auto pauses = PausesOfThisThread();
    EXPECT_EQ(std::count(pauses.begin(), pauses.end(), 200u), c.pause200 ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Models, OutputDepthTest, ::testing::ValuesIn(kDepthCases),
                         [](const auto& info) {
                             return "Model" + std::to_string(info.param.model) + "_Bit" +
                                    std::to_string(info.param.bitMode);
                         });

// ---------------------------------------------------------------------------
// The Bayer phase of head register 7.
// ---------------------------------------------------------------------------
TEST(BayerPhaseTest, BitsSevenAndSixGiveTheBayerMode) {
    struct Case {
        uint32_t register7;
        int bayerMode;
    };
    // Bits 7 and 6 read as a pair give 00 to 3, 01 to 1, 10 to 0 and 11 to 2. 0x0480 has bit 10
    // set too but still counts as 10, hence 0; 0xFFFFFF7F lacks only bit 7, hence 1.
    const Case cases[] = {
        {0x0000, 3},
        {0x0040, 1},
        {0x0080, 0},
        {0x00C0, 2},
        // Other bits do not count.
        {0xFF3F, 3},
        {0x0480, 0},
        {0xFFFFFF7F, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(zyn::camerahead::BayerModeFromPhase(c.register7), c.bayerMode)
            << std::hex << c.register7;
}

// ---------------------------------------------------------------------------
// Set-up of the tap-based heads.
// ---------------------------------------------------------------------------
// Timing registers with their mode 1, mode 2 and other-mode values.
const uint32_t kTiming[21][4] = {
    {0x39, 0x189A, 0x389A, 0x3880}, {0x41, 0x9630, 0x960F, 0xF60F}, {0x45, 0xA7A5, 0xA7A5, 0xA7A5},
    {0x46, 0x200, 0x200, 0x300},    {0x47, 0x13, 0x13, 0x11},       {0x4A, 0x8EAF, 0x17AF, 0x6026},
    {0x4C, 0xA1E, 0x101, 0xA1E},    {0x4D, 0x16F, 0x101, 0x2039},   {0x4E, 0x798D, 0x216, 0x4B5F},
    {0x4F, 0x555A, 0x101, 0x2024},  {0x50, 0xA0A, 0x101, 0xA1E},    {0x51, 0x207, 0x101, 0x207},
    {0x52, 0x17B, 0x104, 0x14D},    {0x53, 0x53E, 0x53E, 0x53F},    {0x55, 0x53C, 0x53C, 0x53D},
    {0x56, 0x3F59, 0x3F59, 0x4059}, {0x57, 0x3F44, 0x3F44, 0x4044}, {0x58, 0x53C, 0x53C, 0x53D},
    {0x5A, 0x73D, 0x73D, 0x73E},    {0x5B, 0x53E, 0x53E, 0x53F},    {0x7A, 0x4, 0x4, 0x0},
};

// Column 0 of kTiming is the address, so column must be 1, 2 or 3. The rows keep their order,
// which the comparisons rely on.
RegisterWrites TimingWrites(int column) {
    RegisterWrites writes;
    for (const auto& row : kTiming) writes.emplace_back(row[0], row[column]);
    return writes;
}

TEST_F(PixelFormatTest, LoadTapTimingWritesTheColumnOfTheMode) {
    LoadCamera();
    // Pairs of mode and column. Any mode here other than 1 and 2 takes column 3: register 0x39
    // gets 0x189A for mode 1, 0x389A for mode 2 and 0x3880 for 0, 3 and -7.
    const std::pair<int, int> modes[] = {{1, 1}, {2, 2}, {0, 3}, {3, 3}, {-7, 3}};
    for (const auto& [mode, column] : modes) {
        SCOPED_TRACE(mode);
        camera_->ClearRecord();
        device_->Maps().LoadTapTiming(mode);
        EXPECT_EQ(RegisterWritesOf(camera_->Record()), TimingWrites(column));
    }
}

struct TapCase {
    uint16_t cameraId;
    int model;
    uint32_t windowBank[4];  // values of the four registers of each tap bank
    // 0x0080 means Bayer mode 0, which models 502 and 513 take over; 501 and 512 end at 4 whatever
    // the register holds.
    int bayerMode;           // with register 7 holding 0x0080 before the set-up
    const char* pixelFormat;
    RegisterWrites depthWrites;  // written by the format selection at the end
};

void PrintTo(const TapCase& c, std::ostream* os) { *os << "model " << c.model; }

const TapCase kTapCases[] = {
    {0x19CE, 501, {0x6, 0x404, 0x6, 0x504}, 4, "Mono8", {}},
    {0x19CF, 502, {0x6, 0x404, 0x6, 0x504}, 0, "BayerGB8", {}},
    {0xA0A5, 512, {0x6, 0x404, 0x86, 0x404}, 4, "Mono8", {{0xFF01, 0}}},
    {0xA0B1, 513, {0x6, 0x404, 0x86, 0x404}, 0, "BayerGB8", {{0xFF01, 0}}},
};

class TapSensorTest : public PixelFormatTest, public ::testing::WithParamInterface<TapCase> {};

TEST_P(TapSensorTest, WritesTheSetUpSequenceAndSelectsTheFormat) {
    const TapCase& c = GetParam();
    LoadCamera(c.cameraId);
    device_->HeadLink().SetCameraType(c.model);
    // This and the next line set values the set-up has to replace: the tap selection ends at 1,
    // the bit mode at 2 and the Bayer mode at that of the case.
    device_->Maps().State().m_iTapSelect = 4;
    SelectFormat(0, 2);
    camera_->SetHeadRegister(7, 0x0080);
    camera_->SetHeadRegister(10, 0x00C1);
    camera_->ClearRecord();

    device_->Maps().SetupTapSensor();

    // Registers 7 and 10 are read, changed and written back: 0x0080 gains bit 10 and becomes
    // 0x0480, while 0x00C1 loses bit 7, gains bit 5 and becomes 0x0061. Register 11 is written
    // without depending on a read.
    RegisterWrites expected = {{7, 0x0480}, {10, 0x0061}, {11, 6}};
    for (const auto& write : TimingWrites(2)) expected.push_back(write);
    // Each bank is four consecutive registers, the first being 0x12 to 0x15. With 3 writes before
    // and 21 for timing, these 16 make 40; models 512 and 513 add one for the depth.
    for (uint32_t bank : {0x12u, 0x1Fu, 0x28u, 0x31u})
        for (uint32_t i = 0; i < 4; ++i) expected.emplace_back(bank + i, c.windowBank[i]);
    for (const auto& write : c.depthWrites) expected.push_back(write);
    const auto record = camera_->Record();
    EXPECT_EQ(RegisterWritesOf(record), expected);

    // The taps feature comes first.
    ASSERT_FALSE(record.empty());
    EXPECT_EQ(record.front().kind, RecordEntry::Kind::FeatureWrite);
    EXPECT_EQ(record.front().name, "SensorDigitizationTaps");
    int64_t taps = 0;
    EXPECT_TRUE(camera_->Feature("SensorDigitizationTaps")->GetInteger(taps).IsOK());
    EXPECT_EQ(taps, 1);

    EXPECT_EQ(device_->Maps().State().m_iTapSelect, 1);
    EXPECT_EQ(device_->Format().BitMode().load(), 2);
    EXPECT_EQ(device_->Format().BayerRGBMode().load(), c.bayerMode);
    EXPECT_EQ(CameraPixelFormat(), c.pixelFormat);
}

INSTANTIATE_TEST_SUITE_P(TapModels, TapSensorTest, ::testing::ValuesIn(kTapCases),
                         [](const auto& info) {
                             return "Model" + std::to_string(info.param.model);
                         });

// A head that answers reads without a value: the read-modify-write steps are
// skipped and a colour head keeps Bayer BG.
TEST_F(PixelFormatTest, TapSetUpSkipsWritesOfRegistersItCouldNotRead) {
    LoadCamera(0x19CF);
    device_->HeadLink().SetCameraType(502);
    // Would give Bayer mode 0 if it were read, so the 3 expected below shows that the value was
    // not used.
    camera_->SetHeadRegister(7, 0x0080);
    // Set only after loading, so that the camera comes up with a head that answers normally.
    camera_->SetHeadFault(zynsdk::virt::HeadFault::ReplyWithoutValue);
    camera_->ClearRecord();

    device_->Maps().SetupTapSensor();

    camera_->SetHeadFault(zynsdk::virt::HeadFault::None);
    const RegisterWrites writes = RegisterWritesOf(camera_->Record());
    ASSERT_FALSE(writes.empty());
    // Register 11 comes third in the normal sequence and moves to the front once 7 and 10 are
    // skipped.
    EXPECT_EQ(writes.front(), std::make_pair(11u, 6u));
    for (const auto& [address, value] : writes) {
        EXPECT_NE(address, 7u);
        EXPECT_NE(address, 10u);
    }
    EXPECT_EQ(device_->Format().BayerRGBMode().load(), 3);
    EXPECT_EQ(CameraPixelFormat(), "BayerBG8");
}

TEST_F(PixelFormatTest, TapSetUpDoesNothingOnOtherModels) {
    LoadCamera(0x0048);
    for (int model : {211, 221, 601}) {
        SCOPED_TRACE(model);
        device_->HeadLink().SetCameraType(model);
        SelectFormat(0, 1);
        device_->Maps().State().m_iTapSelect = 4;
        camera_->ClearRecord();
        // The byte count also reveals traffic that is not a register write, such as a read.
        const size_t headBytes = camera_->HeadReceived().size();

        device_->Maps().SetupTapSensor();

        EXPECT_TRUE(camera_->Record().empty());
        EXPECT_EQ(camera_->HeadReceived().size(), headBytes);
        // The set-up would leave bit mode 2 and tap selection 1, so the 0 here and the 4 below
        // show that it did not run.
        EXPECT_EQ(device_->Format().BitMode().load(), 0);
        EXPECT_EQ(device_->Format().BayerRGBMode().load(), 1);
        EXPECT_EQ(device_->Maps().State().m_iTapSelect, 4);
    }
}

}  // namespace
