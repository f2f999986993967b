// The PLC output table text on its own: parsing of the host's text (fields,
// short texts), formatting of device values (width, out-of-range values) and
// the feature names of the seven fields.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "PlcOutputTable.h"

namespace {

using plc_table::kFieldCount;
using plc_table::kTextBufferSize;
using plc_table::kTextLength;

// The text in a heap block of exactly its length plus the zero (or without
// the zero), so that a read past the end is caught by the address sanitizer.
std::unique_ptr<char[]> ExactCopy(const std::string& text, bool terminate = true) {
    auto copy = std::make_unique<char[]>(text.size() + (terminate ? 1 : 0));
    std::memcpy(copy.get(), text.data(), text.size());
    if (terminate) copy[text.size()] = '\0';
    return copy;
}

std::vector<int32_t> Parse(const char* text) {
    std::vector<int32_t> values(kFieldCount, -12345);
    plc_table::ParseOutputTable(text, values.data());
    return values;
}

std::string Format(const std::vector<uint32_t>& values) {
    // Exactly the 253 bytes the host is promised to need.
    auto buffer = std::make_unique<char[]>(kTextBufferSize);
    plc_table::FormatOutputTable(values.data(), buffer.get());
    EXPECT_EQ(buffer[kTextLength], '\0');
    return std::string(buffer.get());
}

std::string FullText(const std::string& firstFields) {
    std::string text = firstFields;
    while (text.size() < kTextLength) text += "00";
    return text.substr(0, kTextLength);
}

TEST(PlcOutputFieldName, SpellsTheSevenFieldsOfAnOutputInExpressionOrder) {
    const char* expected[] = {"PLC_Q17_Variable0", "PLC_Q17_Operator0", "PLC_Q17_Variable1",
                              "PLC_Q17_Operator1", "PLC_Q17_Variable2", "PLC_Q17_Operator2",
                              "PLC_Q17_Variable3"};
    for (int field = 0; field < plc_table::kFieldsPerOutput; ++field) {
        char name[128];
        plc_table::OutputFieldName(17, field, name, sizeof(name));
        EXPECT_STREQ(name, expected[field]) << "field " << field;
    }
    char name[128];
    plc_table::OutputFieldName(0, 0, name, sizeof(name));
    EXPECT_STREQ(name, "PLC_Q0_Variable0");
}

struct FieldCase {
    const char* field;
    int32_t value;
};

class PlcOutputFieldParse : public ::testing::TestWithParam<FieldCase> {};

TEST_P(PlcOutputFieldParse, ReadsTheTwoCharactersAsAtoiDoes) {
    // The field under test is field 1 (characters 2 and 3); its neighbours
    // must not bleed into it.
    const std::string text = FullText(std::string("11") + GetParam().field + "22");
    const std::vector<int32_t> values = Parse(ExactCopy(text).get());
    EXPECT_EQ(values[0], 11);
    EXPECT_EQ(values[1], GetParam().value) << "field \"" << GetParam().field << "\"";
    EXPECT_EQ(values[2], 22);
}

INSTANTIATE_TEST_SUITE_P(Fields, PlcOutputFieldParse,
                         ::testing::Values(FieldCase{"07", 7}, FieldCase{" 7", 7},
                                           FieldCase{"7 ", 7}, FieldCase{"ab", 0},
                                           FieldCase{"  ", 0}, FieldCase{"99", 99},
                                           FieldCase{"-5", -5}, FieldCase{"+3", 3},
                                           FieldCase{"4x", 4}, FieldCase{"x4", 0}));

TEST(PlcOutputTableParse, GivesTheFieldsInOrderOutputByOutput) {
    std::string text;
    for (int k = 0; k < kFieldCount; ++k) {
        char field[8];
        std::snprintf(field, sizeof(field), "%02d", k % 100);
        text += field;
    }
    ASSERT_EQ(text.size(), kTextLength);
    const std::vector<int32_t> values = Parse(ExactCopy(text).get());
    for (int k = 0; k < kFieldCount; ++k) EXPECT_EQ(values[k], k % 100) << "field " << k;
}

TEST(PlcOutputTableParse, StopsAtTheEndOfAShortTextAndReadsTheMissingFieldsAsZero) {
    struct Case {
        std::string text;
        std::vector<int32_t> first;  // the fields the text reaches
    };
    const std::vector<Case> cases = {
        {"", {}},
        {"01020304050607", {1, 2, 3, 4, 5, 6, 7}},
        {"0102030", {1, 2, 3, 0}},  // the last field ends inside: "0"
        {"01027", {1, 2, 7}},       // "7" alone reads as 7
    };
    for (const Case& c : cases) {
        const std::vector<int32_t> values = Parse(ExactCopy(c.text).get());
        for (int k = 0; k < kFieldCount; ++k) {
            const int32_t expected = k < static_cast<int>(c.first.size()) ? c.first[k] : 0;
            EXPECT_EQ(values[k], expected) << "text \"" << c.text << "\" field " << k;
        }
    }
}

TEST(PlcOutputTableParse, ReadsNoMoreThan252CharactersOfAnUnterminatedText) {
    const std::string text(kTextLength, '5');
    const std::vector<int32_t> values = Parse(ExactCopy(text, /*terminate=*/false).get());
    for (int k = 0; k < kFieldCount; ++k) EXPECT_EQ(values[k], 55) << "field " << k;
}

TEST(PlcOutputTableFormat, WritesTwoDigitFieldsThatParseBackToTheSameValues) {
    std::vector<uint32_t> values(kFieldCount);
    for (int k = 0; k < kFieldCount; ++k) values[k] = static_cast<uint32_t>((k * 37) % 100);
    const std::string text = Format(values);
    ASSERT_EQ(text.size(), kTextLength);
    EXPECT_EQ(text.substr(0, 4), "0037");
    const std::vector<int32_t> back = Parse(text.c_str());
    for (int k = 0; k < kFieldCount; ++k)
        EXPECT_EQ(back[k], static_cast<int32_t>(values[k])) << "field " << k;
}

TEST(PlcOutputTableFormat, ShowsValuesOutside0To99AsQuestionMarksAndKeepsTheWidth) {
    const uint32_t wide[] = {100, 258, 65535, 0x7FFFFFFFu, 0xFFFFFFFFu};
    std::vector<uint32_t> values(kFieldCount, 5);
    for (size_t i = 0; i < std::size(wide); ++i) values[i * 14 + 3] = wide[i];
    const std::string text = Format(values);
    ASSERT_EQ(text.size(), kTextLength);
    for (size_t i = 0; i < std::size(wide); ++i) {
        EXPECT_EQ(text.substr(i * 28 + 6, 2), "??") << "value " << wide[i];
        EXPECT_EQ(text.substr(i * 28 + 4, 2), "05");
        EXPECT_EQ(text.substr(i * 28 + 8, 2), "05");
    }
    // Each group still starts at 14 * n, so the text parses field by field.
    const std::vector<int32_t> back = Parse(text.c_str());
    EXPECT_EQ(back[3], 0);
    EXPECT_EQ(back[2], 5);
    EXPECT_EQ(back[4], 5);
    EXPECT_EQ(back[kFieldCount - 1], 5);
}

}  // namespace
