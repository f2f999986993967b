// PLC signal routing through the host interface against the virtual IP
// engine: input selectors, the output table, the control bits, and the
// refusals (null pointers, device lost).
//
// The engine's PLC enumerations (entry = value): PLC_I<n>: TiedLow 0,
// TiedHigh 1, Line0..Line3 2..5, FrameValid 6, LineValid 7;
// PLC_Q<n>_Variable<v>: Zero 0, One 1, PLC_I0..7 2..9, PLC_Q0..17 10..27,
// PLC_ctrl0..3 28..31, Timer1..4 32..35; PLC_Q<n>_Operator<o>: Or 0, And 1,
// Xor 2, OrNot 3, AndNot 4, XorNot 5, Nor 6, Nand 7. PLC_ctrl0..3 are booleans.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "IoTestSupport.h"
#include "PlcOutputTable.h"
#include "zynsdk/testing/TestHooks.h"

namespace zyn::test {
namespace {

// Drives the PLC calls of the host interface and judges them by two things: the ordered feature
// writes the virtual camera recorded, and feature values planted or read back on the device.
// Values planted with StoreEnumValue or StoreBoolean leave no entry in the record, so what
// FeatureWrites returns comes from the host calls alone. The fixture clears the record after
// loading, and loops that count writes clear it again per case. Output tables are 18 outputs of 7
// two-character fields, 252 characters, plus the closing zero that makes this buffer 253 bytes.
constexpr size_t kTableBytes = plc_table::kTextBufferSize;

// The 126 output feature names in the order the table lists them.
std::vector<std::string> OutputFeatureNamesInOrder() {
    // Variables sit at even positions and operators at odd ones, which is why the tests tell an
    // operator by (k % 7) % 2 == 1.
    static const char* const kFields[] = {"Variable0", "Operator0", "Variable1", "Operator1",
                                          "Variable2", "Operator2", "Variable3"};
    std::vector<std::string> names;
    // Field f of output n lands at index n * 7 + f, and its text at twice that index; output 4's
    // Operator1 is entry 31, characters 62 and 63.
    for (int n = 0; n < 18; ++n)
        for (const char* field : kFields)
            names.push_back("PLC_Q" + std::to_string(n) + "_" + field);
    return names;
}

// Pads to the fixed field width, so 7 becomes "07". The value must lie in 0..99, since a third
// digit would shift every later field of the table.
std::string TwoDigits(int value) {
    char text[8];
    std::snprintf(text, sizeof(text), "%02d", value);
    return text;
}

// A full table with the given leading text, the rest "00".
std::string TableStartingWith(const std::string& start) {
    // The filler goes on in pairs, so the start must have an even length of at most 252; a start
    // of 251 characters would end up at 253.
    std::string text = start;
    while (text.size() < plc_table::kTextLength) text += "00";
    return text;
}

// The text in a heap block of exactly its length and the zero.
std::unique_ptr<char[]> ExactText(const std::string& text) {
    // The block ends right at the zero, so a parser that runs past it leaves the allocation, where
    // an address sanitizer can see it.
    auto copy = std::make_unique<char[]>(text.size() + 1);
    std::memcpy(copy.get(), text.c_str(), text.size() + 1);
    return copy;
}

using PlcTest = IoTest;

// ---------------------------------------------------------------------------
// Inputs
// ---------------------------------------------------------------------------

TEST_F(PlcTest, SetPlcInputsWritesTheEightInputsInOrderAndSkipsRefusedValues) {
    uint8_t inputs[8] = {7, 6, 5, 200, 3, 2, 1, 0};  // 200 is no entry: refused, not reported
    EXPECT_EQ(Host()->SetPlcInputs(inputs), 0);
    // PLC_I3 is absent while PLC_I4 to PLC_I7 follow, so one refused value neither stops the loop
    // nor changes the result 0.
    const std::vector<FeatureWrite> expected = {{"PLC_I0", "LineValid"}, {"PLC_I1", "FrameValid"},
                                                {"PLC_I2", "Line3"},     {"PLC_I4", "Line1"},
                                                {"PLC_I5", "Line0"},     {"PLC_I6", "TiedHigh"},
                                                {"PLC_I7", "TiedLow"}};
    EXPECT_EQ(FeatureWrites(), expected);
}

TEST_F(PlcTest, GetPlcInputsStoresTheLowByteOfEachValue) {
    struct Case {
        int64_t deviceValue;
        uint8_t stored;
    };
    // The host's array holds bytes, so 300 (0x12C) arrives as 0x2C = 44, 256 as 0 and 0x1FF as
    // 255.
    const Case cases[] = {{300, 44}, {7, 7}, {256, 0}, {0x1FF, 255}};
    for (const Case& c : cases) {
        // Only input 3 gets the value of the case. The others hold their own index, so an exchange
        // between inputs would show.
        for (int i = 0; i < 8; ++i)
            DeviceFeature("PLC_I" + std::to_string(i))->StoreEnumValue(i == 3 ? c.deviceValue : i);
        uint8_t inputs[8];
        // 0xAA (170) matches none of the expected bytes, so an element the call left alone cannot
        // pass.
        std::memset(inputs, 0xAA, sizeof(inputs));
        EXPECT_EQ(Host()->GetPlcInputs(inputs), 0);
        for (int i = 0; i < 8; ++i) {
            EXPECT_EQ(inputs[i], i == 3 ? c.stored : i)
                << "input " << i << ", device value " << c.deviceValue;
        }
    }
    EXPECT_TRUE(FeatureWrites().empty());
}

// ---------------------------------------------------------------------------
// Outputs
// ---------------------------------------------------------------------------

TEST_F(PlcTest, SetPlcOutputsWritesOutputZeroFromTheFirstFourteenCharacters) {
    // The variable fields read 1, 3, 5, 7 (One, PLC_I1, PLC_I3, PLC_I5) and the operator fields 2,
    // 4, 6 (Xor, AndNot, Nor).
    const auto text = ExactText(TableStartingWith("01020304050607"));
    EXPECT_EQ(Host()->SetPlcOutputs(text.get()), 0);
    const std::vector<FeatureWrite> writes = FeatureWrites();
    // Must stop the test here: with fewer than seven writes, begin() + 7 below would run past the
    // end of the vector.
    ASSERT_GE(writes.size(), 7u);
    const std::vector<FeatureWrite> expected = {
        {"PLC_Q0_Variable0", "One"},    {"PLC_Q0_Operator0", "Xor"},
        {"PLC_Q0_Variable1", "PLC_I1"}, {"PLC_Q0_Operator1", "AndNot"},
        {"PLC_Q0_Variable2", "PLC_I3"}, {"PLC_Q0_Operator2", "Nor"},
        {"PLC_Q0_Variable3", "PLC_I5"}};
    EXPECT_EQ(std::vector<FeatureWrite>(writes.begin(), writes.begin() + 7), expected);
}

TEST_F(PlcTest, SetPlcOutputsWritesAllOutputsInAscendingOrderInFieldOrder) {
    // Zero is a valid entry of both variables and operators, so no write is refused and the names
    // must match the full list of 126.
    const auto text = ExactText(TableStartingWith(""));
    EXPECT_EQ(Host()->SetPlcOutputs(text.get()), 0);
    EXPECT_EQ(WrittenNames(), OutputFeatureNamesInOrder());
}

TEST_F(PlcTest, SetPlcOutputsReadsBlanksAndLettersAsAtoiDoes) {
    struct Case {
        const char* field;  // written as output 4's Operator1 (field 3)
        const char* entry;
    };
    // Leading blanks are skipped and reading ends at the first character that is no digit, so "5x"
    // is 5 (XorNot), while a field without digits is 0 (Or).
    const Case cases[] = {
        {" 7", "Nand"}, {"7 ", "Nand"}, {"ab", "Or"}, {"  ", "Or"}, {"5x", "XorNot"}};
    for (const Case& c : cases) {
        DeviceFeature("PLC_Q4_Operator1")->StoreEnumValue(1);  // And, so the write shows
        // 62 zeros fill everything before output 4's field 3, so the tested pair takes characters
        // 62 and 63.
        std::string start(4 * 14 + 3 * 2, '0');
        const auto text = ExactText(TableStartingWith(start + c.field));
        camera_->ClearRecord();
        EXPECT_EQ(Host()->SetPlcOutputs(text.get()), 0);
        const std::vector<FeatureWrite> writes = FeatureWrites();
        ASSERT_EQ(writes.size(), 126u);
        EXPECT_EQ(writes[4 * 7 + 3], FeatureWrite("PLC_Q4_Operator1", c.entry))
            << "field \"" << c.field << "\"";
    }
}

TEST_F(PlcTest, OutputTableRoundTripGivesBackTheSame252Characters) {
    // Every field a different entry of its feature (variables 0..35,
    // operators 0..7).
    std::string table;
    for (int k = 0; k < 126; ++k) {
        const bool isOperator = (k % 7) % 2 == 1;
        // The remainders keep each value inside its enumeration, so no field is refused. The table
        // begins "000310": fields 0, 1 and 2 hold 0, 3 and 10.
        table += TwoDigits(isOperator ? (k * 3) % 8 : (k * 5) % 36);
    }
    const auto text = ExactText(table);
    ASSERT_EQ(Host()->SetPlcOutputs(text.get()), 0);
    EXPECT_EQ(FeatureWrites().size(), 126u);

    auto back = std::make_unique<char[]>(kTableBytes);  // exactly the 253 bytes promised
    // make_unique zeroes the block, so without this fill the check of the last byte would pass
    // even if the call never wrote the terminator.
    std::memset(back.get(), 'X', kTableBytes);
    ASSERT_EQ(Host()->GetPlcOutputs(back.get()), 0);
    EXPECT_EQ(back[kTableBytes - 1], '\0');
    EXPECT_EQ(std::string(back.get()), table);
    // The device holds the values per feature, output 17's last field included.
    EXPECT_EQ(DeviceEnumValue("PLC_Q17_Variable3"), (125 * 5) % 36);
    // Output 17's Operator2 is field 17 * 7 + 5 = 124, so it holds 372 % 8 = 4. Variable3 is field
    // 125 and holds 625 % 36 = 13.
    EXPECT_EQ(DeviceEnumValue("PLC_Q17_Operator2"), (124 * 3) % 8);
}

TEST_F(PlcTest, SetPlcOutputsWithAShortTextWritesTheMissingFieldsAsZero) {
    // Starting from 3 everywhere makes the zeros a real change: fields beyond the end of the text
    // are reset, not left as they were.
    for (const auto& name : OutputFeatureNamesInOrder()) DeviceFeature(name)->StoreEnumValue(3);
    const auto text = ExactText("0102");  // only output 0's first two fields
    EXPECT_EQ(Host()->SetPlcOutputs(text.get()), 0);
    const std::vector<FeatureWrite> writes = FeatureWrites();
    ASSERT_EQ(writes.size(), 126u);
    EXPECT_EQ(writes[0], FeatureWrite("PLC_Q0_Variable0", "One"));
    EXPECT_EQ(writes[1], FeatureWrite("PLC_Q0_Operator0", "Xor"));
    // The first two fields came from the text. From here on each write must be the zero entry,
    // whose name depends on the kind of field.
    for (size_t k = 2; k < writes.size(); ++k) {
        const bool isOperator = (k % 7) % 2 == 1;
        EXPECT_EQ(writes[k].second, isOperator ? "Or" : "Zero") << writes[k].first;
    }
}

TEST_F(PlcTest, GetPlcOutputsShowsValuesOutside0To99AsQuestionMarksWithinTheBuffer) {
    struct Case {
        const char* feature;
        int64_t deviceValue;
        size_t offset;  // of the field in the text
    };
    const Case cases[] = {{"PLC_Q2_Operator1", 150, 2 * 14 + 3 * 2},
                          {"PLC_Q0_Variable0", 100, 0},
                          {"PLC_Q17_Variable3", -1, 17 * 14 + 6 * 2},
                          {"PLC_Q9_Variable2", 0x7FFFFFFF, 9 * 14 + 4 * 2}};
    for (const Case& c : cases) {
        // Resets the field changed by the previous case and gives all others the known text "01".
        for (const auto& name : OutputFeatureNamesInOrder()) DeviceFeature(name)->StoreEnumValue(1);
        DeviceFeature(c.feature)->StoreEnumValue(c.deviceValue);
        auto text = std::make_unique<char[]>(kTableBytes);
        ASSERT_EQ(Host()->GetPlcOutputs(text.get()), 0);
        const std::string shown(text.get());
        // The exact length shows that a value too wide for its field did not push the following
        // fields along.
        ASSERT_EQ(shown.size(), plc_table::kTextLength) << c.feature;
        EXPECT_EQ(shown.substr(c.offset, 2), "??") << c.feature;
        for (size_t k = 0; k < 126; ++k) {
            if (k * 2 != c.offset) {
                EXPECT_EQ(shown.substr(k * 2, 2), "01") << "field " << k;
            }
        }

        // Read back by SetPlcOutputs, the unshown field is written as 0.
        camera_->ClearRecord();
        ASSERT_EQ(Host()->SetPlcOutputs(text.get()), 0);
        const std::vector<FeatureWrite> writes = FeatureWrites();
        ASSERT_EQ(writes.size(), 126u);
        // Two characters per field, so offset 34 is field 17; 17 % 7 = 3 is odd, an operator, and
        // its zero entry is "Or".
        const size_t field = c.offset / 2;
        EXPECT_EQ(writes[field].first, c.feature);
        EXPECT_EQ(writes[field].second, (field % 7) % 2 == 1 ? "Or" : "Zero");
    }
}

// ---------------------------------------------------------------------------
// Control bits
// ---------------------------------------------------------------------------

TEST_F(PlcTest, SetPlcCtrlNamesTheBitByTheLowByteOfTheIndex) {
    struct Case {
        int32_t index;
        int32_t value;
        FeatureWrite write;
    };
    // Only the low byte of the index counts: 257 is 0x101 and names bit 1. A nonzero value sets
    // the bit, so both 5 and -1 are recorded as "1".
    const Case cases[] = {
        {0, 1, {"PLC_ctrl0", "1"}},          {3, 1, {"PLC_ctrl3", "1"}},
        {257, 1, {"PLC_ctrl1", "1"}},        {2, 0, {"PLC_ctrl2", "0"}},
        {0x7FFFFF02, 5, {"PLC_ctrl2", "1"}}, {-254, -1, {"PLC_ctrl2", "1"}}};  // 0xFFFFFF02
    for (const Case& c : cases) {
        camera_->ClearRecord();
        EXPECT_EQ(Host()->SetPlcCtrl(c.index, c.value), 0) << "index " << c.index;
        // Comparing with a list of one also proves that no other control bit was written.
        EXPECT_EQ(FeatureWrites(), std::vector<FeatureWrite>{c.write}) << "index " << c.index;
    }
}

TEST_F(PlcTest, SetPlcCtrlWithIndex260WritesControlBit4) {
    // The virtual engine has bits 0..3 only; give the device a bit 4.
    PvGenParameter* added = device_->Device().GetGenParameters()->Add(
        zynsdk::ValueFeatureNode::Boolean("PLC_ctrl4", false));
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(Host()->SetPlcCtrl(260, 1), 0);
    bool value = false;
    // The added parameter is not a feature of the virtual camera, so its node is read directly;
    // the camera's record would not show the write.
    ASSERT_TRUE(zynsdk::TestHooks::Node(*added).GetBoolean(value).IsOK());
    EXPECT_TRUE(value);
    EXPECT_TRUE(FeatureWrites().empty());  // bits 0..3 untouched
}

TEST_F(PlcTest, SetPlcCtrlOfABitTheDeviceLacksStillSucceeds) {
    // The low bytes are 4, 5, 255 and again 4. A control bit without a feature is passed over and
    // the call still returns 0.
    for (int32_t index : {4, 5, 255, 260}) {
        EXPECT_EQ(Host()->SetPlcCtrl(index, 1), 0) << "index " << index;
    }
    EXPECT_TRUE(FeatureWrites().empty());
}

TEST_F(PlcTest, GetPlcCtrlBuildsTheMaskFromTheFourBits) {
    struct Case {
        bool bits[4];
        int32_t mask;
    };
    // Bit n of the mask is PLC_ctrl n, so bits 0 and 3 give 1 + 8 = 9 and bits 1 and 2 give 2 + 4
    // = 6.
    const Case cases[] = {{{false, false, false, false}, 0},
                          {{true, false, false, true}, 9},
                          {{false, true, true, false}, 6},
                          {{true, true, true, true}, 15},
                          {{false, false, true, false}, 4}};
    for (const Case& c : cases) {
        for (int i = 0; i < 4; ++i)
            DeviceFeature("PLC_ctrl" + std::to_string(i))->StoreBoolean(c.bits[i]);
        // Neither starting value is an expected result, so both outputs must have been stored by
        // the call.
        int32_t mask = -1;
        int32_t reserved = -7;
        EXPECT_EQ(Host()->GetPlcCtrl(&mask, &reserved), 0);
        EXPECT_EQ(mask, c.mask);
        EXPECT_EQ(reserved, 0);
    }
}

TEST_F(PlcTest, ControlBitSlotsRefuseWhileTheDeviceIsLostAndTheOthersDoNot) {
    // Set before the flag, so that the mask read at the end has a known bit to show.
    DeviceFeature("PLC_ctrl1")->StoreBoolean(true);
    // Only the flag changes. The virtual camera still answers, which is why the input and output
    // calls below can succeed.
    device_->Link().DeviceLost() = 1;
    EXPECT_EQ(Host()->SetPlcCtrl(0, 1), 102);
    int32_t mask = -1;
    int32_t reserved = -1;
    EXPECT_EQ(Host()->GetPlcCtrl(&mask, &reserved), 102);
    EXPECT_EQ(Host()->GetPlcCtrl(nullptr, nullptr), 102);  // the lost test comes first
    // A refused call leaves both outputs at the values the caller put in.
    EXPECT_EQ(mask, -1);
    EXPECT_EQ(reserved, -1);
    EXPECT_TRUE(FeatureWrites().empty());

    uint8_t inputs[8] = {1, 1, 1, 1, 1, 1, 1, 1};
    EXPECT_EQ(Host()->SetPlcInputs(inputs), 0);
    EXPECT_EQ(FeatureWrites().size(), 8u);
    auto table = std::make_unique<char[]>(kTableBytes);
    EXPECT_EQ(Host()->GetPlcOutputs(table.get()), 0);

    device_->Link().DeviceLost() = 0;
    EXPECT_EQ(Host()->GetPlcCtrl(&mask, &reserved), 0);
    // Only bit 1 is set. A 3 here would mean that the refused SetPlcCtrl(0, 1) had reached the
    // device after all.
    EXPECT_EQ(mask, 2);
}

TEST_F(PlcTest, NullPointersGive18) {
    int32_t word = 0;
    EXPECT_EQ(Host()->SetPlcInputs(nullptr), 18);
    EXPECT_EQ(Host()->GetPlcInputs(nullptr), 18);
    EXPECT_EQ(Host()->SetPlcOutputs(nullptr), 18);
    EXPECT_EQ(Host()->GetPlcOutputs(nullptr), 18);
    // Each pointer is passed as null alone and then both together, so neither check can hide
    // behind the other.
    EXPECT_EQ(Host()->GetPlcCtrl(nullptr, &word), 18);
    EXPECT_EQ(Host()->GetPlcCtrl(&word, nullptr), 18);
    EXPECT_EQ(Host()->GetPlcCtrl(nullptr, nullptr), 18);
    EXPECT_TRUE(FeatureWrites().empty());
}

}  // namespace
}  // namespace zyn::test
