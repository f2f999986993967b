// Map B5 (model codes 501, 502, 512, 513): the tap register banks, the gain
// register shared by 11 and 12, the read-out bits of register 7 with the
// colour order that follows them, the timing column of parameter 6, and the
// tap window with its per-model limits.
//
// Loading a tap-based camera runs the tap sensor set-up, which leaves
// register 7 with bit 10 set, 6 in register 11 and the window banks filled.
#include <algorithm>
#include <ostream>

#include "MapBFixture.h"

namespace zyn::test {
namespace {

using testing::IsEmpty;
using zynsdk::virt::HeadFault;

TEST_F(MapBTest, MapB5Parameters4And5DoNothing) {
    LoadModel(501);
    for (uint32_t id : {4u, 5u}) {
        // These two are listed, so the set gives 0 where an unlisted identifier is refused.
        EXPECT_EQ(Set(id, 7), 0);
        EXPECT_EQ(Get(id), std::make_pair(0, kLeft));
    }
    EXPECT_THAT(RegisterWrites(), IsEmpty());
    ExpectUnlisted({7, 10, 15, 19, 20, 35, 36, 614});
}

TEST_F(MapBTest, MapB5Parameter6LoadsATimingColumnThenRegister11) {
    LoadModel(502);
    // Bit 0 of the value picks the timing column, 2 for odd and 3 for even, and register 11 is
    // written last. The get goes by register 11 alone: 6 means 1, and any other content means 0.
    RunSetCases({
        {"odd", 6, 1, 0, Joined(TapTimingWrites(2), {{11, 6}})},
        {"even", 6, 2, 0, Joined(TapTimingWrites(3), {{11, 0x184}})},
    });
    RunGetCases({
        {"6", 6, {{11, 6}}, 1},
        {"anything else", 6, {{11, 0x184}}, 0},
    });
    camera_->SetHeadFault(HeadFault::WrongTrailer);
    EXPECT_EQ(Get(6), std::make_pair(0, kMinusOne));
}

TEST_F(MapBTest, MapB5GainRegisterSharedBy11And12) {
    LoadModel(501);
    // The two halves are kept in different ways. A set of 11 takes the upper part from the shadow
    // of 12, so 3 after 5 gives 0x503. A set of 12 reads the register and keeps its low six bits,
    // so 5 over 0x2A gives 0x52A, and 1 over 0xFFFF gives 0x100 + 0x3F = 0x13F.
    RunSetCases({
        {"11 with 12 at 0", 11, 0x2A, 0, {{0x11, 0x2A}}},
        {"12 keeps the low six bits read", 12, 5, 0, {{0x11, 0x52A}}},
        {"11 after 12", 11, 0x3, 0, {{0x11, 0x503}}},
        {"11 above 255", 11, 256, kRefused, {}},
        {"12 above 7", 12, 8, kRefused, {}},
        {"12 drops the bits above the low six", 12, 1, 0, {{0x11, 0x13F}}, {{0x11, 0xFFFF}}},
    });
    // Still 3, although register 0x11 now holds 0x3F in its low bits: a set of 12 does not carry
    // what it read into the shadow of 11.
    EXPECT_EQ(device_->Maps().State().m_iShadow11, 3);
    EXPECT_EQ(device_->Maps().State().m_iShadow12, 1);
    RunGetCases({
        {"low six bits", 11, {{0x11, 0x5FF}}, 0x3F},
        {"bits 10-8", 12, {{0x11, 0x5FF}}, 5},
        {"as read", 13, {{0x0E, 1234}}, 1234},
    });
    // Out-of-range values are refused here, not clamped as on B1 or cut to 16 bits as on B2.
    RunSetCases({
        {"0", 13, 0, kRefused, {}},
        {"above 65535", 13, 65536, kRefused, {}},
        {"1", 13, 1, 0, {{0x0E, 1}}},
        {"65535", 13, 65535, 0, {{0x0E, 65535}}},
    });
}

// The bank registers of each tap select.
struct BankCase {
    int tapSelect;
    // Parameters 11 and 12 use g, 13 uses e, 73 and 71 use r0 and r1, and 72 and 70 use c0 and c1.
    uint32_t g, e, r0, r1, c0, c1;
};

void PrintTo(const BankCase& c, std::ostream* os) { *os << "tap select " << c.tapSelect; }

class MapB5BankTest : public MapBTest, public testing::WithParamInterface<BankCase> {};

TEST_P(MapB5BankTest, TapSelectChoosesTheBank) {
    const BankCase& b = GetParam();
    LoadModel(512);
    // Put straight into the state after loading; the sets and gets that follow choose their
    // registers by it.
    device_->Maps().State().m_iTapSelect = b.tapSelect;
    // The presets of the window rows fill the partner register that each set reads for its limit
    // check: a column end reads c0, a column start reads c1, and the rows do the same with r0 and
    // r1. Ends are written plus 4 and starts plus 6. The G rows depend on their order, since 0x205
    // takes its 2 from the set of 12 before it.
    RunSetCases({
        {"E", 13, 77, 0, {{b.e, 77}}},
        {"G read-modify-write", 12, 2, 0, {{b.g, 0x23F}}, {{b.g, 0x3FF}}},
        {"G from the shadow of 12", 11, 5, 0, {{b.g, 0x205}}},
        {"column end", 70, 100, 0, {{b.c1, 104}}, {{b.c0, 6}}},
        {"row end", 71, 100, 0, {{b.r1, 104}}, {{b.r0, 6}}},
        {"column start", 72, 10, 0, {{b.c0, 16}}, {{b.c1, 104}}},
        {"row start", 73, 10, 0, {{b.r0, 16}}, {{b.r1, 104}}},
    });
    RunGetCases({
        {"E", 13, {{b.e, 0x1234}}, 0x1234},
        {"G", 12, {{b.g, 0x300}}, 3},
        {"column end", 70, {{b.c1, 104}}, 100},
        {"row end", 71, {{b.r1, 104}}, 100},
        {"column start", 72, {{b.c0, 16}}, 10},
        {"row start", 73, {{b.r0, 16}}, 10},
    });
}

// The banks are not evenly spaced: the second lies 13 registers after the first, the others 9
// apart. Selects 3 and 0 name no bank of their own and use the first, as 1 does.
INSTANTIATE_TEST_SUITE_P(TapSelects, MapB5BankTest,
                         testing::Values(BankCase{1, 0x11, 0x0E, 0x12, 0x13, 0x14, 0x15},
                                         BankCase{2, 0x1E, 0x1B, 0x1F, 0x20, 0x21, 0x22},
                                         BankCase{4, 0x27, 0x24, 0x28, 0x29, 0x2A, 0x2B},
                                         BankCase{8, 0x30, 0x2D, 0x31, 0x32, 0x33, 0x34},
                                         BankCase{3, 0x11, 0x0E, 0x12, 0x13, 0x14, 0x15},
                                         BankCase{0, 0x11, 0x0E, 0x12, 0x13, 0x14, 0x15}));

TEST_F(MapBTest, MapB5ColumnStartWithTapSelect2OnModel502) {
    LoadModel(502);
    device_->Maps().State().m_iTapSelect = 2;
    // C1 (0x22) as the set-up left it: 0x504, and 10 + 0x504 exceeds 1286.
    EXPECT_EQ(SetAndRecord(72, 10), std::make_pair(kRefused, Writes{}));
    const size_t sent = camera_->HeadReceived().size();
    Preset({{0x22, 1276}});
    // 10 + 1276 is exactly 1286, which is still allowed.
    EXPECT_EQ(SetAndRecord(72, 10), std::make_pair(0, Writes{{0x21, 16}}));
    const std::vector<uint8_t> readOfC1{0xB0, 0x00, 0x00, 0x00, 0x22, 0x1D, 0x1A};
    // Kept as one copy so that both iterators of the search belong to the same container. The
    // search starts at the earlier byte count, so a read of C1 from before that point cannot
    // satisfy it.
    const auto received = camera_->HeadReceived();
    EXPECT_NE(std::search(received.begin() + static_cast<std::ptrdiff_t>(sent), received.end(),
                          readOfC1.begin(), readOfC1.end()),
              received.end());
    EXPECT_EQ(device_->Maps().State().m_iWindowColumnStart, 10);
}

// The column limits of each model.
struct ColumnCase {
    int model;
    // 6 on three of the models but 134 on 513, for the column start only; row starts are written
    // plus 6 there too.
    uint32_t offset;    // column start register = start + offset
    uint32_t limit;     // column limit
    // In the cases below this is the limit less 6, and maxStart is 4 less again.
    uint32_t maxWidth;  // widths from 4 up to this
    uint32_t maxStart;  // starts up to this
};

void PrintTo(const ColumnCase& c, std::ostream* os) { *os << "model " << c.model; }

class MapB5ColumnTest : public MapBTest, public testing::WithParamInterface<ColumnCase> {};

TEST_P(MapB5ColumnTest, WindowColumnsWithinTheModelsLimit) {
    const ColumnCase& m = GetParam();
    LoadModel(m.model);
    // The width check adds the raw column start register, offset included. With a limit of 1286
    // the largest width is therefore 1186, written as 1190, and 1187 is refused.
    const uint32_t c0 = 100;
    // The start check adds the requested start, without its offset, to the raw column end
    // register. On model 513 a start of 1020 passes with 10 in register 0x15, since 1030 is the
    // limit itself, and fails with 11. Values outside the fixed range are refused whatever the
    // registers hold.
    RunSetCases({
        {"width below 4", 70, 3, kRefused, {}},
        {"width above the range", 70, m.maxWidth + 1, kRefused, {}},
        {"width up to the limit", 70, m.limit - c0, 0, {{0x15, m.limit - c0 + 4}}, {{0x14, c0}}},
        {"width beyond the limit", 70, m.limit - c0 + 1, kRefused, {}, {{0x14, c0}}},
        {"start above the range", 72, m.maxStart + 1, kRefused, {}},
        {"start up to the limit",
         72,
         m.maxStart,
         0,
         {{0x14, m.maxStart + m.offset}},
         {{0x15, m.limit - m.maxStart}}},
        {"start beyond the limit",
         72,
         m.maxStart,
         kRefused,
         {},
         {{0x15, m.limit - m.maxStart + 1}}},
    });
    // Every model reads the column start less its own offset.
    RunGetCases({
        {"column start", 72, {{0x14, m.offset + 10}}, 10},
        {"column end", 70, {{0x15, 1284}}, 1280},
    });
}

INSTANTIATE_TEST_SUITE_P(Models, MapB5ColumnTest,
                         testing::Values(ColumnCase{501, 6, 1286, 1280, 1276},
                                         ColumnCase{502, 6, 1286, 1280, 1276},
                                         ColumnCase{512, 6, 1286, 1280, 1276},
                                         ColumnCase{513, 134, 1030, 1024, 1020}));

TEST_F(MapBTest, MapB5WindowRowsAndShadows) {
    LoadModel(513);
    // The two row checks differ at the edge. A height may reach 1030 together with the start
    // register, so 1024 + 6 passes and 1024 + 7 does not. A row start must stay below it, so 1023
    // + 6 = 1029 passes and 1023 + 7 = 1030 is refused.
    RunSetCases({
        {"height 0", 71, 0, kRefused, {}},
        {"height above 1024", 71, 1025, kRefused, {}},
        {"height up to 1030", 71, 1024, 0, {{0x13, 1028}}, {{0x12, 6}}},
        {"height beyond 1030", 71, 1024, kRefused, {}, {{0x12, 7}}},
        {"start 1024", 73, 1024, kRefused, {}},
        {"start plus end below 1030", 73, 1023, 0, {{0x12, 1029}}, {{0x13, 6}}},
        {"start plus end reaching 1030", 73, 1023, kRefused, {}, {{0x13, 7}}},
    });
    // Values in range are stored, even when the window limit refuses them.
    EXPECT_EQ(device_->Maps().State().m_iWindowHeight, 1024);
    EXPECT_EQ(device_->Maps().State().m_iWindowRowStart, 1023);
    ASSERT_EQ(Set(70, 200), 0);
    EXPECT_EQ(device_->Maps().State().m_iWindowWidth, 200);
    // The gets take off the same offsets that the sets add, 6 for the start and 4 for the end. An
    // end register of 2 gives 0 instead of wrapping around.
    RunGetCases({
        {"row start", 73, {{0x12, 16}}, 10},
        {"row end", 71, {{0x13, 1028}}, 1024},
        {"row end below the offset", 71, {{0x13, 2}}, 0},
    });
}

TEST_F(MapBTest, MapB5Register7BitsAreReadModifyWrites) {
    LoadModel(501);
    // Bit 10 is set beforehand and has to survive every row. The rows run in sequence: 903
    // switches bit 0, 904 bit 9, 30 bit 6 and 34 bit 7, so the last value, 0x4C0, still contains
    // the 0x40 from the row before.
    Preset({{7, 0x400}});
    RunSetCases({
        {"903 on", 903, 5, 0, {{7, 0x401}}},
        {"903 off", 903, 0, 0, {{7, 0x400}}},
        {"904 on", 904, 1, 0, {{7, 0x600}}},
        {"904 off", 904, 0, 0, {{7, 0x400}}},
        // The monochrome heads keep their colour mode.
        {"30", 30, 1, 0, {{7, 0x440}}},
        {"34", 34, 3, 0, {{7, 0x4C0}}},
    });
    // Bits 6 and 7 have changed by now, yet on a monochrome head neither the pixel format nor the
    // mode follows them.
    EXPECT_THAT(PixelFormatWrites(), IsEmpty());
    EXPECT_EQ(device_->Format().BayerRGBMode(), zyn::camerahead::kMonochrome);
    RunGetCases({
        {"bit 0", 903, {{7, 0x201}}, 1},
        {"bit 9", 904, {{7, 0x201}}, 1},
        {"bit 6", 30, {{7, 0x80}}, 0},
        {"bit 7", 34, {{7, 0x80}}, 1},
    });
}

// Colour heads: the Bayer mode follows bits 7 and 6 of register 7.
struct ReadOutCase {
    uint32_t id;
    uint32_t value;
    // The whole register expected after the set, with bit 10 kept from the preset.
    uint32_t register7;
    int bayerMode;
    const char* pixelFormat;
};

class MapB5ColourTest : public MapBTest, public testing::WithParamInterface<int> {};

TEST_P(MapB5ColourTest, ReadOutOrderSelectsTheBayerMode) {
    const int model = GetParam();
    LoadModel(model);
    Preset({{7, 0x400}});
    // Each case flips one bit of what the previous one left, so the four visit every combination
    // of bits 7 and 6 and end where they began. Bits 7 and 6 as 10 give GB, 11 RG, 01 GR and 00
    // BG. Running the cases in another order would change the expected values.
    const ReadOutCase cases[] = {
        {34, 1, 0x480, zyn::camerahead::kBayerGB, "BayerGB8"},
        {30, 1, 0x4C0, zyn::camerahead::kBayerRG, "BayerRG8"},
        {34, 0, 0x440, zyn::camerahead::kBayerGR, "BayerGR8"},
        {30, 0, 0x400, zyn::camerahead::kBayerBG, "BayerBG8"},
    };
    for (const ReadOutCase& c : cases) {
        SCOPED_TRACE(c.pixelFormat);
        // Forgets the pauses of the earlier passes, so the check at the end of the loop sees only
        // those of this set.
        clock_.Clear();
        const auto [result, writes] = SetAndRecord(c.id, c.value);
        EXPECT_EQ(result, 0);
        // Models 512 and 513 also set the head's output depth (8 bits).
        const Writes expected =
            model == 513 ? Writes{{7, c.register7}, {0xFF01, 0}} : Writes{{7, c.register7}};
        EXPECT_EQ(writes, expected);
        EXPECT_EQ(device_->Format().BayerRGBMode(), c.bayerMode);
        // One set writes the pixel format once, with the name that matches the new mode.
        EXPECT_EQ(PixelFormatWrites(), std::vector<std::string>{c.pixelFormat});
        // Of the two models tested, only 513 pauses for 200 during the change.
        if (model == 513)
            EXPECT_THAT(PausesOfThisThread(), testing::Contains(200u));
        else
            EXPECT_THAT(PausesOfThisThread(), testing::Not(testing::Contains(200u)));
    }
}

INSTANTIATE_TEST_SUITE_P(Models, MapB5ColourTest, testing::Values(502, 513));

TEST_F(MapBTest, MapB5FailedReadsWriteNothing) {
    LoadModel(502);
    // Taken before the fault is switched on, as the mode that the failed set of 30 must leave in
    // place.
    const int mode = device_->Format().BayerRGBMode();
    camera_->SetHeadFault(HeadFault::WrongTrailer);
    // All of these sets need a read first, so its failure, 200, becomes their result and the write
    // is not attempted. For the window this means that a size or start is never written without
    // its limit check.
    RunSetCases({
        {"read-modify-write", 903, 1, 200, {}},
        {"read-modify-write", 12, 1, 200, {}},
        {"read-out bit", 30, 1, 200, {}},
        {"width reads the column start", 70, 100, 200, {}},
        {"height reads the row start", 71, 100, 200, {}},
        {"column start reads the column end", 72, 10, 200, {}},
        {"row start reads the row end", 73, 10, 200, {}},
    });
    EXPECT_THAT(PixelFormatWrites(), IsEmpty());
    EXPECT_EQ(device_->Format().BayerRGBMode(), mode);
    for (uint32_t id : {11u, 12u, 13u, 30u, 70u, 72u, 903u})
        EXPECT_EQ(Get(id), std::make_pair(0, kLeft)) << id;
    // Cleared before the link is dropped, so that the results below come from the missing link
    // alone.
    camera_->SetHeadFault(HeadFault::None);

    camera_->DropLink();
    EXPECT_EQ(Set(13, 5), kNotConnected);
    // Parameter 11 takes the upper bits from the shadow and needs no read, so it is the write that
    // fails here.
    EXPECT_EQ(Set(11, 5), kNotConnected);
    EXPECT_EQ(Set(6, 1), kNotConnected);
    camera_->RestoreLink();
}

}  // namespace
}  // namespace zyn::test
