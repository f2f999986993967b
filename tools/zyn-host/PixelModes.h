// The two codes that choose the pixel format through the interface: the bit
// mode (parameter 14) and the colour mode (parameter 301).
#pragma once

#include <cstdint>
#include <string>

namespace zynhost {

// "8", "10", "12", "16" to bit mode codes 2, 0, 3, 10; throws UsageError.
uint32_t BitModeFromText(const std::string& text);
// "gb", "gr", "rg", "bg", "mono", "rgb" to colour mode codes 0 to 5; throws
// UsageError.
uint32_t ColourModeFromText(const std::string& text);

// Bits per sample of a bit mode (8 for codes without a depth).
uint32_t BitsOfBitMode(uint32_t bitMode);
// "8 bits", ..., "no format".
const char* BitModeName(uint32_t bitMode);
// "Bayer GB", ..., "monochrome", "packed RGB", "none".
const char* ColourModeName(uint32_t colourMode);

}  // namespace zynhost
