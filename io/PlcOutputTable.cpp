#include "PlcOutputTable.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace plc_table {

const char* const kOutputFieldFormats[kFieldsPerOutput] = {
    "PLC_Q%d_Variable0", "PLC_Q%d_Operator0", "PLC_Q%d_Variable1", "PLC_Q%d_Operator1",
    "PLC_Q%d_Variable2", "PLC_Q%d_Operator2", "PLC_Q%d_Variable3",
};

namespace {
// Scratch sizes of one field's text when parsing, of one field's text when
// formatting (two characters and the zero), and of one formatted group.
constexpr size_t kFieldTextSize = 32;
constexpr size_t kShownFieldSize = kFieldWidth + 1;
constexpr size_t kGroupTextSize = 32;
// Work buffer of the whole table text.
constexpr size_t kTableWorkSize = 512;
constexpr size_t kGroupLength = kFieldsPerOutput * kFieldWidth;  // 14

// One field as two characters: "%02d" for 0..99, "??" otherwise.
void FieldText(uint32_t value, char* text, size_t size) {
    if (value <= kLargestFieldValue) {
        std::snprintf(text, size, "%02d", static_cast<int>(value));
    } else {
        std::snprintf(text, size, "%s", kUnshownField);
    }
}
}  // namespace

void OutputFieldName(int output, int field, char* name, size_t size) {
    std::snprintf(name, size, kOutputFieldFormats[field], output);
}

void ParseOutputTable(const char* text, int32_t values[kFieldCount]) {
    // strnlen stops at the zero: nothing past the host's text is read.
    const size_t length = strnlen(text, kTextLength);
    for (int k = 0; k < kFieldCount; ++k) {
        char field[kFieldTextSize] = {};
        const size_t first = static_cast<size_t>(k) * kFieldWidth;
        for (size_t i = 0; i < kFieldWidth && first + i < length; ++i) field[i] = text[first + i];
        values[k] = std::atoi(field);
    }
}

void FormatOutputTable(const uint32_t values[kFieldCount], char text[kTextBufferSize]) {
    char table[kTableWorkSize] = {};
    size_t used = 0;
    for (int n = 0; n < kOutputCount; ++n) {
        const uint32_t* group = values + n * kFieldsPerOutput;
        char fields[kFieldsPerOutput][kShownFieldSize];
        for (int f = 0; f < kFieldsPerOutput; ++f) FieldText(group[f], fields[f], kShownFieldSize);
        char groupText[kGroupTextSize];
        std::snprintf(groupText, sizeof(groupText), "%s%s%s%s%s%s%s", fields[0], fields[1],
                      fields[2], fields[3], fields[4], fields[5], fields[6]);
        std::memcpy(table + used, groupText, kGroupLength);
        used += kGroupLength;
    }
    table[used] = '\0';
    std::memcpy(text, table, kTextBufferSize);
}

}  // namespace plc_table
