// Writes images as PNG files with libpng (only zyn-host links it; the
// driver does not depend on it).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zynhost {

enum class PngPixels {
    Gray8,   // one byte per pixel
    Gray16,  // two bytes per pixel, most significant byte first (PNG order)
    Rgb8,    // R, G, B bytes
};

struct PngImage {
    uint32_t width = 0;
    uint32_t height = 0;
    PngPixels pixels = PngPixels::Gray8;
    std::vector<uint8_t> data;  // rows without padding, top row first
};

// Bytes per pixel of a layout.
uint32_t PngBytesPerPixel(PngPixels pixels);

// Writes the image; false with a reason in *error when the file cannot be
// written or the image's data does not match its size.
bool WritePng(const std::string& path, const PngImage& image, std::string* error);

}  // namespace zynhost
