// The family A register maps, one table per map. Addresses are head
// registers; "set" is what a SetParameter writes, "get" what a GetParameter
// gives from what was read (null: nothing). Which model uses which map is a
// column of the model table (CameraModels.h).
#include <cstddef>
#include <iterator>
#include <span>

#include "RegisterMapA.h"

namespace zyn::registermaps::familya {

namespace {

// Tap select 3 (two-tap) or 15 (A3) names no tap and goes to the head as 0;
// A3 pauses after the write; A5 writes the select unchanged.
constexpr SharedLayoutDetails kLayoutA2{
    .modeMask = 3, .fullTapSelectAsZero = true, .tapSelectPauseMs = 0};
// Four taps, so the mask has four bits. Select 15 equals it and goes to the head as 0, while 3,
// the full select of A2, is below the mask here and keeps its value. The 50 ms follow the write of
// the tap select, so each set of parameter 40 on this map takes at least that long.
constexpr SharedLayoutDetails kLayoutA3{
    .modeMask = 15, .fullTapSelectAsZero = true, .tapSelectPauseMs = 50};
// The same three values as A2. The two maps differ in the rows that accept them: 21, 38, 802 and
// 803 list A2 but not A4. A change meant for one of the two maps therefore belongs either here or
// in a row's In list, and has to leave the other map as it is.
constexpr SharedLayoutDetails kLayoutA4{
    .modeMask = 3, .fullTapSelectAsZero = true, .tapSelectPauseMs = 0};
// Mask 15 as on A3, but here a select of 15 reaches the head as 15 and no pause follows it.
constexpr SharedLayoutDetails kLayoutA5{
    .modeMask = 15, .fullTapSelectAsZero = false, .tapSelectPauseMs = 0};

using S = RegisterMapState;

// 608 and 609 keep their bits in one register: 0xFF02 (bits 2 and 0), and
// on map A1 608 and 611 in 0xFF30 (bits 1 and 0).
constexpr SharedRegister kRegisterFF02{.parts = {{&S::m_iShadow608, 2}, {&S::m_iShadow609, 0}}};
// Each part is a driver-side value and the bit it takes in the register: 608 = 1 with 611 = 0
// makes 2, and both at 1 make 3. The positions have to agree with ReadBit<1> and ReadBit<0> in the
// rows 608 and 611 of map A1, or a get would give the other parameter's bit. m_iShadow608 also
// stands in kRegisterFF02, at bit 2; map A1 has no row with that register, so the two layouts do
// not meet.
constexpr SharedRegister kRegisterFF30{.parts = {{&S::m_iShadow608, 1}, {&S::m_iShadow611, 0}}};

// For 310 and 311 on the shared table. The order counts: 0x10005 is first cut to 5 and then passes
// the limit, whereas with the limit first it would count as more than 96. As 96 fits in seven
// bits, the ReadMask<0x7F> of the same rows loses nothing of a value set here. Maps A1 and A6 mask
// these parameters instead, so 200 becomes 72 there.
constexpr auto kTapLimit = Then<Low16, AtMost<96>>;
// Turns the host's value into 1,000,000 divided by it: 50 becomes 20000. Small values give large
// quotients, and 15 already gives more than 65535. Row 901 has a single register and so adds
// Low16, while row 902 spreads the whole quotient over two registers.
constexpr auto kMicro = Reciprocal<1000000>;
// The way back for 901 and 902: dividing the same numerator by the register undoes the set, so
// 20000 gives 50 again. Both directions work in whole numbers, so a get may differ slightly from
// what was set: 3000 is stored as 333 and comes back as 3003.
constexpr auto kReadMicro = ReadReciprocal<1000000>;

// clang-format off

// Maps A2 (223, 226), A3 (229), A4 (216-219) and A5 (211, 212, 224, 225).
constexpr MapRow kSharedLayout[] = {
    // Per-tap registers:    tap 1   tap 2   tap 4   tap 8 (taps 4 and 8: A3, A5)
    R(22,  Taps(0xFF12, 0xFF18, 0xFF1E, 0xFF24), Low16,     AsRead),
    R(23,  Taps(0xFF10, 0xFF16, 0xFF1C, 0xFF22), Low16,     AsRead),
    R(24,  Taps(0xFF26, 0xFF2A, 0xFF2E, 0xFF32), Low16,     AsRead),
    R(25,  Taps(0xFF28, 0xFF2C, 0xFF30, 0xFF34), Low16,     AsRead),
    R(28,  Taps(0xFF0E, 0xFF14, 0xFF1A, 0xFF20), Low16,     AsRead),
    R(308, Taps(0xFF0C, 0xFF40, 0xFF42, 0xFF44), TapWidth,  AsRead).NoTap(0xFFFF),
    R(309, Taps(0xFF0D, 0xFF41, 0xFF43, 0xFF45), TapHeight, AsRead).NoTap(0xFFFF),
    R(310, Taps(0xFF38, 0xFF3A, 0xFF3C, 0xFF3E), kTapLimit, ReadMask<0x7F>),
    R(311, Taps(0xFF39, 0xFF3B, 0xFF3D, 0xFF3F), kTapLimit, ReadMask<0x7F>),

    // Single registers.
    R(21,  Reg(0xFF51),              Value,           AsRead).In(kA2 | kA3),
    R(26,  Reg(0xFF36),              ModeMask,        nullptr),
    R(29,  Reg(0xFF03),              Low16,           AsRead),
    R(38,  Reg(0xFF4A),              AtMost<2>,       AsRead).In(kA2).SetBy(WriteThenLogFF4A),
    R(38,  Reg(0xFF4A),              AtMost<8>,       AsRead).In(kA3),
    R(39, Reg(0xFF0B),             SetTapMode,      GetTapMode),
    R(40, Reg(0xFF0A),             SetTapSelect,    GetTapSelect),
    R(50, ModeRegisters(0xFF06, 0xFF07), SetModePair50),
    R(51, ModeRegisters(0xFF06, 0xFF07), SetModePair51),
    R(74, Reg(0xFF05),             SetTrigger74),
    R(324, Reg(0xFF46),              NonZero,         nullptr),
    R(325, Reg(0xFF47),              NonZero,         ReadBit<0>),
    R(326, Split(0xFF48, 0xFF49),    ModelReciprocal, ReadModelReciprocal),
    R(330, Reg(0xFF4C),              AtMost<2>,       AsRead),
    R(606, Reg(0xFF4B),              UpTo<2>,         ReadMask<3>).In(kA5),
    R(607, Reg(0xFF37),              nullptr,         AsRead),
    R(608, Shared(0xFF02, kRegisterFF02), AtMost<1>,     ReadBit<2>).KeepsRead(&S::m_iShadow608),
    R(609, Shared(0xFF02, kRegisterFF02), AtMost<1>,     ReadBit<0>).KeepsRead(&S::m_iShadow609),
    R(611, Reg(0xFF01),              NonZero,         AsRead),
    R(800, Reg(0xFF4D),              Value,           AsRead).In(kA2 | kA3 | kA4),
    R(801, Reg(0xFF4E),              Value,           AsRead),
    R(802, Reg(0xFF4F),              Value,           AsRead).In(kA2 | kA3),
    R(803, Reg(0xFF50),              Value,           AsRead).In(kA2 | kA3),
    R(901, Reg(0xFF52),              (Then<kMicro, Low16>), kReadMicro).In(kA3),
    R(902, Split(0xFF53, 0xFF54),    kMicro,          kReadMicro).In(kA3),
};

// Map A1 (221, 222): no taps, most quantities split over two registers.
constexpr MapRow kMapA1Rows[] = {
    R(21,  Reg(0xFF22),              Value,           AsRead),
    R(22,  Split(0xFF27, 0xFF28),    Value,           AsRead),
    R(23,  Split(0xFF25, 0xFF26),    Value,           AsRead),
    R(24,  Split(0xFF31, 0xFF32),    Value,           AsRead),
    R(25,  Split(0xFF33, 0xFF34),    Value,           AsRead),
    R(26,  Reg(0xFF21),              Mask<1>,         nullptr),
    R(28,  Split(0xFF23, 0xFF24),    Value,           AsRead),
    R(29,  Split(0xFF40, 0xFF41),    Value,           AsRead),
    R(38,  Reg(0xFF52),              AtMost<2>,       AsRead),
    R(50, ModeRegisters(0xFF01, 0xFF02), SetModePair50),
    R(51, ModeRegisters(0xFF01, 0xFF02), SetModePair51),
    R(53,  Reg(0xFF00),              UpTo<3>,         ReadMode53),
    R(308, NoRegister(),             nullptr,         Constant<752>),
    R(309, NoRegister(),             nullptr,         Constant<480>),
    R(310, Reg(0xFF50),              Mask<0x7F>,      ReadMask<0x7F>),
    R(311, Reg(0xFF51),              Mask<0x7F>,      ReadMask<0x7F>),
    R(330, Reg(0xFF53),              Value,           AsRead),
    R(608, Shared(0xFF30, kRegisterFF30), NonZero,       ReadBit<1>).KeepsRead(&S::m_iShadow608),
    R(611, Shared(0xFF30, kRegisterFF30), NonZero,       ReadBit<0>).KeepsRead(&S::m_iShadow611),
    // Bit 1 from the value, bit 0 as the head holds it, the other bits 0.
    R(609,  Field(0xFF20, 1, 0x1),    NonZero,         ReadBit<1>),
};

// Map A6 (227, 228).
constexpr MapRow kMapA6Rows[] = {
    R(22,  Split(0xFF14, 0xFF18),    Value,           AsRead),
    R(23,  Split(0xFF13, 0xFF17),    Value,           AsRead),
    R(24,  Split(0xFF21, 0xFF24),    Value,           AsRead),
    R(25,  Split(0xFF22, 0xFF25),    Value,           AsRead),
    R(26,  Reg(0xFF11),              Mask<1>,         AsRead),
    R(28,  Split(0xFF12, 0xFF16),    Value,           AsRead),
    R(29,  Split(0xFF30, 0xFF31),    Value,           AsRead),
    R(38,  Reg(0xFF62),              Reversed<4>,     ReadReversed<4>),
    R(50, ModeRegisters(0xFF01, 0xFF02), SetModePair50),
    R(51, ModeRegisters(0xFF01, 0xFF02), SetModePair51),
    R(53,  Reg(0xFF00),              UpTo<3>,         ReadMode53),
    R(74, Reg(0xFF41),             SetTrigger74),
    R(308, NoRegister(),             nullptr,         Constant<752>),
    R(309, NoRegister(),             nullptr,         Constant<480>),
    R(310, Reg(0xFF6A),              Mask<0x7F>,      ReadMask<0x7F>),
    R(311, Reg(0xFF6B),              Mask<0x7F>,      ReadMask<0x7F>),
    R(330, Reg(0xFF63),              Value,           AsRead),
    R(400, Reg(0xFF70),              AtMost<1>,       AsRead),
    R(401, Reg(0xFF71),              (Clamp<1, 200>), AsRead),
    R(402, Reg(0xFF72),              (Clamp<1, 200>), AsRead),
    R(403, Reg(0xFF73),              (Clamp<100, 10000>), AsRead),
    R(411, Reg(0xFF80),              AtMost<1>,       AsRead),
    R(412, Reg(0xFF81),              AtMost<1>,       AsRead),
    R(413, Reg(0xFF82),              AtMost<1>,       AsRead),
    R(414, Reg(0xFFCB),              AtMost<1>,       AsRead),
    R(420, Reg(0xFFC0),              AtMost<1>,       AsRead),
    R(421, Reg(0xFFC1),              (Clamp<1, 1628>), AsRead),
    R(422, Reg(0xFFC2),              (Clamp<1, 1628>), AsRead),
    R(423, Reg(0xFFC3),              (Clamp<1, 1236>), AsRead),
    R(424, Reg(0xFFC4),              (Clamp<1, 1236>), AsRead),
    R(430, Reg(0xFFC5),              Value,           AsRead),
    R(431, Reg(0xFFC6),              Value,           AsRead),
    R(432, Reg(0xFFC7),              (Clamp<1, 1236>), AsRead),
    R(433, Reg(0xFFC8),              (Clamp<1, 1236>), AsRead),
    R(434, Reg(0xFFC9),              (Clamp<91, 1023>), AsRead),
    R(435, Reg(0xFFCA),              (Clamp<91, 1023>), AsRead),
    R(608, Shared(0xFF02, kRegisterFF02), UpTo<1>,       ReadBit<2>).KeepsRead(&S::m_iShadow608),
    R(609, Shared(0xFF02, kRegisterFF02), UpTo<1>,       ReadBit<0>).KeepsRead(&S::m_iShadow609),
    R(611, Reg(0xFF23),              NonZero,         AsRead),
};

// Map A7 (501, 502, 512, 513): the tap-based heads.
constexpr MapRow kMapA7Rows[] = {
    R(21,  Reg(0xFF08),              Value,           ReadZeroAsOne),
    R(22,  Reg(0xFF0B),              Low16,           AsRead),
    R(23,  Reg(0xFF0A),              Low16,           AsRead),
    R(24,  Reg(0xFF0E),              Low16,           AsRead),
    R(25,  Reg(0xFF0C),              Low16,           AsRead),
    R(26,  Reg(0xFF07),              Mask<1>,         nullptr),
    R(28,  Reg(0xFF09),              Low16,           AsRead),
    R(29,  Reg(0xFF03),              Low16,           AsRead),
    R(38,  Reg(0xFF01),              nullptr,         ReadFourAsThree).SetBy(SetOutputDepth),
    R(39, NoRegister(),            KeepTapMode,     GiveTapMode),
    R(40, NoRegister(),            KeepTapSelect,   GiveTapSelect),
    R(50, ModeRegisters(0xFF05, 0xFF06), SetModePair50ThenTapSetupStopped),
    R(51, ModeRegisters(0xFF05, 0xFF06), SetModePair51),
    R(53,  Reg(0xFF00),              UpTo<3>,         ReadMode53),
    R(74, Reg(0xFF04),             SetTrigger74ThenTapSetupStopped),
    R(608, Reg(0xFF0D),              AtMost<1>,       AsRead),
    R(609, Reg(0xFF02),              UpTo<3>,         AsRead),
};

// Map A8 (601).
constexpr MapRow kMapA8Rows[] = {
    R(21,  Reg(0xFF09),              Value,           AsRead),
    R(22,  Reg(0xFF10),              Low16,           AsRead),
    R(23,  Reg(0xFF0F),              Low16,           AsRead),
    R(24,  Reg(0xFF0D),              Low16,           AsRead),
    R(25,  Reg(0xFF0B),              Low16,           AsRead),
    R(26,  Reg(0xFF08),              Mask<1>,         nullptr),
    R(28,  Reg(0xFF0E),              Low16,           AsRead),
    R(29,  Reg(0xFF03),              Low16,           AsRead),
    R(38,  Reg(0xFF01),              UpTo<4>,         AsRead),
    R(50, ModeRegisters(0xFF05, 0xFF06), SetModePair50In301ABracket),
    R(51, ModeRegisters(0xFF05, 0xFF06), SetModePair51),
    R(53,  Reg(0xFF00),              UpTo<3>,         ReadMode53),
    R(74, Reg(0xFF04),             SetTrigger74ThenTapSetup),
    R(608, Reg(0xFF0C),              AtMost<1>,       AsRead),
    R(609, Reg(0xFF02),              UpTo<3>,         AsRead),
};

// clang-format on

static_assert(EachIdOncePerMap(kSharedLayout));
// The check is per map, which is why the shared table may hold two rows for 38, one for A2 and one
// for A3. The tables from here on serve one map each and their rows carry no In list, so an id
// entered twice in one of them stops the build.
static_assert(EachIdOncePerMap(kMapA1Rows));
static_assert(EachIdOncePerMap(kMapA6Rows));
static_assert(EachIdOncePerMap(kMapA7Rows));
static_assert(EachIdOncePerMap(kMapA8Rows));

// Name, map bit and rows; the tap count and layout details are left at their defaults. That suits
// this table, which has no Taps rows and uses neither ModeMask nor the routines for 39 and 40 that
// go with the shared layout. A row taken over from kSharedLayout would need those two values as
// well.
constexpr RegisterMap kMapA1{"A1", kA1, kMapA1Rows};
// The bit kA2 picks this map's rows out of the shared table, for example the 38 with AtMost<2>
// rather than the one for A3. The 2 is the number of taps: parameter 22 has 0xFF12 for tap 1 and
// 0xFF18 for tap 2, and the columns for taps 4 and 8 do not apply.
constexpr RegisterMap kMapA2{"A2", kA2, kSharedLayout, 2, &kLayoutA2};
// Four taps, so all four columns of the Taps rows apply. The tap count and the mask in the layout
// belong together, one mask bit per tap: 4 goes with 15, as 2 goes with 3 on A2 and A4. This is
// the one map that accepts 901 and 902.
constexpr RegisterMap kMapA3{"A3", kA3, kSharedLayout, 4, &kLayoutA3};
// Of the rows limited by an In list, this map has only 800.
constexpr RegisterMap kMapA4{"A4", kA4, kSharedLayout, 2, &kLayoutA4};
// Of the rows limited by an In list, this map has only 606, and no other map accepts that one.
constexpr RegisterMap kMapA5{"A5", kA5, kSharedLayout, 4, &kLayoutA5};
// No tap count or layout here either: each parameter has one register or a Split pair, whatever
// tap is selected.
constexpr RegisterMap kMapA6{"A6", kA6, kMapA6Rows};
// No tap count although the heads are tap-based: the rows name single registers, and 39 and 40
// have no register at all because the driver alone keeps them. A get of either therefore tells
// what the driver holds, not what the head reports.
constexpr RegisterMap kMapA7{"A7", kA7, kMapA7Rows};
// The table has no rows for 39 and 40, so a set or get of them on this map does nothing and gives
// 0.
constexpr RegisterMap kMapA8{"A8", kA8, kMapA8Rows};

}  // namespace

// The result points to a constant of this file that lives as long as the program, so callers may
// keep it and must not free it. Null is a normal answer for a model without a family A map and has
// to be checked before use.
const RegisterMap* MapOf(camerahead::MapA map) {
    // By the map's code; the first, none.
    static constexpr const RegisterMap* kMaps[] = {nullptr, &kMapA1, &kMapA2, &kMapA3, &kMapA4,
                                                   &kMapA5, &kMapA6, &kMapA7, &kMapA8};
    // The code itself is the position in kMaps, so the order of that list must follow the
    // enumerators of MapA. A negative code would turn into a very large index here and fail the
    // range check below.
    const auto index = static_cast<size_t>(map);
    // Nine entries, so 8 gives A8 and 9 gives null. A new map code needs its entry at the matching
    // position; without it the model is treated as having no map, and its sets and gets quietly
    // give 0.
    return index < std::size(kMaps) ? kMaps[index] : nullptr;
}

}  // namespace zyn::registermaps::familya
