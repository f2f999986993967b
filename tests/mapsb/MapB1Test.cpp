// Map B1 (model codes 211, 212, 216, 217, 221, 222): sensor registers with
// ranges and clamps, the two registers rebuilt from shadows, and the window.
#include "MapBFixture.h"

namespace zyn::test {
namespace {

using testing::IsEmpty;
using zynsdk::virt::HeadFault;

// Model 211 stands for all six codes of the map; the dispatch test checks that the others arrive
// here.
class MapB1Test : public MapBTest {
  protected:
    void SetUp() override {
        MapBTest::SetUp();
        LoadModel(211);
    }
};

// A refused value must leave the write list empty, so the range check comes before the write.
// Parameter 13 is different: it is clamped to 1 to 480 and never refused here. For parameter 11
// the value is merged with 0xF0, so 5 gives 0xF5, while 16 has its only bit inside bits 7-4 and
// gives 0xF0.
TEST_F(MapB1Test, SingleRegistersWithRangesAndClamps) {
    RunSetCases({
        {"odd", 6, 1, 0, {{7, 0x388}}},
        {"even", 6, 4, 0, {{7, 0x398}}},
        {"bits 7-4 set", 11, 5, 0, {{0x80, 0xF5}}},
        {"top of range", 11, 16, 0, {{0x80, 0xF0}}},
        {"above 16", 11, 17, kRefused, {}},
        {"top of range", 12, 64, 0, {{0x35, 64}}},
        {"above 64", 12, 65, kRefused, {}},
        {"clamped to 480", 13, 1000, 0, {{0x0B, 480}}},
        {"clamped to 1", 13, 0, 0, {{0x0B, 1}}},
        {"top of range", 19, 255, 0, {{0x48, 255}}},
        {"above 255", 19, 256, kRefused, {}},
        {"above 2", 4, 3, kRefused, {}},
        {"above 2", 5, 3, kRefused, {}},
    });
}

// Below a width of 620, register 5 gets 662 less the width and must be written before register 4:
// 100 gives 562, and 0, raised to 1, gives 661. Column starts are written plus 1 and row starts
// plus 4. The start limits do not follow the widths and heights set by the earlier rows: column
// 2000 is cut to 2048 − 640 = 1408 and written as 1409.
TEST_F(MapB1Test, WindowRows) {
    RunSetCases({
        // Widths of 620 and more write only register 4.
        {"wide", 70, 700, 0, {{4, 700}}},
        {"narrow: register 5 first", 70, 100, 0, {{5, 562}, {4, 100}}},
        {"raised to 1", 70, 0, 0, {{5, 661}, {4, 1}}},
        {"lowered to the maximum", 70, 5000, 0, {{4, 2048}}},
        {"raised to 1", 71, 0, 0, {{3, 1}}},
        {"lowered to the maximum", 71, 9999, 0, {{3, 2048}}},
        // Starts keep the 640 × 480 image within 2048 × 2048.
        {"column start", 72, 100, 0, {{1, 101}}},
        {"column start kept in", 72, 2000, 0, {{1, 2048 - 640 + 1}}},
        {"row start", 73, 10, 0, {{2, 14}}},
        {"row start kept in", 73, 0xFFFFFFFF, 0, {{2, 2048 - 480 + 4}}},
    });
}

// The rows build on each other, so their order matters. The register is 0x300 plus parameter 4,
// parameter 5 times 4, bit 0 of 30 times 16 and bit 0 of 34 times 32. After the third row that is
// 0x300 + 2 + 8 + 32 = 0x32A. Each set rewrites the whole register from the stored values.
TEST_F(MapB1Test, Register13IsRebuiltFromTheFourShadows) {
    RunSetCases({
        {"parameter 4", 4, 2, 0, {{13, 0x302}}},
        {"then 34", 34, 1, 0, {{13, 0x322}}},
        {"then 5", 5, 2, 0, {{13, 0x32A}}},
        {"then 30, bit 0 only", 30, 3, 0, {{13, 0x33A}}},
        {"4 back to 0", 4, 0, 0, {{13, 0x338}}},
        {"34 cleared by an even value", 34, 2, 0, {{13, 0x318}}},
    });
}

TEST_F(MapB1Test, GetsOf30And34KeepTheBitReadOthersDoNot) {
    Preset({{13, 0x332}});  // 4 = 2, bit 4 and bit 5 set
    EXPECT_EQ(Get(30), std::make_pair(0, 1u));
    EXPECT_EQ(Get(34), std::make_pair(0, 1u));
    // The get returns the 2 held by the head but does not store it. Had it done so, the set below
    // would write 0x336 instead of 0x334.
    EXPECT_EQ(Get(4), std::make_pair(0, 2u));
    // 4 keeps its shadow (0); 30 and 34 come from the gets.
    EXPECT_EQ(SetAndRecord(5, 1), std::make_pair(0, Writes{{13, 0x300 + 4 + 16 + 32}}));
}

TEST_F(MapB1Test, RegisterAFFromTheShadowsOf35And36) {
    // The register is twice the stored value of 35 plus that of 36, so setting 36 alone gives 1.
    EXPECT_EQ(SetAndRecord(36, 1), std::make_pair(0, Writes{{0xAF, 1}}));
    // Each toggle reads 35 back from the head and sets the other value.
    camera_->ClearRecord();
    EXPECT_EQ(Host()->ToggleParameter35(0, 0), 0);
    EXPECT_EQ(Host()->ToggleParameter35(0, 0), 0);
    // The first toggle reads 0 and sets 1, giving 2 + 1 = 3; the second reads 1 and sets 0, giving
    // 1. Bit 0, from 36, survives both.
    EXPECT_EQ(RegisterWrites(), (Writes{{0xAF, 3}, {0xAF, 1}}));
    EXPECT_EQ(camera_->HeadRegister(0xAF), 1u);
    EXPECT_EQ(SetAndRecord(35, 5), std::make_pair(0, Writes{{0xAF, 3}}));
    // The shadow holds the single bit taken from 5, not the 5 passed in.
    EXPECT_EQ(device_->Maps().State().m_iShadow35, 1);
    EXPECT_EQ(device_->Maps().State().m_iShadow36, 1);
}

// Parameter 5 comes back unshifted: a set of 2 puts 8 into register 13, and the get returns 8. A
// column start register below its offset of 1 gives 0 instead of wrapping around.
TEST_F(MapB1Test, GetsTransformWhatTheHeadHolds) {
    RunGetCases({
        {"low two bits", 4, {{13, 0x33E}}, 2},
        {"bits 3-2 as they stand", 5, {{13, 0x33E}}, 0xC},
        {"bit 4 clear", 6, {{7, 0x388}}, 1},
        {"bit 4 set", 6, {{7, 0x398}}, 0},
        {"low four bits", 11, {{0x80, 0xF7}}, 7},
        {"as read", 12, {{0x35, 0x40}}, 0x40},
        {"as read", 13, {{0x0B, 300}}, 300},
        {"as read", 19, {{0x48, 0x7F}}, 0x7F},
        {"bit 4", 30, {{13, 0x310}}, 1},
        {"bit 5", 34, {{13, 0x310}}, 0},
        {"bit 1", 35, {{0xAF, 2}}, 1},
        {"bit 0", 36, {{0xAF, 2}}, 0},
        {"width", 70, {{4, 700}}, 700},
        {"height", 71, {{3, 480}}, 480},
        {"column start", 72, {{1, 101}}, 100},
        {"column start below the offset", 72, {{1, 0}}, 0},
        {"row start", 73, {{2, 14}}, 10},
    });
}

TEST_F(MapB1Test, UnlistedIdentifiersAreRefused) {
    ExpectUnlisted({7, 10, 15, 16, 17, 18, 20, 614, 903, 904});
}

TEST_F(MapB1Test, FailedReadLeavesTheValueExceptParameter6) {
    camera_->SetHeadFault(HeadFault::WrongTrailer);
    // The get itself still reports 0 when its read fails; a host can notice the failure only by
    // the value, and only for parameter 6 is that value a distinct one.
    EXPECT_EQ(Get(6), std::make_pair(0, kMinusOne));
    for (uint32_t id : {4u, 11u, 12u, 30u, 35u, 70u, 72u})
        EXPECT_EQ(Get(id), std::make_pair(0, kLeft)) << id;
    camera_->SetHeadFault(HeadFault::None);
    // A failed get of 30 leaves its shadow.
    Preset({{13, 0x310}});
    // A good get must come first to set the shadow to 1; otherwise the check after the failed get
    // could not tell a kept shadow from one that was never set.
    ASSERT_EQ(Get(30).second, 1u);
    camera_->SetHeadFault(HeadFault::WrongTrailer);
    Get(30);
    EXPECT_EQ(device_->Maps().State().m_iShadow30, 1);
}

TEST_F(MapB1Test, FailedWriteReachesTheHost) {
    camera_->DropLink();
    EXPECT_EQ(Set(12, 5), kNotConnected);
    EXPECT_EQ(Set(4, 1), kNotConnected);
    EXPECT_EQ(Set(70, 100), kNotConnected);  // both writes fail; the first failure counts
    EXPECT_EQ(Set(12, 65), kRefused);        // refusal comes first
    camera_->RestoreLink();
    // Writes that failed while the link was down are not sent later, once it is back.
    EXPECT_THAT(RegisterWrites(), IsEmpty());
}

}  // namespace
}  // namespace zyn::test
