// Map B4 (model codes 227, 228): head registers of the 0xFF00 block, the
// exposure split over two registers by 54, and a fixed window.
#include "MapBFixture.h"

namespace zyn::test {
namespace {

using testing::IsEmpty;
using zynsdk::virt::HeadFault;

// The tests run on model 227; that 228 reaches the same map is left to the dispatch test.
class MapB4Test : public MapBTest {
  protected:
    void SetUp() override {
        MapBTest::SetUp();
        LoadModel(227);
    }
};

TEST_F(MapB4Test, Sets) {
    // Parameter 6 is inverted: odd values write 0 and even values 1. Parameter 11 accepts a value
    // without writing, and the window is refused whatever the value. Parameter 13 is limited to 1
    // to 66744, which is 1236 × 54, so 70000 is written as remainder 0 and quotient 1236.
    RunSetCases({
        {"1", 6, 1, 0, {{0xFF40, 0}}},
        {"0", 6, 0, 0, {{0xFF40, 1}}},
        {"odd beyond 1", 6, 3, 0, {{0xFF40, 0}}},
        {"even beyond 1", 6, 2, 0, {{0xFF40, 1}}},
        {"nothing, result 0", 11, 500, 0, {}},
        {"below 91", 12, 90, kRefused, {}},
        {"bottom of range", 12, 91, 0, {{0xFF63, 91}}},
        {"top of range", 12, 1023, 0, {{0xFF63, 1023}}},
        {"above 1023", 12, 1024, kRefused, {}},
        // 100 = 1 × 54 + 46: the remainder first.
        {"split by 54", 13, 100, 0, {{0xFF60, 46}, {0xFF61, 1}}},
        {"0 taken as 1", 13, 0, 0, {{0xFF60, 1}, {0xFF61, 0}}},
        {"at most 66744", 13, 70000, 0, {{0xFF60, 0}, {0xFF61, 1236}}},
        {"window refused", 70, 100, kRefused, {}},
        {"window refused", 71, 100, kRefused, {}},
        {"window refused", 72, 0, kRefused, {}},
        {"window refused", 73, 0, kRefused, {}},
    });
}

TEST_F(MapB4Test, Gets) {
    // The set leaves 46 and 1 in the two registers, and the get puts them together again as 1 × 54
    // + 46. Parameters 11 and 12 both read 0xFF63, though only 12 writes it.
    ASSERT_EQ(Set(13, 100), 0);
    EXPECT_EQ(Get(13), std::make_pair(0, 100u));
    RunGetCases({
        {"reads 0", 6, {{0xFF40, 0}}, 1},
        {"reads 1", 6, {{0xFF40, 1}}, 0},
        {"0xFF63", 11, {{0xFF63, 300}}, 300},
        {"0xFF63", 12, {{0xFF63, 301}}, 301},
        {"combined", 13, {{0xFF60, 10}, {0xFF61, 2}}, 2 * 54 + 10},
    });
}

TEST_F(MapB4Test, WindowGetsAreConstantsWithoutTheHead) {
    // With the fault in place a get that asked the head would fail, and the byte count shows that
    // none of the four asked.
    camera_->SetHeadFault(HeadFault::WrongTrailer);
    const size_t sent = camera_->HeadReceived().size();
    EXPECT_EQ(Get(70), std::make_pair(0, 1628u));
    EXPECT_EQ(Get(71), std::make_pair(0, 1236u));
    EXPECT_EQ(Get(72), std::make_pair(0, 0u));
    EXPECT_EQ(Get(73), std::make_pair(0, 0u));
    EXPECT_EQ(camera_->HeadReceived().size(), sent);
    // Reads that fail leave the value, but parameter 6 gives −1.
    EXPECT_EQ(Get(13), std::make_pair(0, kLeft));
    EXPECT_EQ(Get(11), std::make_pair(0, kLeft));
    EXPECT_EQ(Get(6), std::make_pair(0, kMinusOne));
}

TEST_F(MapB4Test, UnlistedIdentifiersAndFailedWrites) {
    ExpectUnlisted({4, 5, 7, 10, 19, 20, 30, 34, 35, 36, 614, 903, 904});
    camera_->DropLink();
    EXPECT_EQ(Set(12, 100), kNotConnected);
    EXPECT_EQ(Set(13, 100), kNotConnected);
    // This set succeeds without a link because parameter 11 sends nothing.
    EXPECT_EQ(Set(11, 100), 0);
    camera_->RestoreLink();
    EXPECT_THAT(RegisterWrites(), IsEmpty());
}

}  // namespace
}  // namespace zyn::test
