/*
 * Translates between command-line words, the numeric codes of parameters 14 and 301, and printable
 * names, with one table for each mode. Two helpers search a table by word or by code. An unknown
 * word raises a usage error, while an unknown code gets a fallback answer, so a value read back
 * from the driver can be printed whatever it is.
 */
#include "PixelModes.h"

#include <span>

#include "CommandLine.h"

namespace zynhost {

namespace {

struct ModeRow {
    const char* option;  // command-line word
    // Not the depth itself: the word "10" has code 0, while code 10 means 16 bits.
    uint32_t code;
    const char* name;
    uint32_t bits;  // bit modes only
};

constexpr ModeRow kBitModes[] = {
    {"8", 2, "8 bits", 8},
    {"10", 0, "10 bits", 10},
    {"12", 3, "12 bits", 12},
    {"16", 10, "16 bits", 16},
};

constexpr ModeRow kColourModes[] = {
    {"gb", 0, "Bayer GB", 8}, {"gr", 1, "Bayer GR", 8},     {"rg", 2, "Bayer RG", 8},
    {"bg", 3, "Bayer BG", 8}, {"mono", 4, "monochrome", 8}, {"rgb", 5, "packed RGB", 8},
};

uint32_t FromText(const std::string& text, std::span<const ModeRow> rows, const char* what) {
    std::string words;
    for (const ModeRow& row : rows) {
        if (text == row.option) return row.code;
        // Collected along the way so that the error can list the choices, such as "8, 10, 12, 16".
        words += (words.empty() ? "" : ", ") + std::string(row.option);
    }
    throw UsageError(std::string(what) + ": one of " + words);
}

const ModeRow* FindCode(uint32_t code, std::span<const ModeRow> rows) {
    for (const ModeRow& row : rows) {
        if (row.code == code) return &row;
    }
    return nullptr;
}

}  // namespace

uint32_t BitModeFromText(const std::string& text) { return FromText(text, kBitModes, "--bits"); }

uint32_t ColourModeFromText(const std::string& text) {
    return FromText(text, kColourModes, "--colour");
}

uint32_t BitsOfBitMode(uint32_t bitMode) {
    const ModeRow* row = FindCode(bitMode, kBitModes);
    return row != nullptr ? row->bits : 8;
}

const char* BitModeName(uint32_t bitMode) {
    const ModeRow* row = FindCode(bitMode, kBitModes);
    return row != nullptr ? row->name : "no format";
}

const char* ColourModeName(uint32_t colourMode) {
    const ModeRow* row = FindCode(colourMode, kColourModes);
    return row != nullptr ? row->name : "none";
}

}  // namespace zynhost
