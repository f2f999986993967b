// The PLC output table text the host exchanges with SetPlcOutputs and
// GetPlcOutputs: 18 output groups (outputs 0..17) of 7 two-character decimal
// fields, 252 characters, no separators. Group n starts at character 14 * n
// and spells output n's expression Variable0 Operator0 Variable1 Operator1
// Variable2 Operator2 Variable3.
#pragma once

#include <cstddef>
#include <cstdint>

namespace plc_table {

inline constexpr int kOutputCount = 18;
inline constexpr int kFieldsPerOutput = 7;
inline constexpr int kFieldCount = kOutputCount * kFieldsPerOutput;  // 126
inline constexpr size_t kFieldWidth = 2;
inline constexpr size_t kTextLength = kFieldCount * kFieldWidth;  // 252
inline constexpr size_t kTextBufferSize = kTextLength + 1;        // with the terminating zero

// Feature name formats of one output's fields, in field order; %d is the
// output number 0..17.
extern const char* const kOutputFieldFormats[kFieldsPerOutput];

// The largest value a field can show; a device value above it (or a negative
// one, seen as unsigned) is shown as kUnshownField.
inline constexpr uint32_t kLargestFieldValue = 99;
inline constexpr char kUnshownField[] = "??";

// Builds the feature name of field `field` (0..6) of output `output` into
// `name` (at most `size` bytes, zero-terminated).
void OutputFieldName(int output, int field, char* name, size_t size);

// Converts the host's text into the 126 field values. Reads the text only up
// to its terminating zero and never beyond character 252: each field is its
// two characters converted as atoi does (leading blanks skipped, optional
// sign, digits up to the first non-digit, 0 when there are none). A field
// the text ends inside keeps only the characters before the zero ("7" reads
// as 7); a field wholly past the end of the text is empty and reads as 0.
void ParseOutputTable(const char* text, int32_t values[kFieldCount]);

// Formats the 126 device values into `text`: exactly 252 characters and the
// terminating zero, 253 bytes, whatever the values. Values 0..99 are written
// with two digits ("%02d"); any other value as "??", which keeps every group
// at 14 characters so the text stays readable by ParseOutputTable (where
// "??" reads as 0).
void FormatOutputTable(const uint32_t values[kFieldCount], char text[kTextBufferSize]);

}  // namespace plc_table
