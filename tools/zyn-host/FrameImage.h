// A frame as an image: the pixel format the host sees through parameters
// 14 and 301, and the frame converted with ConvertImage (as a host
// displays it) into PNG-ready rows. Shared by capture and record.
#pragma once

#include <cstdint>
#include <string>

#include "CZYNSPECDEVICE.h"
#include "PngFile.h"

namespace zynhost {

// How the bytes of a frame lie in memory.
enum class Pixels { Gray8, Gray16LE, Rgb8, Bgr8, Bgrx8, Rgb565LE };

const char* PixelsName(Pixels pixels);
uint32_t BytesPerPixel(Pixels pixels);

// The pixel format as the host sees it: parameters 14 (bit mode) and 301
// (colour mode).
struct HostFormat {
    uint32_t bitMode = 2;
    uint32_t colourMode = 4;

    uint32_t SampleBits() const;
    bool IsBayer() const { return colourMode <= 3; }
    bool IsPackedRgb() const { return colourMode == 5 && SampleBits() == 8; }
    // Layout of the frames the camera streams.
    Pixels RawPixels() const;
};

// Reads parameters 14 and 301.
HostFormat ReadHostFormat(CZYNSPECDEVICE& device);

// Turns a frame of a known layout into PNG rows (16-bit samples are
// scaled to the full 16 bits); false with the reason in error.
bool ToPng(const FrameInfo& frame, Pixels pixels, uint32_t sampleBits, PngImage& png,
           std::string& error);

// The frame as the host would show it: ConvertImage (slot 58) to `bits`
// bits per pixel (8, 16, 24 or 32) at the Bayer quality given; monochrome
// frames deeper than 8 bits, which the converter has no source for, keep
// their own samples at 16 bits. With `verbose` the steps are printed.
// False with the reason in error.
bool ImageOfFrame(CZYNSPECDEVICE& device, const HostFormat& format, const FrameInfo& raw,
                  uint32_t bits, int32_t quality, PngImage& png, std::string& error, bool verbose);

// "CaptureFrame -> 0 (OK): block 3, 640 x 480, 8 bits per pixel, 307200 bytes".
void PrintFrame(const char* what, int32_t result, const FrameInfo& frame);

}  // namespace zynhost
