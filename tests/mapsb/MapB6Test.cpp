// Map B6 (model code 601): head register 0xFF07, the read-modify-write fields
// of register 0x305E with the bit table of parameter 12, and the sensor
// window written between the two writes of 0x301A.
#include "MapBFixture.h"

namespace zyn::test {
namespace {

using testing::IsEmpty;
using zynsdk::virt::HeadFault;

// The opening and closing values differ only in bit 15. The comparison is ordered, so the window
// registers have to lie between the two.
constexpr std::pair<uint32_t, uint32_t> kOpen{0x301A, 0x90DC};
constexpr std::pair<uint32_t, uint32_t> kClose{0x301A, 0x10DC};

class MapB6Test : public MapBTest {
  protected:
    void SetUp() override {
        MapBTest::SetUp();
        LoadModel(601);
    }
};

TEST_F(MapB6Test, SingleRegistersAndFields) {
    // The field of parameter 11 is cleared before the new value goes in: 2 over 0xFFFF gives
    // 0x8FFF + 0x2000 = 0xAFFF. Simply setting bits would leave 0xFFFF. Values outside 1 to 7 are
    // brought into range, not refused, and parameter 13 is cut to its low 16 bits.
    RunSetCases({
        {"odd", 6, 3, 0, {{0xFF07, 1}}},
        {"even", 6, 2, 0, {{0xFF07, 0}}},
        {"low 16 bits", 13, 0x12345, 0, {{0x202, 0x2345}}},
        // Bits 14-12 of 0x305E; the others kept.
        {"raised to 1", 11, 0, 0, {{0x305E, 0x9F7F}}, {{0x305E, 0x8F7F}}},
        {"lowered to 7", 11, 9, 0, {{0x305E, 0xFF7F}}, {{0x305E, 0x8F7F}}},
        {"bits replaced", 11, 2, 0, {{0x305E, 0xAFFF}}, {{0x305E, 0xFFFF}}},
    });
    RunGetCases({
        {"non-zero", 6, {{0xFF07, 5}}, 1},
        {"zero", 6, {{0xFF07, 0}}, 0},
        {"bits 14-12", 11, {{0x305E, 0xD000}}, 5},
        {"as read", 13, {{0x202, 0x2345}}, 0x2345},
    });
}

// Parameter 12: bits 7 to 11 of 0x305E by the bit table.
TEST_F(MapB6Test, Parameter12BitTableAndItsDecoding) {
    struct Case {
        uint32_t value;
        uint32_t bits;  // bits 11-7 as they stand in the register
    };
    // The decoded values fit one rule: with n in bits 11-9, take the power of two in 8 / (8 − n),
    // rounded down, and add bit 8 and bit 7. 0xD80 has n = 6, so 8 / 2 = 4 counts 2, and the two
    // bits make it 4.
    const Case cases[] = {{0, 0x000}, {1, 0x100}, {2, 0x180}, {3, 0x980}, {4, 0xD80}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "value " << c.value);
        // Once with all the bits outside the field set and once with none, to show that the set
        // neither clears nor adds any of them.
        for (uint32_t others : {0xF07Fu, 0x0000u}) {
            Preset({{0x305E, others | 0x0F80}});  // bits 7 to 11 all set before
            EXPECT_EQ(SetAndRecord(12, c.value),
                      std::make_pair(0, Writes{{0x305E, others | c.bits}}));
            EXPECT_EQ(Get(12), std::make_pair(0, c.value));
        }
    }
    // 5 cannot be set, although the get can return it for a pattern outside the table, as the last
    // row below shows.
    EXPECT_EQ(SetAndRecord(12, 5), std::make_pair(kRefused, Writes{}));
    // Patterns outside the table decode by the same rule.
    RunGetCases({
        {"bits 11-9 = 1: 8 / 7 = 1", 12, {{0x305E, 0x200}}, 0},
        {"bits 11-9 = 7, bits 8 and 7", 12, {{0x305E, 0xF80}}, 5},
    });
}

TEST_F(MapB6Test, WindowSizeReadsTheStartAndIsBracketed) {
    // The end register is start + size − 1: a width of 640 from column 8 ends at 647. Register
    // 0x342 gets the width plus 112 and 0x340 the height plus 143, giving 752 and 623. The rows
    // without a preset go on using the start left by an earlier row, so a width of 1 ends at 8,
    // and 2048 at 2055.
    RunSetCases({
        {"width",
         70,
         640,
         0,
         {kOpen, {0x3008, 647}, {0x34C, 640}, {0x342, 752}, kClose},
         {{0x3004, 8}}},
        {"width raised to 1", 70, 0, 0, {kOpen, {0x3008, 8}, {0x34C, 1}, {0x342, 113}, kClose}},
        {"width lowered to the maximum",
         70,
         5000,
         0,
         {kOpen, {0x3008, 2055}, {0x34C, 2048}, {0x342, 2160}, kClose}},
        {"height",
         71,
         480,
         0,
         {kOpen, {0x3006, 483}, {0x34E, 480}, {0x340, 623}, kClose},
         {{0x3002, 4}}},
        {"height lowered to the maximum",
         71,
         3000,
         0,
         {kOpen, {0x3006, 2051}, {0x34E, 2048}, {0x340, 2191}, kClose}},
    });
    // The state keeps the limited size, not the 5000 and 3000 that were asked for.
    EXPECT_EQ(device_->Maps().State().m_iWindowWidth, 2048);
    EXPECT_EQ(device_->Maps().State().m_iWindowHeight, 2048);
}

TEST_F(MapB6Test, WindowStartReadsTheSizeAndIsBracketed) {
    // Moving the start also moves the end, from the size read back: 16 + 640 − 1 = 655 and 2 + 480
    // − 1 = 481. The size registers 0x34C and 0x34E are only read, while 0x342 and 0x340 are
    // written again from that size.
    RunSetCases({
        {"column start",
         72,
         16,
         0,
         {kOpen, {0x3004, 16}, {0x3008, 655}, {0x342, 752}, kClose},
         {{0x34C, 640}}},
        {"row start",
         73,
         2,
         0,
         {kOpen, {0x3002, 2}, {0x3006, 481}, {0x340, 623}, kClose},
         {{0x34E, 480}}},
    });
    EXPECT_EQ(device_->Maps().State().m_iWindowColumnStart, 16);
    EXPECT_EQ(device_->Maps().State().m_iWindowRowStart, 2);
    RunGetCases({
        {"width", 70, {{0x34C, 640}}, 640},
        {"height", 71, {{0x34E, 480}}, 480},
        {"column start", 72, {{0x3004, 16}}, 16},
        {"row start", 73, {{0x3002, 2}}, 2},
    });
}

TEST_F(MapB6Test, FailedReadsWriteNothing) {
    camera_->SetHeadFault(HeadFault::WrongTrailer);
    // The window sets read before they write the opening value, so a failed read cannot leave
    // 0x301A open without its closing write.
    RunSetCases({
        {"field", 11, 3, 200, {}},
        {"bit table", 12, 3, 200, {}},
        {"width, no bracket", 70, 640, 200, {}},
        {"row start, no bracket", 73, 2, 200, {}},
    });
    EXPECT_EQ(Get(6), std::make_pair(0, kMinusOne));
    for (uint32_t id : {11u, 12u, 13u, 70u, 73u})
        EXPECT_EQ(Get(id), std::make_pair(0, kLeft)) << id;
    camera_->SetHeadFault(HeadFault::None);

    camera_->DropLink();
    // Parameters 13 and 6 write without reading first, so the failure reported here is that of the
    // write.
    EXPECT_EQ(Set(13, 1), kNotConnected);
    EXPECT_EQ(Set(6, 1), kNotConnected);
    camera_->RestoreLink();
    EXPECT_THAT(RegisterWrites(), IsEmpty());
}

TEST_F(MapB6Test, UnlistedIdentifiersAreRefused) {
    ExpectUnlisted({4, 5, 7, 10, 19, 20, 30, 34, 35, 36, 614, 903, 904});
}

}  // namespace
}  // namespace zyn::test
