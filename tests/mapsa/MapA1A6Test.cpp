// Map A1 (221, 222): split 32-bit pairs, the bits of 0xFF30 and the
// read-modify-write of 0xFF20. Map A6 (227, 228): split pairs, clamps and the
// reversed depth register.
#include <gtest/gtest.h>

#include "MapAFixture.h"

namespace zyn::test::mapsa {
namespace {

// clang-format off
const SetCase kMapA1SetCases[] = {
    {"A1_21", 221, 0, {}, 21, 0x12345678, {{0xFF22, 0x12345678}}},
    // Split pairs: low half first.
    {"A1_22", 221, 0, {}, 22, 0x12345678, {{0xFF27, 0x5678}, {0xFF28, 0x1234}}},
    {"A1_23", 222, 0, {}, 23, 0x10002, {{0xFF25, 2}, {0xFF26, 1}}},
    {"A1_24", 221, 0, {}, 24, 0xFFFF, {{0xFF31, 0xFFFF}, {0xFF32, 0}}},
    {"A1_25", 222, 0, {}, 25, 0xFFFF0000, {{0xFF33, 0}, {0xFF34, 0xFFFF}}},
    {"A1_28", 221, 0, {}, 28, 0x20003, {{0xFF23, 3}, {0xFF24, 2}}},
    {"A1_29", 222, 0, {}, 29, 0x50006, {{0xFF40, 6}, {0xFF41, 5}}},
    {"A1_26_Mask1", 221, 0, {}, 26, 3, {{0xFF21, 1}}},
    {"A1_38_AtMost2", 221, 0, {}, 38, 5, {{0xFF52, 2}}},
    // Mode pair: S = 0xFF01, M = 0xFF02.
    {"A1_50_Zero", 221, 0, {}, 50, 0, {{0xFF02, 4}}},
    {"A1_50_Three", 222, 0, {}, 50, 3, {{0xFF01, 2}, {0xFF02, 1}}},
    {"A1_50_Refused", 221, 0, {}, 50, 4, {}, true},
    {"A1_51_Two", 221, 0, {}, 51, 2, {{0xFF01, 1}, {0xFF02, 2}}},
    {"A1_51_Refused", 221, 0, {}, 51, 0, {}, true},
    {"A1_53", 221, 0, {}, 53, 3, {{0xFF00, 3}}},
    {"A1_53_Refused", 222, 0, {}, 53, 4, {}, true},
    {"A1_74_NotListed", 221, 0, {}, 74, 1, {}},
    {"A1_308_GetOnly", 221, 0, {}, 308, 100, {}},
    {"A1_310_Mask7F", 221, 0, {}, 310, 0xFF, {{0xFF50, 0x7F}}},
    {"A1_311_Mask7F", 222, 0, {}, 311, 0x80, {{0xFF51, 0}}},
    {"A1_330", 221, 0, {}, 330, 7, {{0xFF53, 7}}},
    // 0xFF30: 608 in bit 1, 611 in bit 0, non-zero counts as 1.
    {"A1_608", 221, 0, {}, 608, 1, {{0xFF30, 2}}},
    {"A1_611", 222, 0, {}, 611, 5, {{0xFF30, 1}}},
    // 609: bit 1 from the value, bit 0 as the head holds it, the rest cleared.
    {"A1_609_KeepsBit0", 221, 0, {{0xFF20, 0xFD}}, 609, 1, {{0xFF20, 3}}},
    {"A1_609_Clears", 221, 0, {{0xFF20, 0x3}}, 609, 0, {{0xFF20, 1}}},
    {"A1_609_Sets", 222, 0, {{0xFF20, 0xFC}}, 609, 7, {{0xFF20, 2}}},
    {"A1_324_NotListed", 221, 0, {}, 324, 1, {}},
    {"A1_326_NotListed", 221, 0, {}, 326, 1000, {}},
    {"A1_40_NotListed", 221, 0, {}, 40, 2, {}},
};

// The braces hold the head registers before the get, and the last number is what the get must
// give. A split get joins its halves as high times 65536 plus low: 0x5678 in 0xFF27 and 0x1234 in
// 0xFF28 give 0x12345678. Bits are cut out of a shared register, so 0xFF30 = 2 reads as 1 for 608
// and as 0 for 611. 26 is set-only and keeps kUntouched although its register holds 1. The rows of
// 308 and 309 preset no register because their values are constants.
const GetCase kMapA1GetCases[] = {
    {"A1_21", 221, 0, {{0xFF22, 0x1234}}, 21, 0x1234},
    {"A1_22_Combined", 221, 0, {{0xFF27, 0x5678}, {0xFF28, 0x1234}}, 22, 0x12345678},
    {"A1_29_Combined", 222, 0, {{0xFF40, 1}, {0xFF41, 2}}, 29, 0x20001},
    {"A1_26_SetOnly", 221, 0, {{0xFF21, 1}}, 26, kUntouched},
    {"A1_38", 221, 0, {{0xFF52, 2}}, 38, 2},
    {"A1_53", 221, 0, {{0xFF00, 3}}, 53, 3},
    {"A1_53_Above3", 222, 0, {{0xFF00, 7}}, 53, 0},
    {"A1_308_Constant", 221, 0, {}, 308, 752},
    {"A1_309_Constant", 222, 0, {}, 309, 480},
    {"A1_310_Mask7F", 221, 0, {{0xFF50, 0xFF}}, 310, 0x7F},
    {"A1_330", 221, 0, {{0xFF53, 0x99}}, 330, 0x99},
    {"A1_608_Bit1", 221, 0, {{0xFF30, 2}}, 608, 1},
    {"A1_611_Bit0Clear", 221, 0, {{0xFF30, 2}}, 611, 0},
    {"A1_611_Bit0", 222, 0, {{0xFF30, 1}}, 611, 1},
    {"A1_609_Bit1", 221, 0, {{0xFF20, 2}}, 609, 1},
    {"A1_609_Bit1Clear", 221, 0, {{0xFF20, 1}}, 609, 0},
};

// An empty write list has two meanings here: with a final true the map refuses the value, without
// it the parameter is not listed or is get-only. Masks and limits differ on even values: 26 with 2
// writes 0 because just the low bit is kept, while 411 with 2 writes 1. For 38 the value is
// limited before it is subtracted, so 9 becomes 4 and 0 is written. 50 and 51 also write 0xFF02,
// the register of 608 and 609, so 50 = 0 leaves the same 4 there as 608 = 1.
const SetCase kMapA6SetCases[] = {
    {"A6_22", 227, 0, {}, 22, 0x12345678, {{0xFF14, 0x5678}, {0xFF18, 0x1234}}},
    {"A6_23", 228, 0, {}, 23, 0x10002, {{0xFF13, 2}, {0xFF17, 1}}},
    {"A6_24", 227, 0, {}, 24, 3, {{0xFF21, 3}, {0xFF24, 0}}},
    {"A6_25", 227, 0, {}, 25, 0x30000, {{0xFF22, 0}, {0xFF25, 3}}},
    {"A6_28", 228, 0, {}, 28, 0x40005, {{0xFF12, 5}, {0xFF16, 4}}},
    {"A6_29", 227, 0, {}, 29, 0x60007, {{0xFF30, 7}, {0xFF31, 6}}},
    {"A6_26_Mask1", 227, 0, {}, 26, 2, {{0xFF11, 0}}},
    // 38: 4 − value, the value at most 4.
    {"A6_38_One", 227, 0, {}, 38, 1, {{0xFF62, 3}}},
    {"A6_38_Zero", 228, 0, {}, 38, 0, {{0xFF62, 4}}},
    {"A6_38_Above4", 227, 0, {}, 38, 9, {{0xFF62, 0}}},
    {"A6_50_Zero", 227, 0, {}, 50, 0, {{0xFF02, 4}}},
    {"A6_50_One", 227, 0, {}, 50, 1, {{0xFF01, 0}, {0xFF02, 1}}},
    {"A6_50_Refused", 228, 0, {}, 50, 9, {}, true},
    {"A6_51_Three", 227, 0, {}, 51, 3, {{0xFF01, 2}, {0xFF02, 2}}},
    {"A6_53", 227, 0, {}, 53, 0, {{0xFF00, 0}}},
    {"A6_53_Refused", 227, 0, {}, 53, 5, {}, true},
    {"A6_74", 228, 0, {}, 74, 1, {{0xFF41, 1}}},
    {"A6_308_GetOnly", 227, 0, {}, 308, 100, {}},
    {"A6_310_Mask7F", 227, 0, {}, 310, 0x1FF, {{0xFF6A, 0x7F}}},
    {"A6_311", 228, 0, {}, 311, 0x22, {{0xFF6B, 0x22}}},
    {"A6_330", 227, 0, {}, 330, 0x12345, {{0xFF63, 0x12345}}},
    {"A6_400_AtMost1", 227, 0, {}, 400, 5, {{0xFF70, 1}}},
    {"A6_401_AtLeast1", 227, 0, {}, 401, 0, {{0xFF71, 1}}},
    {"A6_402_AtMost200", 228, 0, {}, 402, 500, {{0xFF72, 200}}},
    {"A6_403_AtLeast100", 227, 0, {}, 403, 50, {{0xFF73, 100}}},
    {"A6_403_AtMost10000", 227, 0, {}, 403, 20000, {{0xFF73, 10000}}},
    {"A6_411", 227, 0, {}, 411, 2, {{0xFF80, 1}}},
    {"A6_412", 227, 0, {}, 412, 0, {{0xFF81, 0}}},
    {"A6_413", 227, 0, {}, 413, 1, {{0xFF82, 1}}},
    {"A6_414", 228, 0, {}, 414, 1, {{0xFFCB, 1}}},
    {"A6_420", 227, 0, {}, 420, 3, {{0xFFC0, 1}}},
    {"A6_421_AtMost1628", 227, 0, {}, 421, 2000, {{0xFFC1, 1628}}},
    {"A6_422", 227, 0, {}, 422, 1000, {{0xFFC2, 1000}}},
    {"A6_423_AtMost1236", 227, 0, {}, 423, 1300, {{0xFFC3, 1236}}},
    {"A6_424_AtLeast1", 228, 0, {}, 424, 0, {{0xFFC4, 1}}},
    {"A6_430", 227, 0, {}, 430, 0x12345, {{0xFFC5, 0x12345}}},
    {"A6_431", 227, 0, {}, 431, 7, {{0xFFC6, 7}}},
    {"A6_432_AtLeast1", 227, 0, {}, 432, 0, {{0xFFC7, 1}}},
    {"A6_433_AtMost1236", 227, 0, {}, 433, 5000, {{0xFFC8, 1236}}},
    {"A6_434_AtLeast91", 227, 0, {}, 434, 0, {{0xFFC9, 91}}},
    {"A6_435_AtMost1023", 228, 0, {}, 435, 2000, {{0xFFCA, 1023}}},
    // 608 and 609 share 0xFF02; values above 1 are refused.
    {"A6_608", 227, 0, {}, 608, 1, {{0xFF02, 4}}},
    {"A6_608_Refused", 227, 0, {}, 608, 2, {}, true},
    {"A6_609", 228, 0, {}, 609, 1, {{0xFF02, 1}}},
    {"A6_609_Refused", 228, 0, {}, 609, 7, {}, true},
    {"A6_611", 227, 0, {}, 611, 7, {{0xFF23, 1}}},
    {"A6_21_NotListed", 227, 0, {}, 21, 7, {}},
    {"A6_324_NotListed", 227, 0, {}, 324, 1, {}},
    {"A6_39_NotListed", 227, 0, {}, 39, 1, {}},
};

// Values are taken apart as the sets put them together: 38 gives 4 − 3 = 1 for a register of 3,
// 608 finds bit 2 set in 5 and gives 1, and 609 finds bit 0 clear in 4 and gives 0. 311 drops bit
// 7, so 0x85 reads as 5. The last row presets a register to show that an unlisted parameter still
// leaves the value alone.
const GetCase kMapA6GetCases[] = {
    {"A6_22_Combined", 227, 0, {{0xFF14, 0x5678}, {0xFF18, 0x1234}}, 22, 0x12345678},
    {"A6_29_Combined", 228, 0, {{0xFF30, 7}, {0xFF31, 6}}, 29, 0x60007},
    {"A6_26", 227, 0, {{0xFF11, 1}}, 26, 1},
    {"A6_38_Reversed", 227, 0, {{0xFF62, 3}}, 38, 1},
    // A head value above 4 reads as 0 rather than wrapping round.
    {"A6_38_Above4", 228, 0, {{0xFF62, 7}}, 38, 0},
    {"A6_53", 227, 0, {{0xFF00, 2}}, 53, 2},
    {"A6_308_Constant", 227, 0, {}, 308, 752},
    {"A6_309_Constant", 228, 0, {}, 309, 480},
    {"A6_311_Mask7F", 227, 0, {{0xFF6B, 0x85}}, 311, 5},
    {"A6_403", 227, 0, {{0xFF73, 500}}, 403, 500},
    {"A6_435", 227, 0, {{0xFFCA, 1023}}, 435, 1023},
    {"A6_608_Bit2", 227, 0, {{0xFF02, 5}}, 608, 1},
    {"A6_609_Bit0Clear", 228, 0, {{0xFF02, 4}}, 609, 0},
    {"A6_611", 227, 0, {{0xFF23, 1}}, 611, 1},
    {"A6_21_NotListed", 227, 0, {{0xFF08, 3}}, 21, kUntouched},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(MapA1, MapSetTest, ::testing::ValuesIn(kMapA1SetCases), CaseName<SetCase>);
// The prefix MapA1 may appear twice because GoogleTest needs it to be unique only within one test
// suite, and sets and gets are separate suites. A row added to a table becomes a test of its own
// without further registration.
INSTANTIATE_TEST_SUITE_P(MapA1, MapGetTest, ::testing::ValuesIn(kMapA1GetCases), CaseName<GetCase>);
INSTANTIATE_TEST_SUITE_P(MapA6, MapSetTest, ::testing::ValuesIn(kMapA6SetCases), CaseName<SetCase>);
INSTANTIATE_TEST_SUITE_P(MapA6, MapGetTest, ::testing::ValuesIn(kMapA6GetCases), CaseName<GetCase>);

using MapA1Test = MapATest;
using MapA6Test = MapATest;

// 608 and 611 share 0xFF30: each set rebuilds it from both shadows, a get
// refreshes the shadow of the bit read.
TEST_F(MapA1Test, BitsOf608And611AreRebuiltFromTheShadows) {
    LoadModel(221);
    Set(611, 1);
    // Recording starts after the first set, so that the expected list holds just the write of the
    // set under test.
    StartRecording();
    Set(608, 1);
    // 608 puts 2 into bit 1 and the shadow of 611 still holds 1 from the set before, which makes
    // 3.
    EXPECT_EQ(RegisterWrites(), (Writes{{0xFF30, 3}}));

    StartRecording();
    Set(611, 0);
    // Only bit 0 goes away: the shadow of 608 is still 1 and keeps bit 1 set.
    EXPECT_EQ(RegisterWrites(), (Writes{{0xFF30, 2}}));

    // The head cleared bit 1: the get of 608 takes that into its shadow.
    camera_->SetHeadRegister(0xFF30, 0);
    // This get matters for its side effect as well as its value: without it the shadow of 608
    // would stay 1 and the next set would write 3.
    EXPECT_EQ(Get(608), 0u);
    StartRecording();
    // 9 is non-zero and counts as 1, and the shadow keeps that 1, not the 9.
    Set(611, 9);
    EXPECT_EQ(RegisterWrites(), (Writes{{0xFF30, 1}}));
    EXPECT_EQ(device_->Maps().State().m_iShadow608, 0);
    EXPECT_EQ(device_->Maps().State().m_iShadow611, 1);
}

// 609 writes 0xFF20 only after reading it: a head that does not answer the
// read gets no write, so its other bit is not lost.
TEST_F(MapA1Test, ReadModifyWriteWritesNothingWhenTheReadFails) {
    LoadModel(222);
    // Bit 0 is the bit that 609 does not own, so it has to survive both sets below.
    camera_->SetHeadRegister(0xFF20, 1);
    camera_->SetHeadFault(zynsdk::virt::HeadFault::WrongTrailer);
    Set(609, 1);
    EXPECT_EQ(RegisterWrites(), Writes{});
    EXPECT_EQ(camera_->HeadRegister(0xFF20), 1u);

    // The same set now succeeds, which shows that the empty list above came from the failed read
    // and not from a refused value. The write list is not restarted, so its single entry also
    // confirms that the first attempt added nothing.
    camera_->SetHeadFault(zynsdk::virt::HeadFault::None);
    Set(609, 1);
    // Bit 0 is kept from the head's 1 and bit 1 comes from the value, giving 1 + 2 = 3.
    EXPECT_EQ(RegisterWrites(), (Writes{{0xFF20, 3}}));
}

// A get of a split pair writes the value only when both halves were read.
TEST_F(MapA6Test, FailedReadsLeaveTheValue) {
    LoadModel(227);
    // A non-zero low half makes a leak visible: a get that passed on what the head holds would
    // give 5 instead of kUntouched.
    camera_->SetHeadRegister(0xFF14, 5);
    camera_->SetHeadRegister(0xFF02, 4);
    // The shadow starts at the opposite of what the head holds, since 4 in 0xFF02 has bit 2 set. A
    // get that refreshed the shadow from the register would turn it to 1.
    device_->Maps().State().m_iShadow608 = 0;
    camera_->SetHeadFault(zynsdk::virt::HeadFault::ReplyWithoutValue);
    EXPECT_EQ(Get(22), kUntouched);
    EXPECT_EQ(Get(403), kUntouched);
    EXPECT_EQ(Get(608), kUntouched);
    EXPECT_EQ(device_->Maps().State().m_iShadow608, 0) << "a failed read leaves the shadow";
    // Constants need no read.
    EXPECT_EQ(Get(308), 752u);
}

}  // namespace
}  // namespace zyn::test::mapsa
