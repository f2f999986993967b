// The register maps on a fake register bus and a fake device: what a row
// does when one particular register access fails, and in which order it
// reaches the head and the device, which the virtual camera shows only
// indirectly.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "CameraModels.h"
#include "PixelFormatNames.h"
#include "RegisterMapA.h"
#include "RegisterMapB.h"

namespace {

using namespace zyn::registermaps;
using Trace = std::vector<std::string>;

constexpr int kFailed = 7;     // a failed write's code
constexpr int kNoReply = 200;  // a read without a valid reply
constexpr uint32_t kLeft = 0xDEADBEEF;

std::string Hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof(text), "%X", value);
    return text;
}

// Head registers, accesses that fail, and a log of every access and device
// action in the order they happen.
class FakeHead final : public RegisterBus, public MapDevice {
  public:
    std::map<uint32_t, uint32_t> registers;
    std::map<uint32_t, int> failingWrites;
    std::map<uint32_t, int> failingReads;
    bool running = false;
    Trace trace;

    int Write(uint32_t value, uint32_t address) override {
        trace.push_back("W " + Hex(address) + "=" + Hex(value));
        if (auto f = failingWrites.find(address); f != failingWrites.end()) return f->second;
        registers[address] = value;
        return 0;
    }
    int Read(uint32_t address, uint32_t* value) override {
        trace.push_back("R " + Hex(address));
        if (auto f = failingReads.find(address); f != failingReads.end()) return f->second;
        *value = registers[address];
        return 0;
    }
    bool AcquisitionRunning() const override { return running; }
    void StopCapture() override { trace.push_back("StopCapture"); }
    void StartCapture() override { trace.push_back("StartCapture"); }
    void SetupTapSensor() override { trace.push_back("SetupTapSensor"); }
    void LoadTapTiming(int mode) override {
        trace.push_back("LoadTapTiming " + std::to_string(mode));
    }
    void ChangeBitMode(int mode) override { trace.push_back("BitMode " + std::to_string(mode)); }
    void ChangeBayerMode(int mode) override {
        trace.push_back("BayerMode " + std::to_string(mode));
    }
    void Log(const char* text) override { trace.push_back(text); }
};

enum class Family { A, B };
enum class Op { Set, Get };

