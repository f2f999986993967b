// Maps B2 (model codes 218, 224) and B3 (219, 225): the same parameters on
// registers that differ in detail, the read-modify-write bit of B2, and the
// window counted as last indices.
#include "MapBFixture.h"

namespace zyn::test {
namespace {

using testing::IsEmpty;
using zynsdk::virt::HeadFault;

// Widths are raised to 5, lowered to 2048, halved with the remainder dropped, doubled and reduced
// by 1: 11 gives 5, then 9. Column starts are made even and written plus 20, so 11 becomes 30; row
// starts keep odd values and are written plus 12, so 11 becomes 23. Parameter 13 is cut to its low
// 16 bits where B1 clamps it.
TEST_F(MapBTest, MapB2Sets) {
    LoadModel(218);
    RunSetCases({
        {"refused", 4, 0, kRefused, {}},
        {"refused", 5, 1, kRefused, {}},
        {"odd", 6, 1, 0, {{0x1E, 0x8000}}},
        {"even", 6, 2, 0, {{0x1E, 0x8300}}},
        {"bits 7-4 set", 11, 3, 0, {{0x80, 0xF3}}},
        {"above 16", 11, 17, kRefused, {}},
        {"top of range", 12, 64, 0, {{0x35, 64}}},
        {"above 64", 12, 65, kRefused, {}},
        {"low 16 bits", 13, 0x12345, 0, {{9, 0x2345}}},
        {"above 255", 19, 256, kRefused, {}},
        {"top of range", 19, 255, 0, {{0x48, 255}}},
        // Width raised to 5, halved to 2: 2 × 2 − 1.
        {"raised to 5", 70, 4, 0, {{4, 3}}},
        {"even", 70, 10, 0, {{4, 9}}},
        {"odd halved down", 70, 11, 0, {{4, 9}}},
        {"lowered to the maximum", 70, 5000, 0, {{4, 2047}}},
        {"raised to 3", 71, 0, 0, {{3, 2}}},
        {"height less one", 71, 100, 0, {{3, 99}}},
        {"column start even", 72, 11, 0, {{2, 30}}},
        {"column start kept in", 72, 5000, 0, {{2, 2048 - 640 + 20}}},
        {"row start not rounded", 73, 11, 0, {{1, 23}}},
        {"row start kept in", 73, 5000, 0, {{1, 2048 - 480 + 12}}},
    });
}

TEST_F(MapBTest, MapB2Parameter30IsAReadModifyWriteOfBit15) {
    LoadModel(224);
    // Bit 0 of the value decides bit 15 of register 0x20, and the other fifteen bits come from the
    // read: 0x1234 becomes 0x9234, and 0xFFFF becomes 0x7FFF. A write without the read would lose
    // them.
    RunSetCases({
        {"set, other bits kept", 30, 1, 0, {{0x20, 0x9234}}, {{0x20, 0x1234}}},
        {"cleared by an even value", 30, 2, 0, {{0x20, 0x7FFF}}, {{0x20, 0xFFFF}}},
    });
    // The last set passed 2, so the shadow holds its bit 0, not the value itself.
    EXPECT_EQ(device_->Maps().State().m_iShadow30, 0);
    // The get keeps the bit read.
    Preset({{0x20, 0x8000}});
    EXPECT_EQ(Get(30), std::make_pair(0, 1u));
    EXPECT_EQ(device_->Maps().State().m_iShadow30, 1);

    // Without the head's bits nothing is written back.
    camera_->SetHeadFault(HeadFault::ReplyWithoutValue);
    // The two kinds of failed read reach the host as different results, 1 for a reply without a
    // value and 200 for a wrong trailer, and neither is followed by a write.
    EXPECT_EQ(SetAndRecord(30, 1), std::make_pair(1, Writes{}));
    camera_->SetHeadFault(HeadFault::WrongTrailer);
    EXPECT_EQ(SetAndRecord(30, 1), std::make_pair(200, Writes{}));
}

TEST_F(MapBTest, MapB2Gets) {
    LoadModel(218);
    // Parameters 4 and 5 can be read from register 13 although their sets are refused. Parameter 6
    // looks at bit 8 alone, while its sets change bits 9 and 8 together. Sizes are read plus 1 and
    // starts less their offset, stopping at 0: a row start register of 5 is below the offset of
    // 12.
    RunGetCases({
        {"low two bits", 4, {{13, 0x0E}}, 2},
        {"bits 3-2", 5, {{13, 0x0E}}, 0xC},
        {"bit 8 clear", 6, {{0x1E, 0x8000}}, 1},
        {"bit 8 set", 6, {{0x1E, 0x8300}}, 0},
        {"low four bits", 11, {{0x80, 0xF9}}, 9},
        {"as read", 12, {{0x35, 33}}, 33},
        {"as read", 13, {{9, 0x2345}}, 0x2345},
        {"as read", 19, {{0x48, 200}}, 200},
        {"width", 70, {{4, 9}}, 10},
        {"height", 71, {{3, 99}}, 100},
        {"column start", 72, {{2, 30}}, 10},
        {"row start", 73, {{1, 23}}, 11},
        {"row start below the offset", 73, {{1, 5}}, 0},
    });
    ExpectUnlisted({7, 10, 15, 20, 34, 35, 36, 614, 903, 904});
}

TEST_F(MapBTest, MapB3Sets) {
    LoadModel(219);
    // Parameters 11 and 12 both write register 0x35, so the later set replaces the earlier one.
    // Unlike on B2, heights are halved as widths are: 7 gives 3, then 2 × 3 − 1 = 5. Both starts
    // are made even, and the offsets are 32 for columns and 20 for rows, so 11 is written as 42
    // and 30.
    RunSetCases({
        {"refused", 4, 2, kRefused, {}},
        {"refused", 5, 0, kRefused, {}},
        {"odd", 6, 3, 0, {{0x1E, 0x8040}}},
        {"even", 6, 0, 0, {{0x1E, 0x8340}}},
        {"register 0x35", 11, 16, 0, {{0x35, 16}}},
        {"above 16", 11, 17, kRefused, {}},
        {"top of range", 12, 64, 0, {{0x35, 64}}},
        {"above 64", 12, 65, kRefused, {}},
        {"0 taken as 1", 13, 0, 0, {{9, 1}}},
        {"low 16 bits", 13, 0x10005, 0, {{9, 5}}},
        {"above 255", 19, 256, kRefused, {}},
        {"refused", 30, 1, kRefused, {}},
        {"raised to 3, halved", 70, 2, 0, {{4, 1}}},
        {"halved", 70, 641, 0, {{4, 639}}},
        {"raised to 3, halved", 71, 0, 0, {{3, 1}}},
        {"halved", 71, 7, 0, {{3, 5}}},
        {"column start even", 72, 11, 0, {{2, 42}}},
        {"row start even", 73, 11, 0, {{1, 30}}},
        {"row start kept in", 73, 5000, 0, {{1, 2048 - 480 + 20}}},
    });
}

TEST_F(MapBTest, MapB3Gets) {
    LoadModel(225);
    // The sizes return what the head holds plus 1, so a width set as 641 reads back as 640.
    // Parameter 30 is listed but leaves the value alone, even with bit 15 of register 0x20 set.
    RunGetCases({
        {"bits 3-2", 5, {{13, 0x7}}, 4},
        {"bit 8 clear", 6, {{0x1E, 0x8040}}, 1},
        {"bit 8 set", 6, {{0x1E, 0x8340}}, 0},
        // Parameter 11 reads register 0x2B and gives 0.
        {"0 whatever 0x2B holds", 11, {{0x2B, 0x77}, {0x35, 9}}, 0},
        {"as read", 12, {{0x35, 9}}, 9},
        {"nothing", 30, {{0x20, 0x8000}}, kLeft},
        {"width", 70, {{4, 639}}, 640},
        {"height", 71, {{3, 5}}, 6},
        {"column start", 72, {{2, 42}}, 10},
        {"row start", 73, {{1, 30}}, 10},
    });
    camera_->SetHeadFault(HeadFault::WrongTrailer);
    // The constant 0 of parameter 11 depends on a successful read of 0x2B; when that read fails
    // the caller's value stays.
    EXPECT_EQ(Get(11), std::make_pair(0, kLeft));
    EXPECT_EQ(Get(6), std::make_pair(0, kMinusOne));
    camera_->SetHeadFault(HeadFault::None);
    ExpectUnlisted({7, 10, 15, 20, 34, 35, 36, 614, 903, 904});
}

TEST_F(MapBTest, MapB3FailedWriteReachesTheHost) {
    LoadModel(219);
    camera_->DropLink();
    // Both values are within range, so the missing link is the only reason for these sets to fail.
    EXPECT_EQ(Set(13, 7), kNotConnected);
    EXPECT_EQ(Set(70, 100), kNotConnected);
    camera_->RestoreLink();
    EXPECT_THAT(RegisterWrites(), IsEmpty());
}

}  // namespace
}  // namespace zyn::test
