// Maps A2 (223, 226), A3 (229), A4 (216-219) and A5 (211, 212, 224, 225):
// one register layout, differing in taps, masks and the identifiers accepted.
#include <gtest/gtest.h>

#include <algorithm>

#include "MapAFixture.h"

namespace zyn::test::mapsa {
namespace {

// clang-format off
const SetCase kSharedSetCases[] = {
    // Per-tap registers by tap select; low 16 bits.
    {"A5_Tap4_22", 211, 4, {}, 22, 0x12345, {{0xFF1E, 0x2345}}},
    {"A5_Tap8_23", 212, 8, {}, 23, 7, {{0xFF22, 7}}},
    {"A3_Tap1_24", 229, 1, {}, 24, 0x10001, {{0xFF26, 1}}},
    {"A4_Tap2_25", 216, 2, {}, 25, 5, {{0xFF2C, 5}}},
    {"A3_Tap4_28", 229, 4, {}, 28, 9, {{0xFF1A, 9}}},
    {"A2_Tap2_22", 223, 2, {}, 22, 0xABCD, {{0xFF18, 0xABCD}}},
    // A tap select that names no tap of the map: nothing.
    {"A2_Tap4_22", 223, 4, {}, 22, 5, {}},
    {"A4_Tap8_28", 217, 8, {}, 28, 5, {}},
    {"A5_Tap3_22", 224, 3, {}, 22, 5, {}},
    {"A3_Tap0_23", 229, 0x10, {}, 23, 5, {}},
    // 308: even, at most the width (1000), at least 2; 309: at most the height (800), at least 1.
    {"A5_Tap2_308_Even", 225, 2, {}, 308, 641, {{0xFF40, 640}}},
    {"A5_Tap1_308_Max", 211, 1, {}, 308, 5000, {{0xFF0C, 1000}}},
    {"A4_Tap1_308_Min", 218, 1, {}, 308, 1, {{0xFF0C, 2}}},
    {"A3_Tap8_308", 229, 8, {}, 308, 0, {{0xFF44, 2}}},
    {"A3_Tap4_309_Max", 229, 4, {}, 309, 900, {{0xFF43, 800}}},
    {"A2_Tap1_309_Min", 226, 1, {}, 309, 0, {{0xFF0D, 1}}},
    {"A4_Tap2_309", 219, 2, {}, 309, 481, {{0xFF41, 481}}},
    // 310, 311: low 16, then at most 96.
    {"A5_Tap8_310_Max", 211, 8, {}, 310, 200, {{0xFF3E, 96}}},
    {"A5_Tap1_310_Low16", 211, 1, {}, 310, 0x10005, {{0xFF38, 5}}},
    {"A2_Tap2_311", 223, 2, {}, 311, 50, {{0xFF3B, 50}}},
    // Single registers.
    {"A3_21", 229, 0, {}, 21, 0x12345678, {{0xFF51, 0x12345678}}},
    {"A2_21", 226, 0, {}, 21, 7, {{0xFF51, 7}}},
    {"A4_21_NotListed", 216, 0, {}, 21, 7, {}},
    {"A5_21_NotListed", 211, 0, {}, 21, 7, {}},
    {"A2_26_Mask3", 223, 0, {}, 26, 7, {{0xFF36, 3}}},
    {"A4_26_Mask3", 216, 0, {}, 26, 6, {{0xFF36, 2}}},
    {"A3_26_Mask15", 229, 0, {}, 26, 0x13, {{0xFF36, 3}}},
    {"A5_26_Mask15", 224, 0, {}, 26, 0x1F, {{0xFF36, 15}}},
    {"A4_29_Low16", 217, 0, {}, 29, 0x12345, {{0xFF03, 0x2345}}},
    {"A2_38_AtMost2", 223, 0, {}, 38, 5, {{0xFF4A, 2}}},
    {"A3_38_AtMost8", 229, 0, {}, 38, 9, {{0xFF4A, 8}}},
    {"A3_38", 229, 0, {}, 38, 3, {{0xFF4A, 3}}},
    {"A4_38_NotListed", 216, 0, {}, 38, 1, {}},
    {"A5_38_NotListed", 211, 0, {}, 38, 1, {}},
    // 39: cleared first, then the masked tap mode.
    {"A2_39", 223, 0, {}, 39, 7, {{0xFF0B, 0}, {0xFF0B, 3}}},
    {"A5_39", 212, 0, {}, 39, 0x1F, {{0xFF0B, 0}, {0xFF0B, 15}}},
    // 40: the masked tap select; 3 (A2, A4) and 15 (A3) go as 0, A5 sends 15.
    {"A2_40_ThreeAsZero", 223, 0, {}, 40, 3, {{0xFF0A, 0}}},
    {"A4_40_Mask3", 216, 0, {}, 40, 6, {{0xFF0A, 2}}},
    {"A3_40_FifteenAsZero", 229, 0, {}, 40, 15, {{0xFF0A, 0}}},
    {"A3_40", 229, 0, {}, 40, 4, {{0xFF0A, 4}}},
    {"A5_40_Fifteen", 211, 0, {}, 40, 15, {{0xFF0A, 15}}},
    {"A5_40_Mask15", 211, 0, {}, 40, 0x18, {{0xFF0A, 8}}},
    // Mode pair: S = 0xFF06, M = 0xFF07.
    {"A2_50_Zero", 223, 0, {}, 50, 0, {{0xFF07, 4}}},
    {"A2_50_Two", 223, 0, {}, 50, 2, {{0xFF06, 1}, {0xFF07, 1}}},
    {"A5_50_Three", 211, 0, {}, 50, 3, {{0xFF06, 2}, {0xFF07, 1}}},
    {"A2_50_Refused", 223, 0, {}, 50, 4, {}, true},
    {"A2_51_Zero_Refused", 223, 0, {}, 51, 0, {}, true},
    {"A3_51_One", 229, 0, {}, 51, 1, {{0xFF06, 0}, {0xFF07, 2}}},
    {"A4_51_Three", 216, 0, {}, 51, 3, {{0xFF06, 2}, {0xFF07, 2}}},
    {"A4_51_Refused", 216, 0, {}, 51, 4, {}, true},
    {"A2_53_NotListed", 223, 0, {}, 53, 1, {}},
    // 74: a non-zero value writes 1 to 0xFF05.
    {"A2_74", 223, 0, {}, 74, 1, {{0xFF05, 1}}},
    {"A3_74_Five", 229, 0, {}, 74, 5, {{0xFF05, 1}}},
    {"A5_74_Zero", 211, 0, {}, 74, 0, {}},
    {"A4_324", 216, 0, {}, 324, 5, {{0xFF46, 1}}},
    {"A4_324_Zero", 216, 0, {}, 324, 0, {{0xFF46, 0}}},
    {"A5_325", 224, 0, {}, 325, 9, {{0xFF47, 1}}},
    // 326: K / value, split low half first; K by model.
    {"A4_216_326", 216, 0, {}, 326, 1000, {{0xFF48, 0x5C10}, {0xFF49, 0xC}}},
    {"A4_218_326", 218, 0, {}, 326, 2, {{0xFF48, 0x2A00}, {0xFF49, 0x1575}}},
    {"A5_211_326", 211, 0, {}, 326, 3, {{0xFF48, 0xDF80}, {0xFF49, 0x1017}}},
    {"A5_212_326_One", 212, 0, {}, 326, 1, {{0xFF48, 0x9E80}, {0xFF49, 0x3047}}},
    {"A5_224_326", 224, 0, {}, 326, 1000, {{0xFF48, 0xFC80}, {0xFF49, 0xA}}},
    {"A2_223_326", 223, 0, {}, 326, 1000, {{0xFF48, 0x71B0}, {0xFF49, 0xB}}},
    {"A3_229_326_Zero", 229, 0, {}, 326, 0, {{0xFF48, 0x1780}, {0xFF49, 0x2CB4}}},
    {"A2_330_AtMost2", 226, 0, {}, 330, 7, {{0xFF4C, 2}}},
    {"A5_606", 225, 0, {}, 606, 2, {{0xFF4B, 2}}},
    {"A5_606_Refused", 225, 0, {}, 606, 3, {}, true},
    {"A4_606_NotListed", 216, 0, {}, 606, 1, {}},
    {"A5_607_GetOnly", 211, 0, {}, 607, 1, {}},
    // 608 and 609 share 0xFF02 (608 in bit 2, 609 in bit 0); values clamped to 1.
    {"A2_608", 223, 0, {}, 608, 1, {{0xFF02, 4}}},
    {"A4_609_Clamped", 216, 0, {}, 609, 5, {{0xFF02, 1}}},
    {"A5_608_Clamped", 211, 0, {}, 608, 2, {{0xFF02, 4}}},
    {"A3_611", 229, 0, {}, 611, 3, {{0xFF01, 1}}},
    {"A3_611_Zero", 229, 0, {}, 611, 0, {{0xFF01, 0}}},
    {"A4_800", 216, 0, {}, 800, 0x12345678, {{0xFF4D, 0x12345678}}},
    {"A4_801", 216, 0, {}, 801, 3, {{0xFF4E, 3}}},
    {"A4_802_NotListed", 216, 0, {}, 802, 3, {}},
    {"A5_800_NotListed", 211, 0, {}, 800, 3, {}},
    {"A5_801", 211, 0, {}, 801, 0x10000, {{0xFF4E, 0x10000}}},
    {"A5_803_NotListed", 211, 0, {}, 803, 3, {}},
    {"A3_802", 229, 0, {}, 802, 4, {{0xFF4F, 4}}},
    {"A2_803", 223, 0, {}, 803, 5, {{0xFF50, 5}}},
    // 901, 902: 1 000 000 / value (0 taken as 1); A3 only.
    {"A3_901_Zero", 229, 0, {}, 901, 0, {{0xFF52, 0x4240}}},
    {"A3_901", 229, 0, {}, 901, 3, {{0xFF52, 0x1615}}},
    {"A3_902", 229, 0, {}, 902, 3, {{0xFF53, 0x1615}, {0xFF54, 0x5}}},
    {"A2_901_NotListed", 223, 0, {}, 901, 3, {}},
    {"A5_902_NotListed", 211, 0, {}, 902, 3, {}},
    // Identifiers of other maps.
    {"A5_400_NotListed", 211, 0, {}, 400, 1, {}},
    {"A4_430_NotListed", 216, 0, {}, 430, 1, {}},
};

// Parameter 326 divides back: 0xFF49 and 0xFF48 join to 0xC5C10, which is 810,000, and 810,000,000
// over that gives 1000 for model 216. Registers holding zero count as a divisor of 1, so 226 reads
// 750,000,000 and 901 and 902 read 1,000,000. The shared 0xFF02 is split by bit: a held 4 reads as
// 1 for 608 and as 0 for 609.
const GetCase kSharedGetCases[] = {
    {"A5_Tap4_22", 211, 4, {{0xFF1E, 0x1234}}, 22, 0x1234},
    {"A3_Tap8_308", 229, 8, {{0xFF44, 640}}, 308, 640},
    {"A4_Tap2_310_Mask7F", 216, 2, {{0xFF3A, 0xFF}}, 310, 0x7F},
    {"A5_Tap1_311", 212, 1, {{0xFF39, 0x85}}, 311, 0x05},
    {"A2_Tap2_25", 223, 2, {{0xFF2C, 0x4321}}, 25, 0x4321},
    // No tap of the map selected: 0, and 0xFFFF for 308 and 309.
    {"A2_Tap4_308", 223, 4, {{0xFF42, 5}}, 308, 0xFFFF},
    {"A4_Tap8_309", 217, 8, {}, 309, 0xFFFF},
    {"A2_Tap4_22", 223, 4, {{0xFF1E, 5}}, 22, 0},
    {"A5_Tap3_310", 211, 3, {}, 310, 0},
    {"A3_21", 229, 0, {{0xFF51, 0xABCD}}, 21, 0xABCD},
    {"A4_21_NotListed", 216, 0, {{0xFF51, 0xABCD}}, 21, kUntouched},
    {"A2_26_SetOnly", 223, 0, {{0xFF36, 1}}, 26, kUntouched},
    {"A5_29", 211, 0, {{0xFF03, 0x1234}}, 29, 0x1234},
    {"A2_38", 223, 0, {{0xFF4A, 2}}, 38, 2},
    {"A5_38_NotListed", 211, 0, {{0xFF4A, 2}}, 38, kUntouched},
    {"A2_39_Mask3", 223, 0, {{0xFF0B, 7}}, 39, 3},
    {"A3_39_Mask15", 229, 0, {{0xFF0B, 0x1F}}, 39, 15},
    {"A4_40_Mask3", 216, 0, {{0xFF0A, 6}}, 40, 2},
    {"A5_40_Mask15", 211, 0, {{0xFF0A, 0x1C}}, 40, 12},
    {"A4_324_SetOnly", 216, 0, {{0xFF46, 1}}, 324, kUntouched},
    {"A5_325_Bit0", 224, 0, {{0xFF47, 3}}, 325, 1},
    {"A5_325_Bit0Clear", 224, 0, {{0xFF47, 2}}, 325, 0},
    {"A4_216_326", 216, 0, {{0xFF48, 0x5C10}, {0xFF49, 0xC}}, 326, 1000},
    {"A5_225_326", 225, 0, {{0xFF48, 0xFC80}, {0xFF49, 0xA}}, 326, 1000},
    {"A2_226_326_Zero", 226, 0, {}, 326, 750000000},
    {"A2_330", 223, 0, {{0xFF4C, 2}}, 330, 2},
    {"A5_606_Mask3", 211, 0, {{0xFF4B, 7}}, 606, 3},
    {"A4_606_NotListed", 216, 0, {{0xFF4B, 2}}, 606, kUntouched},
    {"A2_607", 223, 0, {{0xFF37, 0x55}}, 607, 0x55},
    {"A2_608_Bit2", 223, 0, {{0xFF02, 4}}, 608, 1},
    {"A2_609_Bit0Clear", 223, 0, {{0xFF02, 4}}, 609, 0},
    {"A5_609_Bit0", 211, 0, {{0xFF02, 5}}, 609, 1},
    {"A3_611", 229, 0, {{0xFF01, 1}}, 611, 1},
    {"A2_800", 223, 0, {{0xFF4D, 9}}, 800, 9},
    {"A5_800_NotListed", 211, 0, {{0xFF4D, 9}}, 800, kUntouched},
    {"A5_801", 211, 0, {{0xFF4E, 3}}, 801, 3},
    {"A3_901", 229, 0, {{0xFF52, 1000}}, 901, 1000},
    {"A3_901_Zero", 229, 0, {}, 901, 1000000},
    {"A3_902", 229, 0, {{0xFF53, 0x4240}, {0xFF54, 0xF}}, 902, 1},
    {"A3_902_Zero", 229, 0, {}, 902, 1000000},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(SharedLayout, MapSetTest, ::testing::ValuesIn(kSharedSetCases),
                         CaseName<SetCase>);
// Can reuse the SharedLayout prefix because it belongs to another suite, MapGetTest instead of
// MapSetTest.
INSTANTIATE_TEST_SUITE_P(SharedLayout, MapGetTest, ::testing::ValuesIn(kSharedGetCases),
                         CaseName<GetCase>);

using SharedLayoutTest = MapATest;

// Each set rewrites 0xFF02 from both remembered bits; a get refreshes the
// bit it reads from the head.
TEST_F(SharedLayoutTest, BitsOf608And609AreRebuiltFromTheShadows) {
    // Loaded once for the whole sequence. The first expected write is 1, which relies on the 608
    // shadow being 0 after loading.
    LoadModel(223);
    struct Step {
        // True for a set, false for a get.
        bool set;
        uint32_t id;
        uint32_t value;
        uint32_t headBefore;  // gets: the register the head holds
        // Empty for a get, which must not write to the head.
        Writes writes;
    };
    // The steps build on each other and cannot be reordered. 609 = 1 gives bit 0, so 1 is written;
    // 608 = 7 is clamped to 1 and adds bit 2, giving 5; 609 = 0 leaves 4. After the get has
    // cleared the 608 shadow, 609 = 1 writes 1, where a stale shadow would have given 5.
    const Step steps[] = {
        {true, 609, 1, 0, {{0xFF02, 1}}},
        {true, 608, 7, 0, {{0xFF02, 5}}},
        {true, 609, 0, 0, {{0xFF02, 4}}},
        // The head lost bit 2: reading 608 refreshes its shadow ...
        {false, 608, 0, 0x1, {}},
        // ... so the next set of 609 keeps 608 clear.
        {true, 609, 1, 0, {{0xFF02, 1}}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(testing::Message() << (step.set ? "set " : "get ") << step.id);
        // Cleared for each step, so the comparison below covers that step's writes alone. The
        // shadows in the driver are not reset by this.
        StartRecording();
        if (step.set) {
            Set(step.id, step.value);
        } else {
            // Replaces the 4 left by the last set with 1, so bit 2 is clear in the head while the
            // driver still remembers it as set.
            camera_->SetHeadRegister(0xFF02, step.headBefore);
            // The expected value is fixed at 0 because the one get in the table reads a clear bit;
            // the value field of a get step is not looked at.
            EXPECT_EQ(Get(step.id), 0u);
        }
        EXPECT_EQ(RegisterWrites(), step.writes);
    }
    // The shadow of 608 ends at 0 although the last set of 608 asked for 7: the later get took the
    // head's value over it.
    EXPECT_EQ(device_->Maps().State().m_iShadow608, 0);
    EXPECT_EQ(device_->Maps().State().m_iShadow609, 1);
}

// Models 223 and 211 or 229 differ in mask width: 0x1E & 3 keeps 2 on 223, while 0x1F & 15 keeps
// 15 on 229 and 0x14 & 15 keeps 4 on 211.
TEST_F(SharedLayoutTest, TapModeAndTapSelectAreKeptMasked) {
    struct Case {
        int model;
        uint32_t value;
        // Expected in both members, since 39 and 40 are given the same value and use the same mask
        // on a given model.
        int kept;
    };
    const Case cases[] = {{223, 0x1E, 2}, {223, 3, 3}, {229, 0x1F, 15}, {211, 0x14, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        LoadModel(c.model);
        Set(39, c.value);
        EXPECT_EQ(device_->Maps().State().m_iTapMode, c.kept);
        Set(40, c.value);
        // The member holds the masked value even where the register is sent something else: on 223
        // a select of 3 is kept as 3 but written to 0xFF0A as 0, and on 229 the same goes for 15.
        EXPECT_EQ(device_->Maps().State().m_iTapSelect, c.kept);
        // Gets take the head's value, masked, into the members.
        camera_->SetHeadRegister(0xFF0B, 0x12);
        camera_->SetHeadRegister(0xFF0A, 0x11);
        // Bit 4 lies outside both masks, so 0x12 comes back as 2 and 0x11 as 1 on all three
        // models.
        const uint32_t mask = c.model == 229 || c.model == 211 ? 15 : 3;
        EXPECT_EQ(Get(39), 0x12 & mask);
        EXPECT_EQ(device_->Maps().State().m_iTapMode, static_cast<int>(0x12 & mask));
        EXPECT_EQ(Get(40), 0x11 & mask);
        // A get therefore has a side effect: on 229 the select of 15 kept by the set becomes 1,
        // and per-tap parameters used afterwards go by the new value.
        EXPECT_EQ(device_->Maps().State().m_iTapSelect, static_cast<int>(0x11 & mask));
    }
}

// Parameter 40 selects the tap the per-tap parameters address next.
TEST_F(SharedLayoutTest, TapSelectChoosesThePerTapRegister) {
    // Model 211 has registers for all four tap selects, 1, 2, 4 and 8; on 223 a select of 4 would
    // write nothing for parameter 22.
    LoadModel(211);
    // The registers for parameter 22 lie 6 apart from one tap to the next, from 0xFF12 up to
    // 0xFF24.
    const std::pair<uint32_t, uint32_t> taps[] = {
        {1, 0xFF12}, {2, 0xFF18}, {4, 0xFF1E}, {8, 0xFF24}};
    for (const auto& [tap, address] : taps) {
        SCOPED_TRACE(tap);
        Set(40, tap);
        // Must come after the tap select is set, because on this map parameter 40 itself writes
        // 0xFF0A and would show up in the comparison.
        StartRecording();
        Set(22, 0x77);
        EXPECT_EQ(RegisterWrites(), (Writes{{address, 0x77}}));
    }
}

// A pause belongs to the parameter, not to the value written: 74 pauses 200 ms even for 0, which
// writes nothing, and 40 on model 229 pauses 50 ms even when 15 goes out as 0. A refused 51 does
// not pause, and neither do 40 on 223 and 211 or 50 on 216.
TEST_F(SharedLayoutTest, PausesAfterTriggerTriggerModeAndA3TapSelect) {
    struct Case {
        int model;
        uint32_t id;
        uint32_t value;
        // In milliseconds. A value of 40 could not be tested here, since pauses of that length are
        // filtered out as polling.
        uint32_t pause;  // 0: none
    };
    const Case cases[] = {
        {223, 51, 2, 400}, {216, 51, 0, 0},  // refused: no pause
        {211, 74, 1, 200}, {211, 74, 0, 200}, {229, 40, 2, 50}, {229, 40, 15, 50},
        {223, 40, 2, 0},   {211, 40, 2, 0},   {216, 50, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.model << " set " << c.id << " = " << c.value);
        // Reloading for each case also clears the recorded pauses, so those of loading and of the
        // case before are not counted.
        LoadModel(c.model);
        Set(c.id, c.value);
        auto pauses = PausesOfThisThread();
        // The register protocol's own polling pauses are 40 ms.
        pauses.erase(std::remove(pauses.begin(), pauses.end(), 40u), pauses.end());
        // Whole lists are compared, so a second pause or one of another length fails as surely as
        // a missing one.
        EXPECT_EQ(pauses, c.pause != 0 ? std::vector<uint32_t>{c.pause} : std::vector<uint32_t>{});
    }
}

TEST_F(SharedLayoutTest, OnlyMapA2Logs38Written) {
    // Both pairs must deduce to the same type, here int and bool, for the braced list to be
    // iterable.
    for (const auto& [model, logged] : {std::pair{223, true}, std::pair{229, false}}) {
        SCOPED_TRACE(model);
        // Loading clears the debug lines; without that, the line logged for 223 would still be
        // found when 229 is checked.
        LoadModel(model);
        Set(38, 1);
        // The register write is the same on both models, so the log line is the only difference
        // being tested.
        EXPECT_EQ(RegisterWrites(), (Writes{{0xFF4A, 1}}));
        // The match includes both line breaks and the lower-case register number, so a change to
        // the log's wording or layout fails the 223 case.
        EXPECT_EQ(debug_->Contains("\nWrote ff4a OK\n"), logged);
    }
}

}  // namespace
}  // namespace zyn::test::mapsa
