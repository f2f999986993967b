// The family B maps B1 to B6 as tables and the register banks of map B5.
// Which model uses which map is a column of the model table (CameraModels.h).
//
// Columns of a row: parameter, register(s), set (transform or routine), get.
// A set transform that gives no value refuses the value with 18; Refused
// refuses every value. kNoRead: the get leaves the value as it was.
#include <bit>
#include <cstddef>
#include <iterator>

#include "RegisterMapB.h"

namespace zyn::registermaps::familyb {

namespace {

using D = RegisterMapState;
using L = ImageLimits;
using enum ImageAxis;

// ---------------------------------------------------------------------------
// Map B1 (model codes 211, 212, 216, 217, 221, 222).
// ---------------------------------------------------------------------------
// Register 13: 0x300 + (4) + 4 × (5) + 16 × (30) + 32 × (34).
constexpr SharedRegister kB1Register13{
    .base = 0x300,
    .parts = {
        {&D::m_iShadow4, 0}, {&D::m_iShadow5, 2}, {&D::m_iShadow30, 4}, {&D::m_iShadow34, 5}}};
// Register 0xAF: (36) + 2 × (35).
constexpr SharedRegister kB1RegisterAF{.parts = {{&D::m_iShadow36, 0}, {&D::m_iShadow35, 1}}};

// clang-format off
constexpr MapRow kMapB1[] = {
    R(4,  Shared(13, kB1Register13),   UpTo<2>,                        ReadMask<3>).Keeps(&D::m_iShadow4),
    R(5,  Shared(13, kB1Register13),   UpTo<2>,                        ReadMask<0xC>).Keeps(&D::m_iShadow5),
    R(6,  Reg(7),                      Parity<0x388, 0x398>,           ReadBitClear<4>).FailedReadGives(kReadFailed),
    R(11, Reg(0x80),                   Then<UpTo<16>, OrBits<0xF0>>,   ReadMask<0xF>),
    R(12, Reg(0x35),                   UpTo<64>,                       AsRead),
    R(13, Reg(0x0B),                   Clamp<1, 480>,                  AsRead),
    R(19, Reg(0x48),                   UpTo<255>,                      AsRead),
    R(30, Shared(13, kB1Register13),   Mask<1>,                         ReadBit<4>).KeepsRead(&D::m_iShadow30),
    R(34, Shared(13, kB1Register13),   Mask<1>,                         ReadBit<5>).KeepsRead(&D::m_iShadow34),
    R(35, Shared(0xAF, kB1RegisterAF), Mask<1>,                         ReadBit<1>).Keeps(&D::m_iShadow35),
    R(36, Shared(0xAF, kB1RegisterAF), Mask<1>,                         ReadBit<0>).Keeps(&D::m_iShadow36),
    R(70, Reg(4),                      SetB1Width,                     AsRead),
    R(71, Reg(3),                      SizeWithin<1, &L::m_iMaxHeight>, AsRead),
    R(72, Reg(1),                      ImageStart<Columns, false, 1>,  ReadLess<1>),
    R(73, Reg(2),                      ImageStart<Rows, false, 4>,     ReadLess<4>),
};

// ---------------------------------------------------------------------------
// Map B2 (model codes 218, 224).
// ---------------------------------------------------------------------------
constexpr MapRow kMapB2[] = {
    R(4,  Reg(13),       Refused,                                                ReadMask<3>),
    R(5,  Reg(13),       Refused,                                                ReadMask<0xC>),
    R(6,  Reg(0x1E),     Parity<0x8000, 0x8300>,                                 ReadBitClear<8>).FailedReadGives(kReadFailed),
    R(11, Reg(0x80),     Then<UpTo<16>, OrBits<0xF0>>,                           ReadMask<0xF>),
    R(12, Reg(0x35),     UpTo<64>,                                               AsRead),
    R(13, Reg(9),        Low16,                                                  AsRead),
    R(19, Reg(0x48),     UpTo<255>,                                              AsRead),
    R(30, Bit(0x20, 15), Mask<1>,                                                 ReadBit<15>).KeepsRead(&D::m_iShadow30),
    R(70, Reg(4),        Then<SizeWithin<5, &L::m_iMaxWidth>, HalvedLastIndex>,  ReadPlus<1>),
    R(71, Reg(3),        Then<SizeWithin<3, &L::m_iMaxHeight>, LastIndex>,       ReadPlus<1>),
    R(72, Reg(2),        ImageStart<Columns, true, 20>,                          ReadLess<20>),
    R(73, Reg(1),        ImageStart<Rows, false, 12>,                            ReadLess<12>),
};

// ---------------------------------------------------------------------------
// Map B3 (model codes 219, 225).
// ---------------------------------------------------------------------------
constexpr MapRow kMapB3[] = {
    R(4,  Reg(13),       Refused,                                                ReadMask<3>),
    R(5,  Reg(13),       Refused,                                                ReadMask<0xC>),
    R(6,  Reg(0x1E),     Parity<0x8040, 0x8340>,                                 ReadBitClear<8>).FailedReadGives(kReadFailed),
    R(11, Reg(0x35),     UpTo<16>,                                               Constant<0>).ReadsFrom(0x2B),
    R(12, Reg(0x35),     UpTo<64>,                                               AsRead),
    R(13, Reg(9),        Then<ZeroAsOne, Low16>,                                 AsRead),
    R(19, Reg(0x48),     UpTo<255>,                                              AsRead),
    R(30, NoRegister(),  Refused,                                                kNoRead),
    R(70, Reg(4),        Then<SizeWithin<3, &L::m_iMaxWidth>, HalvedLastIndex>,  ReadPlus<1>),
    R(71, Reg(3),        Then<SizeWithin<3, &L::m_iMaxHeight>, HalvedLastIndex>, ReadPlus<1>),
    R(72, Reg(2),        ImageStart<Columns, true, 32>,                          ReadLess<32>),
    R(73, Reg(1),        ImageStart<Rows, true, 20>,                             ReadLess<20>),
};

// ---------------------------------------------------------------------------
// Map B4 (model codes 227, 228): head registers of the 0xFF00 block.
// ---------------------------------------------------------------------------
constexpr MapRow kMapB4[] = {
    R(6,  Reg(0xFF40),                 Parity<0, 1>,                      ReadZero).FailedReadGives(kReadFailed),
    R(11, Reg(0xFF63),                 NoWrite,                           AsRead),
    R(12, Reg(0xFF63),                 InRange<91, 1023>,                 AsRead),
    R(13, Scaled(0xFF60, 0xFF61, 54),  Then<ZeroAsOne, AtMost<66744>>,    AsRead),
    R(70, NoRegister(),                Refused,                           Constant<1628>),
    R(71, NoRegister(),                Refused,                           Constant<1236>),
    R(72, NoRegister(),                Refused,                           Constant<0>),
    R(73, NoRegister(),                Refused,                           Constant<0>),
};

// ---------------------------------------------------------------------------
// Map B5 (model codes 501, 502, 512, 513): registers by tap select bank.
// ---------------------------------------------------------------------------
// G: (11) + 256 × (12).
constexpr SharedRegister kB5RegisterG{.parts = {{&D::m_iShadow11, 0}, {&D::m_iShadow12, 8}}};
// C0 and C1 are bank names, not addresses: BankRegister makes 0x14 and 0x15 of them for tap select
// 1, and 0x21 and 0x22 for 2. The end register holds the size plus 4, so a width of 640 is stored
// as 644 and ReadLess in row 70 takes the 4 off again.
constexpr TapWindowAxis kB5Columns{Bank::C0, Bank::C1, &TapWindow::columns, &D::m_iWindowWidth,
                                   &D::m_iWindowColumnStart};
// The same for height and first row. The banks named here must be those of rows 71 and 73, since a
// get reads the register given in the row while the set routines work along this axis.
constexpr TapWindowAxis kB5Rows{Bank::R0, Bank::R1, &TapWindow::rows, &D::m_iWindowHeight,
                                &D::m_iWindowRowStart};

// Rows with a Bank follow the tap select; those with a number (6, 30, 34, 903, 904) use registers
// 11 and 7 whatever the tap. Register G carries two parameters: a set of 11 builds it from both
// shadows, while a set of 12 takes the low six bits from the head. With 11 at 20 and 12 at 3,
// either way gives 0x314. Parameters 4 and 5 are accepted with result 0 but write nothing.
constexpr MapRow kMapB5[] = {
    R(4,   NoRegister(),                    NoWrite,            kNoRead),
    R(5,   NoRegister(),                    NoWrite,            kNoRead),
    R(6,   Reg(11),                         SetTapTiming,       ReadEquals<6>).FailedReadGives(kReadFailed),
    R(11,  Shared(Bank::G, kB5RegisterG),   UpTo<255>,          ReadMask<0x3F>).Keeps(&D::m_iShadow11),
    R(12,  Field(Bank::G, 8, 0x3F),         UpTo<7>,            ReadBits<8, 3>).Keeps(&D::m_iShadow12),
    R(13,  Reg(Bank::E),                    InRange<1, 65535>,  AsRead),
    R(30,  Bit(7, 6),                       SetReadOutOrderBit, ReadBit<6>),
    R(34,  Bit(7, 7),                       SetReadOutOrderBit, ReadBit<7>),
    R(70,  Reg(Bank::C1),                   SetTapWindowSize,   ReadLess<kTapWindowEndOffset>).Along(kB5Columns),
    R(71,  Reg(Bank::R1),                   SetTapWindowSize,   ReadLess<kTapWindowEndOffset>).Along(kB5Rows),
    R(72,  Reg(Bank::C0),                   SetTapWindowStart,  ReadTapStart<&TapWindow::columns>).Along(kB5Columns),
    R(73,  Reg(Bank::R0),                   SetTapWindowStart,  ReadTapStart<&TapWindow::rows>).Along(kB5Rows),
    R(903, Bit(7, 0),                       NonZero,            ReadBit<0>),
    R(904, Bit(7, 9),                       NonZero,            ReadBit<9>),
};

// Registers of the four banks.
struct TapBank {
    // One address for each Bank that BankRegister can resolve. The rows of kTapBanks are filled by
    // position, so a change in the order of these fields must be made in the columns there too.
    uint32_t g, e, r0, r1, c0, c1;
};
// Indexed by bank number less one, not by the tap select. The addresses cannot be computed with
// one step: bank 2 lies 13 above bank 1, but banks 3 and 4 lie only 9 above the bank before them.
constexpr TapBank kTapBanks[4] = {
    //  G     E     R0    R1    C0    C1
    {0x11, 0x0E, 0x12, 0x13, 0x14, 0x15},  // bank 1: tap select 1 (or any other)
    {0x1E, 0x1B, 0x1F, 0x20, 0x21, 0x22},  // bank 2: tap select 2
    {0x27, 0x24, 0x28, 0x29, 0x2A, 0x2B},  // bank 3: tap select 4
    {0x30, 0x2D, 0x31, 0x32, 0x33, 0x34},  // bank 4: tap select 8
};


// ---------------------------------------------------------------------------
// Map B6 (model code 601). Window changes are bracketed by 0x301A.
// ---------------------------------------------------------------------------
//                                        start   end     size   total  extra
constexpr SensorWindowAxis kB6Columns{0x3004, 0x3008, 0x34C, 0x342, 112, &L::m_iMaxWidth,
                                      &D::m_iWindowWidth, &D::m_iWindowColumnStart};
// With the first row at 8 and a height of 1080, the end register is 8 + 1080 − 1 = 1087 and the
// frame length 1080 + 143 = 1223. End and total both depend on the size, so a new height changes
// three registers, while a new start moves the end but not the total.
constexpr SensorWindowAxis kB6Rows{0x3002, 0x3006, 0x34E, 0x340, 143, &L::m_iMaxHeight,
                                   &D::m_iWindowHeight, &D::m_iWindowRowStart};

// Register 0x305E serves two parameters, and each Field mask keeps all bits but its own: 11 owns
// bits 12 to 14, 12 owns bits 7 to 11. Setting 11 to 5 puts in 0x5000, setting 12 to 2 puts in
// 0x180, and neither disturbs the other. The two masks must not overlap. Parameters 4, 5, 30 and
// 34 have no row, so a set of them gives 18.
constexpr MapRow kMapB6[] = {
    R(6,  Reg(0xFF07),                Parity<1, 0>,         ReadNonZero).FailedReadGives(kReadFailed),
    R(11, Field(0x305E, 12, ~0x7000u), Clamp<1, 7>,         ReadBits<12, 3>),
    R(12, Field(0x305E, 7, ~0x0F80u),  GainBitsOf,          DecodeGainBits),
    R(13, Reg(0x202),                 Low16,                AsRead),
    R(70, Reg(0x34C),                 SetSensorWindowSize,  AsRead).Along(kB6Columns),
    R(71, Reg(0x34E),                 SetSensorWindowSize,  AsRead).Along(kB6Rows),
    R(72, Reg(0x3004),                SetSensorWindowStart, AsRead).Along(kB6Columns),
    R(73, Reg(0x3002),                SetSensorWindowStart, AsRead).Along(kB6Rows),
};

// Bits 7 to 11 of register 0x305E by the value of parameter 12; the
// register's other bits are kept.
struct GainBitRow {
    // Each field is 0 or 1 and is named after its place in the register. GainBitsOf shifts them
    // next to each other, so a larger number would run into the neighbouring bit.
    uint8_t bit7, bit8, bit9, bit10, bit11;
};
// The position in the table is the value of parameter 12, and the number of rows sets the largest
// value accepted. Each row must decode back to its own position in DecodeGainBits. Row 3, for
// example, has bits 7, 8 and 11 set: bits 11-9 read as 4, f is 4, n is 2 × 2 × 2 = 8, and the
// result is 3.
constexpr GainBitRow kB6GainBits[] = {
    //       7  8  9  10 11
    /* 0 */ {0, 0, 0, 0, 0},
    /* 1 */ {0, 1, 0, 0, 0},
    /* 2 */ {1, 1, 0, 0, 0},
    /* 3 */ {1, 1, 0, 0, 1},
    /* 4 */ {1, 1, 0, 1, 1},
};
// clang-format on

constexpr RegisterMap kB1{"B1", kEveryMap, kMapB1};
// kEveryMap because each family B table serves a single map, so no row has to be chosen by a map
// bit.
constexpr RegisterMap kB2{"B2", kEveryMap, kMapB2};
constexpr RegisterMap kB3{"B3", kEveryMap, kMapB3};
// The image window is fixed on this map: 70 to 73 refuse each set, and a get gives 1628, 1236, 0
// and 0.
constexpr RegisterMap kB4{"B4", kEveryMap, kMapB4};
// Unlike the family A maps with taps, this one carries no tap count. Its per-tap addresses come
// from BankRegister.
constexpr RegisterMap kB5{"B5", kEveryMap, kMapB5};
constexpr RegisterMap kB6{"B6", kEveryMap, kMapB6};

// A parameter entered twice in one table stops the build, so a lookup by id has one row to find.
// The same id in different tables is normal.
static_assert(EachIdOncePerMap(kMapB1) && EachIdOncePerMap(kMapB2) && EachIdOncePerMap(kMapB3) &&
              EachIdOncePerMap(kMapB4) && EachIdOncePerMap(kMapB5) && EachIdOncePerMap(kMapB6));

}  // namespace

// As in family A, the result points to a constant of this file and is not to be freed. Null means
// that the model has no family B map, for which the set and get functions give 0.
const RegisterMap* MapOf(camerahead::MapB map) {
    // By the map's code; the first, none.
    static constexpr const RegisterMap* kMaps[] = {nullptr, &kB1, &kB2, &kB3, &kB4, &kB5, &kB6};
    // The enumerators of MapB must run in the order of kMaps, starting with none at 0.
    const auto index = static_cast<size_t>(map);
    // Codes from 7 up give null instead of reading past the list.
    return index < std::size(kMaps) ? kMaps[index] : nullptr;
}

// Gives the five bits right-aligned, with register bit 7 as bit 0. The row for parameter 12 moves
// them up by 7 and merges them into the register, so the shift must not be done here as well.
std::optional<uint32_t> GainBitsOf(const Context&, uint32_t v) {
    // Must come before the table is indexed. The value is unsigned, so a −1 from the host arrives
    // as a very large number and is refused with 18, just like 5.
    if (v >= std::size(kB6GainBits)) return std::nullopt;
    const GainBitRow& row = kB6GainBits[v];
    // The shifts bind tighter than the ORs, so no brackets are needed. Value 4 gives 1 + 2 + 8 +
    // 16 = 27, which becomes 0xD80 at bit 7 of the register.
    return static_cast<uint32_t>(row.bit7 | row.bit8 << 1 | row.bit9 << 2 | row.bit10 << 3 |
                                 row.bit11 << 4);
}

// f = 8 − (bits 11-9), n = (8 / f) × (bit 8 + 1) × (bit 7 + 1); the value is
// the position of n's single set bit, or −1 when n has more than one.
uint32_t DecodeGainBits(const Context&, uint32_t r) {
    // The three bits give 0 to 7, so f runs from 8 down to 1 and cannot be 0 in the division that
    // follows.
    const uint32_t f = 8 - ((r >> 9) & 7u);
    // The division is in whole numbers and yields 1, 2, 4 or 8: f = 3 gives 2, the same as f = 4.
    // Different register contents can therefore decode to the same value. Bits 8 and 7 each double
    // the result when set. For value 4, bits 11-9 are 6, f is 2, and n is 4 × 2 × 2 = 16.
    const uint32_t n = (8 / f) * (((r >> 8) & 1u) + 1) * (((r >> 7) & 1u) + 1);
    if (!std::has_single_bit(n)) return 0xFFFFFFFFu;  // −1
    // The bit position is the base 2 logarithm of n: 16 gives 4, and 1 gives 0.
    return static_cast<uint32_t>(std::countr_zero(n));
}

}  // namespace zyn::registermaps::familyb

namespace zyn::registermaps {

// Defined here because kTapBanks is local to this file. For example, tap select 4 with Bank::E
// gives 0x24, the register of parameter 13 on bank 3.
uint32_t BankRegister(int tapSelect, Bank bank) {
    // Tap selects are single bits (1, 2, 4, 8), the table index runs from 0 to 3. A select that
    // names no single tap, such as 0, 3 or 15, falls to bank 1, so the index stays within the
    // table for any input.
    const int index = tapSelect == 2 ? 1 : tapSelect == 4 ? 2 : tapSelect == 8 ? 3 : 0;
    const familyb::TapBank& b = familyb::kTapBanks[index];
    // There is no default label, so a compiler can warn when a new Bank enumerator has no case
    // here.
    switch (bank) {
        case Bank::G:
            return b.g;
        case Bank::E:
            return b.e;
        case Bank::R0:
            return b.r0;
        case Bank::R1:
            return b.r1;
        case Bank::C0:
            return b.c0;
        case Bank::C1:
            return b.c1;
        case Bank::None:
            break;
    }
    // Reached for Bank::None. No entry of kTapBanks is 0, so a caller can tell this result from a
    // real bank register.
    return 0;
}

}  // namespace zyn::registermaps