struct Case {
    const char* name;
    Family family;
    int model;
    Op op;
    uint32_t id;
    uint32_t value;  // set: the value; get: the value it gives (kLeft: left)
    int result;
    Trace trace;
    std::map<uint32_t, uint32_t> registers = {};
    std::map<uint32_t, int> failingWrites = {};
    std::map<uint32_t, int> failingReads = {};
    int tapSelect = 1;
    bool running = false;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class MapOnFakeBus : public ::testing::TestWithParam<Case> {
  protected:
    FakeHead head_;
    RegisterMapState state_;
    ImageLimits limits_{
        .m_iMaxWidth = 2048, .m_iMaxHeight = 2048, .m_iWidth = 640, .m_iHeight = 480};

    MapAccess Access() { return MapAccess{head_, head_, state_, limits_}; }
    int Set(Family family, int model, uint32_t id, uint32_t value) {
        return family == Family::A ? familya::SetFamilyAParameter(Access(), model, id, value)
                                   : familyb::SetFamilyBParameter(Access(), model, id, value);
    }
    int Get(Family family, int model, uint32_t id, uint32_t* value) {
        return family == Family::A ? familya::GetFamilyAParameter(Access(), model, id, value)
                                   : familyb::GetFamilyBParameter(Access(), model, id, value);
    }
};

TEST_P(MapOnFakeBus, AccessesTheHeadInOrderAndGivesTheFirstFailure) {
    const Case& c = GetParam();
    head_.registers = c.registers;
    head_.failingWrites = c.failingWrites;
    head_.failingReads = c.failingReads;
    head_.running = c.running;
    state_.m_iTapSelect = c.tapSelect;

    if (c.op == Op::Set) {
        EXPECT_EQ(Set(c.family, c.model, c.id, c.value), c.result);
    } else {
        uint32_t value = kLeft;
        EXPECT_EQ(Get(c.family, c.model, c.id, &value), c.result);
        EXPECT_EQ(value, c.value);
    }
    EXPECT_EQ(head_.trace, c.trace);
}

const Case kCases[] = {
    // A value split over two registers: both halves go out, low first, and
    // the first failure is the result; a get reads both and gives nothing
    // when either read failed.
    {"SplitWriteFailsLowHalf",
     Family::A,
     216,
     Op::Set,
     326,
     1000,
     kFailed,
     {"W FF48=5C10", "W FF49=C"},
     {},
     {{0xFF48, kFailed}}},
    {"SplitWriteFailsHighHalf",
     Family::A,
     216,
     Op::Set,
     326,
     1000,
     kFailed,
     {"W FF48=5C10", "W FF49=C"},
     {},
     {{0xFF49, kFailed}}},
    {"SplitWriteFailsBothHalves",
     Family::A,
     216,
     Op::Set,
     326,
     1000,
     kFailed,
     {"W FF48=5C10", "W FF49=C"},
     {},
     {{0xFF48, kFailed}, {0xFF49, kFailed + 1}}},
    {"SplitReadFailsHighHalf",
     Family::A,
     216,
     Op::Get,
     326,
     kLeft,
     kNoReply,
     {"R FF48", "R FF49"},
     {{0xFF48, 0x5C10}, {0xFF49, 0xC}},
     {},
     {{0xFF49, kNoReply}}},
    {"ScaledReadGivesHighTimesBasePlusLow",
     Family::B,
     227,
     Op::Get,
     13,
     100,
     0,
     {"R FF60", "R FF61"},
     {{0xFF60, 46}, {0xFF61, 1}}},
    // Read-modify-write rows write nothing when the read fails.
    {"FieldReadFails",
     Family::B,
     218,
     Op::Set,
     30,
     1,
     kNoReply,
     {"R 20"},
     {},
     {},
     {{0x20, kNoReply}}},
    {"FieldKeepsTheOtherBits",
     Family::B,
     218,
     Op::Set,
     30,
     1,
     0,
     {"R 20", "W 20=80F0"},
     {{0x20, 0x00F0}}},
    {"KeepBitsReadFailsOnA1",
     Family::A,
     221,
     Op::Set,
     609,
     1,
     kNoReply,
     {"R FF20"},
     {},
     {},
     {{0xFF20, kNoReply}}},
    // A failed get of parameter 6 gives −1; other rows leave the value.
    {"ParameterSixReadFails",
     Family::B,
     211,
     Op::Get,
     6,
     0xFFFFFFFF,
     kNoReply,
     {"R 7"},
     {},
     {},
     {{7, kNoReply}}},
    {"SingleReadFailsLeavesValue",
     Family::B,
     211,
     Op::Get,
     12,
     kLeft,
     kNoReply,
     {"R 35"},
     {},
     {},
     {{0x35, kNoReply}}},
    // Per-tap rows without a selected tap touch nothing.
    {"PerTapSetWithoutTap", Family::A, 211, Op::Set, 22, 5, 0, {}, {}, {}, {}, 16},
    {"PerTapGetWithoutTap", Family::A, 211, Op::Get, 308, 0xFFFF, 0, {}, {}, {}, {}, 16},
    {"PerTapSelectsTheTapsRegister",
     Family::A,
     211,
     Op::Set,
     22,
     0x12345,
     0,
     {"W FF1E=2345"},
     {},
     {},
     {},
     4},
    // The tap window: the size is kept before the head is read; a failed read
    // of the bank's start writes nothing.
    {"TapWindowStartReadFails",
     Family::B,
     501,
     Op::Set,
     70,
     100,
     kNoReply,
     {"R 21"},
     {},
     {},
     {{0x21, kNoReply}},
     2},
    {"TapWindowFitsWritesTheEnd",
     Family::B,
     501,
     Op::Set,
     70,
     100,
     0,
     {"R 21", "W 22=68"},
     {{0x21, 6}},
     {},
     {},
     2},
    // Device actions in their place among the accesses.
    {"ModePairWithTapSetupStopsAcquisition",
     Family::A,
     501,
     Op::Set,
     50,
     2,
     0,
     {"StopCapture", "W FF05=1", "W FF06=1", "SetupTapSensor", "StartCapture"},
     {},
     {},
     {},
     1,
     true},
    {"ModePairWithTapSetupWhileStopped",
     Family::A,
     501,
     Op::Set,
     50,
     0,
     0,
     {"W FF06=4", "SetupTapSensor"}},
    {"TenBitOutputChangesTheFormatFirst",
     Family::A,
     512,
     Op::Set,
     38,
     3,
     0,
     {"R FF01", "BitMode " + std::to_string(zyn::camerahead::kBitMode10), "W FF01=4"},
     {{0xFF01, 0}}},
    {"TenBitOutputUnreadableDepth",
     Family::A,
     512,
     Op::Set,
     38,
     3,
     0,
     {"R FF01", "W FF01=4"},
     {},
     {},
     {{0xFF01, kNoReply}}},
    {"TenBitOutputRefusedOnAnEightBitHead", Family::A, 501, Op::Set, 38, 3, kRefused, {}},
    {"ReadOutOrderOfAColourHead",
     Family::B,
     502,
     Op::Set,
     30,
     1,
     0,
     {"R 7", "W 7=C0", "BayerMode " + std::to_string(zyn::camerahead::kBayerRG)},
     {{7, 0x80}}},
    {"ReadOutOrderOfAMonochromeHead",
     Family::B,
     501,
     Op::Set,
     30,
     1,
     0,
     {"R 7", "W 7=C0"},
     {{7, 0x80}}},
    {"TapTimingBeforeTheTimingRegister",
     Family::B,
     501,
     Op::Set,
     6,
     3,
     0,
     {"LoadTapTiming 2", "W B=6"}},
    {"BracketClosesAfterAFailedWrite",
     Family::A,
     601,
     Op::Set,
     50,
     2,
     kFailed,
     {"W 301A=90DC", "W FF05=1", "W FF06=1", "W 301A=10DC"},
     {},
     {{0xFF05, kFailed}}},
};

INSTANTIATE_TEST_SUITE_P(Rows, MapOnFakeBus, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A shared register is rebuilt from the shadows: a set whose write failed
// still counts for the next set of a partner.
TEST_F(MapOnFakeBus, SharedRegisterIsRebuiltFromEveryShadow) {
    head_.failingWrites = {{13, kFailed}};
    EXPECT_EQ(Set(Family::B, 211, 30, 1), kFailed);
    EXPECT_EQ(state_.m_iShadow30, 1);
    head_.failingWrites.clear();
    head_.trace.clear();
    EXPECT_EQ(Set(Family::B, 211, 4, 2), 0);
    EXPECT_EQ(head_.trace, (Trace{"W D=312"}));
    // A get of 30 refreshes its shadow from the head.
    head_.registers[13] = 0x300;
    uint32_t value = kLeft;
    EXPECT_EQ(Get(Family::B, 211, 30, &value), 0);
    EXPECT_EQ(value, 0u);
    EXPECT_EQ(state_.m_iShadow30, 0);
}

// Each model's row gives its maps what they need, so a model added as one
// row cannot leave a map without its constant or its window.
TEST(ModelTable, EveryRowGivesItsMapsWhatTheyNeed) {
    for (const zyn::camerahead::CameraModel& model : zyn::camerahead::CameraModels()) {
        SCOPED_TRACE(model.modelCode);
        const RegisterMap* const a = familya::MapOf(model.familyA);
        const RegisterMap* const b = familyb::MapOf(model.familyB);
        EXPECT_EQ(a == nullptr, model.familyA == zyn::camerahead::MapA::None);
        EXPECT_EQ(b == nullptr, model.familyB == zyn::camerahead::MapB::None);
        if (a != nullptr) {
            EXPECT_EQ(FindRow(*a, 326) != nullptr, model.k326 != 0)
                << "K of 326 on map " << a->name;
        }
        if (b != nullptr) {
            bool needsWindow = false;
            for (const MapRow& row : b->rows) needsWindow |= row.tapWindow != nullptr;
            EXPECT_EQ(needsWindow, model.tapHead) << "tap window on map " << b->name;
        }
    }
}

}  // namespace
