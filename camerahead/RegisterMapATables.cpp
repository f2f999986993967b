// The family A register maps, one table per map, and the model codes that
// use them. Addresses are head registers; "set" is what a SetParameter writes,
// "get" what a GetParameter gives from what was read (null: nothing).
#include <cstddef>
#include <span>

#include "RegisterMapA.h"

namespace zyn::registermaps::familya {

namespace {

// Tap select 3 (two-tap) or 15 (A3) names no tap and goes to the head as 0;
// A3 pauses after the write; A5 writes the select unchanged.
constexpr SharedLayoutDetails kLayoutA2{
    .tapCount = 2, .modeMask = 3, .fullTapSelectAsZero = true, .tapSelectPauseMs = 0};
constexpr SharedLayoutDetails kLayoutA3{
    .tapCount = 4, .modeMask = 15, .fullTapSelectAsZero = true, .tapSelectPauseMs = 50};
constexpr SharedLayoutDetails kLayoutA4{
    .tapCount = 2, .modeMask = 3, .fullTapSelectAsZero = true, .tapSelectPauseMs = 0};
constexpr SharedLayoutDetails kLayoutA5{
    .tapCount = 4, .modeMask = 15, .fullTapSelectAsZero = false, .tapSelectPauseMs = 0};

constexpr auto kTapLimit = Then<Low16, AtMost<96>>;
constexpr auto kMicro = Reciprocal<1000000>;
constexpr auto kReadMicro = ReadReciprocal<1000000>;

// clang-format off

// Maps A2 (223, 226), A3 (229), A4 (216-219) and A5 (211, 212, 224, 225).
constexpr MapRow kSharedLayout[] = {
    // Per-tap registers:    tap 1   tap 2   tap 4   tap 8 (taps 4 and 8: A3, A5)
    Row(22,  Taps(0xFF12, 0xFF18, 0xFF1E, 0xFF24), Low16,     AsRead),
    Row(23,  Taps(0xFF10, 0xFF16, 0xFF1C, 0xFF22), Low16,     AsRead),
    Row(24,  Taps(0xFF26, 0xFF2A, 0xFF2E, 0xFF32), Low16,     AsRead),
    Row(25,  Taps(0xFF28, 0xFF2C, 0xFF30, 0xFF34), Low16,     AsRead),
    Row(28,  Taps(0xFF0E, 0xFF14, 0xFF1A, 0xFF20), Low16,     AsRead),
    Row(308, Taps(0xFF0C, 0xFF40, 0xFF42, 0xFF44), TapWidth,  AsRead).NoTap(0xFFFF),
    Row(309, Taps(0xFF0D, 0xFF41, 0xFF43, 0xFF45), TapHeight, AsRead).NoTap(0xFFFF),
    Row(310, Taps(0xFF38, 0xFF3A, 0xFF3C, 0xFF3E), kTapLimit, ReadMask<0x7F>),
    Row(311, Taps(0xFF39, 0xFF3B, 0xFF3D, 0xFF3F), kTapLimit, ReadMask<0x7F>),

    // Single registers.
    Row(21,  Reg(0xFF51),              Value,           AsRead).In(kA2 | kA3),
    Row(26,  Reg(0xFF36),              ModeMask,        nullptr),
    Row(29,  Reg(0xFF03),              Low16,           AsRead),
    Row(38,  Reg(0xFF4A),              AtMost<2>,       AsRead).In(kA2).SetBy(WriteThenLogFF4A),
    Row(38,  Reg(0xFF4A),              AtMost<8>,       AsRead).In(kA3),
    Logic(39, Reg(0xFF0B),             SetTapMode,      GetTapMode),
    Logic(40, Reg(0xFF0A),             SetTapSelect,    GetTapSelect),
    Logic(50, ModeRegisters(0xFF06, 0xFF07), SetModePair50),
    Logic(51, ModeRegisters(0xFF06, 0xFF07), SetModePair51),
    Logic(74, Reg(0xFF05),             SetTrigger74),
    Row(324, Reg(0xFF46),              NonZero,         nullptr),
    Row(325, Reg(0xFF47),              NonZero,         ReadBit<0>),
    Row(326, Split(0xFF48, 0xFF49),    ModelReciprocal, ReadModelReciprocal),
    Row(330, Reg(0xFF4C),              AtMost<2>,       AsRead),
    Row(606, Reg(0xFF4B),              UpTo<2>,         ReadMask<3>).In(kA5),
    Row(607, Reg(0xFF37),              nullptr,         AsRead),
    Row(608, Bits(0xFF02, 2, &CZYNGEV::m_iShadow608, 0, &CZYNGEV::m_iShadow609), AtMost<1>, AsRead),
    Row(609, Bits(0xFF02, 0, &CZYNGEV::m_iShadow609, 2, &CZYNGEV::m_iShadow608), AtMost<1>, AsRead),
    Row(611, Reg(0xFF01),              NonZero,         AsRead),
    Row(800, Reg(0xFF4D),              Value,           AsRead).In(kA2 | kA3 | kA4),
    Row(801, Reg(0xFF4E),              Value,           AsRead),
    Row(802, Reg(0xFF4F),              Value,           AsRead).In(kA2 | kA3),
    Row(803, Reg(0xFF50),              Value,           AsRead).In(kA2 | kA3),
    Row(901, Reg(0xFF52),              (Then<kMicro, Low16>), kReadMicro).In(kA3),
    Row(902, Split(0xFF53, 0xFF54),    kMicro,          kReadMicro).In(kA3),
};

// Map A1 (221, 222): no taps, most quantities split over two registers.
constexpr MapRow kMapA1Rows[] = {
    Row(21,  Reg(0xFF22),              Value,           AsRead),
    Row(22,  Split(0xFF27, 0xFF28),    Value,           AsRead),
    Row(23,  Split(0xFF25, 0xFF26),    Value,           AsRead),
    Row(24,  Split(0xFF31, 0xFF32),    Value,           AsRead),
    Row(25,  Split(0xFF33, 0xFF34),    Value,           AsRead),
    Row(26,  Reg(0xFF21),              Mask<1>,         nullptr),
    Row(28,  Split(0xFF23, 0xFF24),    Value,           AsRead),
    Row(29,  Split(0xFF40, 0xFF41),    Value,           AsRead),
    Row(38,  Reg(0xFF52),              AtMost<2>,       AsRead),
    Logic(50, ModeRegisters(0xFF01, 0xFF02), SetModePair50),
    Logic(51, ModeRegisters(0xFF01, 0xFF02), SetModePair51),
    Row(53,  Reg(0xFF00),              UpTo<3>,         ReadMode53),
    Row(308, NoRegister(),             nullptr,         Constant<752>),
    Row(309, NoRegister(),             nullptr,         Constant<480>),
    Row(310, Reg(0xFF50),              Mask<0x7F>,      ReadMask<0x7F>),
    Row(311, Reg(0xFF51),              Mask<0x7F>,      ReadMask<0x7F>),
    Row(330, Reg(0xFF53),              Value,           AsRead),
    Row(608, Bits(0xFF30, 1, &CZYNGEV::m_iShadow608, 0, &CZYNGEV::m_iShadow611), NonZero, AsRead),
    Row(611, Bits(0xFF30, 0, &CZYNGEV::m_iShadow611, 1, &CZYNGEV::m_iShadow608), NonZero, AsRead),
    // Bit 1 from the value, bit 0 as the head holds it, the other bits 0.
    Row(609, KeepBits(0xFF20, 1, 0x1), NonZero,         AsRead),
};

// Map A6 (227, 228).
constexpr MapRow kMapA6Rows[] = {
    Row(22,  Split(0xFF14, 0xFF18),    Value,           AsRead),
    Row(23,  Split(0xFF13, 0xFF17),    Value,           AsRead),
    Row(24,  Split(0xFF21, 0xFF24),    Value,           AsRead),
    Row(25,  Split(0xFF22, 0xFF25),    Value,           AsRead),
    Row(26,  Reg(0xFF11),              Mask<1>,         AsRead),
    Row(28,  Split(0xFF12, 0xFF16),    Value,           AsRead),
    Row(29,  Split(0xFF30, 0xFF31),    Value,           AsRead),
    Row(38,  Reg(0xFF62),              Reversed<4>,     ReadReversed<4>),
    Logic(50, ModeRegisters(0xFF01, 0xFF02), SetModePair50),
    Logic(51, ModeRegisters(0xFF01, 0xFF02), SetModePair51),
    Row(53,  Reg(0xFF00),              UpTo<3>,         ReadMode53),
    Logic(74, Reg(0xFF41),             SetTrigger74),
    Row(308, NoRegister(),             nullptr,         Constant<752>),
    Row(309, NoRegister(),             nullptr,         Constant<480>),
    Row(310, Reg(0xFF6A),              Mask<0x7F>,      ReadMask<0x7F>),
    Row(311, Reg(0xFF6B),              Mask<0x7F>,      ReadMask<0x7F>),
    Row(330, Reg(0xFF63),              Value,           AsRead),
    Row(400, Reg(0xFF70),              AtMost<1>,       AsRead),
    Row(401, Reg(0xFF71),              (Clamp<1, 200>), AsRead),
    Row(402, Reg(0xFF72),              (Clamp<1, 200>), AsRead),
    Row(403, Reg(0xFF73),              (Clamp<100, 10000>), AsRead),
    Row(411, Reg(0xFF80),              AtMost<1>,       AsRead),
    Row(412, Reg(0xFF81),              AtMost<1>,       AsRead),
    Row(413, Reg(0xFF82),              AtMost<1>,       AsRead),
    Row(414, Reg(0xFFCB),              AtMost<1>,       AsRead),
    Row(420, Reg(0xFFC0),              AtMost<1>,       AsRead),
    Row(421, Reg(0xFFC1),              (Clamp<1, 1628>), AsRead),
    Row(422, Reg(0xFFC2),              (Clamp<1, 1628>), AsRead),
    Row(423, Reg(0xFFC3),              (Clamp<1, 1236>), AsRead),
    Row(424, Reg(0xFFC4),              (Clamp<1, 1236>), AsRead),
    Row(430, Reg(0xFFC5),              Value,           AsRead),
    Row(431, Reg(0xFFC6),              Value,           AsRead),
    Row(432, Reg(0xFFC7),              (Clamp<1, 1236>), AsRead),
    Row(433, Reg(0xFFC8),              (Clamp<1, 1236>), AsRead),
    Row(434, Reg(0xFFC9),              (Clamp<91, 1023>), AsRead),
    Row(435, Reg(0xFFCA),              (Clamp<91, 1023>), AsRead),
    Row(608, Bits(0xFF02, 2, &CZYNGEV::m_iShadow608, 0, &CZYNGEV::m_iShadow609), UpTo<1>, AsRead),
    Row(609, Bits(0xFF02, 0, &CZYNGEV::m_iShadow609, 2, &CZYNGEV::m_iShadow608), UpTo<1>, AsRead),
    Row(611, Reg(0xFF23),              NonZero,         AsRead),
};

// Map A7 (501, 502, 512, 513): the tap-based heads.
constexpr MapRow kMapA7Rows[] = {
    Row(21,  Reg(0xFF08),              Value,           ReadZeroAsOne),
    Row(22,  Reg(0xFF0B),              Low16,           AsRead),
    Row(23,  Reg(0xFF0A),              Low16,           AsRead),
    Row(24,  Reg(0xFF0E),              Low16,           AsRead),
    Row(25,  Reg(0xFF0C),              Low16,           AsRead),
    Row(26,  Reg(0xFF07),              Mask<1>,         nullptr),
    Row(28,  Reg(0xFF09),              Low16,           AsRead),
    Row(29,  Reg(0xFF03),              Low16,           AsRead),
    Row(38,  Reg(0xFF01),              nullptr,         ReadFourAsThree).SetBy(SetOutputDepth),
    Logic(39, NoRegister(),            KeepTapMode,     GiveTapMode),
    Logic(40, NoRegister(),            KeepTapSelect,   GiveTapSelect),
    Logic(50, ModeRegisters(0xFF05, 0xFF06), SetModePair50ThenTapSetupStopped),
    Logic(51, ModeRegisters(0xFF05, 0xFF06), SetModePair51),
    Row(53,  Reg(0xFF00),              UpTo<3>,         ReadMode53),
    Logic(74, Reg(0xFF04),             SetTrigger74ThenTapSetupStopped),
    Row(608, Reg(0xFF0D),              AtMost<1>,       AsRead),
    Row(609, Reg(0xFF02),              UpTo<3>,         AsRead),
};

// Map A8 (601).
constexpr MapRow kMapA8Rows[] = {
    Row(21,  Reg(0xFF09),              Value,           AsRead),
    Row(22,  Reg(0xFF10),              Low16,           AsRead),
    Row(23,  Reg(0xFF0F),              Low16,           AsRead),
    Row(24,  Reg(0xFF0D),              Low16,           AsRead),
    Row(25,  Reg(0xFF0B),              Low16,           AsRead),
    Row(26,  Reg(0xFF08),              Mask<1>,         nullptr),
    Row(28,  Reg(0xFF0E),              Low16,           AsRead),
    Row(29,  Reg(0xFF03),              Low16,           AsRead),
    Row(38,  Reg(0xFF01),              UpTo<4>,         AsRead),
    Logic(50, ModeRegisters(0xFF05, 0xFF06), SetModePair50In301ABracket),
    Logic(51, ModeRegisters(0xFF05, 0xFF06), SetModePair51),
    Row(53,  Reg(0xFF00),              UpTo<3>,         ReadMode53),
    Logic(74, Reg(0xFF04),             SetTrigger74ThenTapSetup),
    Row(608, Reg(0xFF0C),              AtMost<1>,       AsRead),
    Row(609, Reg(0xFF02),              UpTo<3>,         AsRead),
};

// clang-format on

// No map lists an identifier twice.
constexpr bool EachIdOncePerMap(std::span<const MapRow> rows) {
    for (size_t i = 0; i < rows.size(); ++i)
        for (size_t j = i + 1; j < rows.size(); ++j)
            if (rows[i].id == rows[j].id && (rows[i].maps & rows[j].maps) != 0) return false;
    return true;
}
static_assert(EachIdOncePerMap(kSharedLayout));
static_assert(EachIdOncePerMap(kMapA1Rows));
static_assert(EachIdOncePerMap(kMapA6Rows));
static_assert(EachIdOncePerMap(kMapA7Rows));
static_assert(EachIdOncePerMap(kMapA8Rows));

constexpr FamilyAMap kMapA1{"A1", kA1, kMapA1Rows, nullptr};
constexpr FamilyAMap kMapA2{"A2", kA2, kSharedLayout, &kLayoutA2};
constexpr FamilyAMap kMapA3{"A3", kA3, kSharedLayout, &kLayoutA3};
constexpr FamilyAMap kMapA4{"A4", kA4, kSharedLayout, &kLayoutA4};
constexpr FamilyAMap kMapA5{"A5", kA5, kSharedLayout, &kLayoutA5};
constexpr FamilyAMap kMapA6{"A6", kA6, kMapA6Rows, nullptr};
constexpr FamilyAMap kMapA7{"A7", kA7, kMapA7Rows, nullptr};
constexpr FamilyAMap kMapA8{"A8", kA8, kMapA8Rows, nullptr};

// clang-format off
constexpr FamilyAModel kFamilyAModels[] = {
    // model  map      K of parameter 326
    {211, &kMapA5, 810'000'000},
    {212, &kMapA5, 810'000'000},
    {216, &kMapA4, 810'000'000},
    {217, &kMapA4, 810'000'000},
    {218, &kMapA4, 720'000'000},
    {219, &kMapA4, 720'000'000},
    {221, &kMapA1, 0},
    {222, &kMapA1, 0},
    {223, &kMapA2, 750'000'000},
    {224, &kMapA5, 720'000'000},
    {225, &kMapA5, 720'000'000},
    {226, &kMapA2, 750'000'000},
    {227, &kMapA6, 0},
    {228, &kMapA6, 0},
    {229, &kMapA3, 750'000'000},
    {501, &kMapA7, 0},
    {502, &kMapA7, 0},
    {512, &kMapA7, 0},
    {513, &kMapA7, 0},
    {601, &kMapA8, 0},
};
// clang-format on

}  // namespace

const FamilyAModel* FindFamilyAModel(int modelCode) {
    for (const FamilyAModel& model : kFamilyAModels)
        if (model.modelCode == modelCode) return &model;
    return nullptr;
}

}  // namespace zyn::registermaps::familya
