/*
 * Turns a driver frame into PNG rows in two stages. ReadHostFormat asks the driver for bit mode
 * and colour mode; with these ImageOfFrame either passes the raw samples straight to ToPng or has
 * ConvertImage make a displayable frame first, whose byte layout ConvertedPixels derives. ToPng
 * compares the frame's size with the layout before it reads a byte. The HostFormat must belong to
 * the mode the frame was taken in, because a wrong one leads to a wrong layout. Nothing is kept
 * between calls.
 */
#include "FrameImage.h"

#include "Output.h"
#include "PixelModes.h"
#include "ResultText.h"

namespace zynhost {

const char* PixelsName(Pixels pixels) {
    switch (pixels) {
        case Pixels::Gray8:
            return "8-bit grey";
        case Pixels::Gray16LE:
            return "16-bit grey";
        case Pixels::Rgb8:
            return "RGB";
        case Pixels::Bgr8:
            return "BGR";
        case Pixels::Bgrx8:
            return "BGRX";
        case Pixels::Rgb565LE:
            return "RGB 5-6-5";
    }
    // Reached only by a value outside the enumeration; the switch has no default, so a compiler
    // can warn about a new layout left out.
    return "?";
}

// ToPng uses these sizes both for its length check and as the step between BGR pixels, so a new
// layout needs its right size here first.
uint32_t BytesPerPixel(Pixels pixels) {
    switch (pixels) {
        case Pixels::Gray8:
            return 1;
        case Pixels::Gray16LE:
        case Pixels::Rgb565LE:
            return 2;
        case Pixels::Rgb8:
        case Pixels::Bgr8:
            return 3;
        case Pixels::Bgrx8:
            return 4;
    }
    return 1;
}

uint32_t HostFormat::SampleBits() const { return BitsOfBitMode(bitMode); }

// Any depth above 8 bits takes two bytes per sample, so 10, 12 and 16 bits share one layout. A
// Bayer frame counts as grey, since it has one sample per pixel.
Pixels HostFormat::RawPixels() const {
    // Packed RGB has to be tested first: its samples are 8 bits too, and it would otherwise pass
    // for grey.
    if (IsPackedRgb()) return Pixels::Rgb8;
    return SampleBits() == 8 ? Pixels::Gray8 : Pixels::Gray16LE;
}

// The results are not examined; where GetParameter writes nothing, the initial modes 2 and 4 of
// HostFormat remain.
HostFormat ReadHostFormat(CZYNSPECDEVICE& device) {
    HostFormat format;
    device.GetParameter(14, &format.bitMode);
    device.GetParameter(301, &format.colourMode);
    return format;
}

// Turns a frame of a known layout into PNG rows (16-bit samples are
// scaled to the full 16 bits).
bool ToPng(const FrameInfo& frame, Pixels pixels, uint32_t sampleBits, PngImage& png,
           std::string& error) {
    // The product is taken in 64 bits: 70000 x 70000 would wrap in 32 bits and let a frame that is
    // too small pass the check.
    const uint64_t count = uint64_t{frame.Width} * frame.Height;
    // 640 x 480 in RGB needs 921600 bytes. Surplus bytes are accepted and ignored; rows are taken
    // to follow one another without padding. png is still untouched when this fails.
    if (count == 0 || frame.Data == nullptr || frame.Size < count * BytesPerPixel(pixels)) {
        error = "the frame holds " + std::to_string(frame.Size) + " bytes, " +
                std::to_string(frame.Width) + " x " + std::to_string(frame.Height) + " " +
                PixelsName(pixels) + " pixels need " +
                std::to_string(count * BytesPerPixel(pixels));
        return false;
    }
    png.width = frame.Width;
    png.height = frame.Height;
    const uint8_t* in = frame.Data;
    switch (pixels) {
        case Pixels::Gray8:
            png.pixels = PngPixels::Gray8;
            png.data.assign(in, in + count);
            break;
        case Pixels::Gray16LE: {
            png.pixels = PngPixels::Gray16;
            png.data.resize(count * 2);
            // Moves the samples to the top of the 16 bits: 12 bits shift by 4, so 0x0FFF becomes
            // 0xFFF0; 10 bits shift by 6, so 0x03FF becomes 0xFFC0. Depths of 16 and more stay as
            // they are.
            const uint32_t shift = sampleBits < 16 ? 16 - sampleBits : 0;
            for (uint64_t i = 0; i < count; ++i) {
                const auto sample =
                    static_cast<uint16_t>((in[2 * i] | (in[2 * i + 1] << 8)) << shift);
                // PNG stores 16-bit samples high byte first, the frame low byte first; 0x1234
                // arrives as 34 12 and leaves as 12 34.
                png.data[2 * i] = static_cast<uint8_t>(sample >> 8);
                png.data[2 * i + 1] = static_cast<uint8_t>(sample);
            }
            break;
        }
        case Pixels::Rgb8:
            png.pixels = PngPixels::Rgb8;
            png.data.assign(in, in + count * 3);
            break;
        case Pixels::Bgr8:
        case Pixels::Bgrx8: {
            png.pixels = PngPixels::Rgb8;
            png.data.resize(count * 3);
            // The step is 3 for BGR and 4 for BGRX; the fourth byte is skipped, and red and blue
            // change places.
            const uint32_t step = BytesPerPixel(pixels);
            for (uint64_t i = 0; i < count; ++i) {
                png.data[3 * i] = in[step * i + 2];
                png.data[3 * i + 1] = in[step * i + 1];
                png.data[3 * i + 2] = in[step * i];
            }
            break;
        }
        case Pixels::Rgb565LE: {
            png.pixels = PngPixels::Rgb8;
            png.data.resize(count * 3);
            for (uint64_t i = 0; i < count; ++i) {
                const uint32_t word = in[2 * i] | (in[2 * i + 1] << 8);
                // Multiplying before dividing stretches five or six bits to the full range: 31
                // gives 255 and 16 gives 131; for green 63 gives 255 and 32 gives 129.
                png.data[3 * i] = static_cast<uint8_t>(((word >> 11) & 0x1F) * 255 / 31);
                png.data[3 * i + 1] = static_cast<uint8_t>(((word >> 5) & 0x3F) * 255 / 63);
                png.data[3 * i + 2] = static_cast<uint8_t>((word & 0x1F) * 255 / 31);
            }
            break;
        }
    }
    return true;
}

namespace {

// The layout of ConvertImage's output for a destination bit count: bit
// counts 8 to 15 copy the frame as it is, 16, 24 and 32 convert to the
// camera SDK's colour types (24 gives 8-bit grey on monochrome cameras),
// other counts give an 8-bit Bayer mosaic.
Pixels ConvertedPixels(uint32_t bits, const HostFormat& format, const FrameInfo& converted) {
    if (bits >= 8 && bits <= 15) return format.RawPixels();
    if (bits == 16) return Pixels::Rgb565LE;
    if (bits == 32) return Pixels::Bgrx8;
    if (bits == 24) {
        // The size tells the two cases apart: 640 x 480 with 921600 bytes is BGR, with 307200
        // bytes grey.
        const uint64_t count = uint64_t{converted.Width} * converted.Height;
        return count != 0 && converted.Size >= count * 3 ? Pixels::Bgr8 : Pixels::Gray8;
    }
    return Pixels::Gray8;
}

}  // namespace

// When this returns false, png is as the caller passed it: ToPng refuses a frame before it writes
// to the image.
bool ImageOfFrame(CZYNSPECDEVICE& device, const HostFormat& format, const FrameInfo& raw,
                  uint32_t bits, int32_t quality, PngImage& png, std::string& error, bool verbose) {
    bool ready = false;
    // A 12-bit monochrome frame asked for at 24 bits takes this branch; asked for at 8 bits it
    // goes through the converter.
    if (format.SampleBits() > 8 && !format.IsBayer() && bits != 8) {
        // The converter has no monochrome source deeper than 8 bits: the
        // PNG keeps the frame's own samples at 16 bits.
        if (verbose)
            Say("ConvertImage has no %u-bit monochrome source: PNG from the frame's samples\n",
                format.SampleBits());
        ready = ToPng(raw, Pixels::Gray16LE, format.SampleBits(), png, error);
    } else {
        // ConvertImage takes the source's layout from its bit count:
        // 10 and 12 are Bayer GR10 and GR12, 25 is packed RGB, other
        // counts follow the colour mode.
        FrameInfo source = raw;
        // source is a copy, so the changed bit count does not reach the caller's frame, while both
        // still point to the same pixels.
        if (format.IsPackedRgb()) source.BitsPerPixel = 25;
        if (format.IsBayer() && format.SampleBits() > 8) {
            source.BitsPerPixel = format.SampleBits();
            if (format.colourMode != 1) {
                if (verbose)
                    Say("note: ConvertImage reads %u-bit Bayer frames in GR order\n",
                        format.SampleBits());
            }
        }
        // Zeroed except for the wanted bit count; after a good result the size, dimensions and
        // data are read back from it.
        FrameInfo converted{};
        converted.BitsPerPixel = bits;
        const int32_t result = device.ConvertImage(&source, &converted, quality);
        if (verbose) PrintFrame("ConvertImage", result, converted);
        if (result == ZYN_OK) {
            ready = ToPng(converted, ConvertedPixels(bits, format, converted), format.SampleBits(),
                          png, error);
        } else {
            // The driver's result code is not part of this text; it is shown by PrintFrame when
            // verbose is set.
            error = "conversion failed";
        }
    }
    return ready;
}

void PrintFrame(const char* what, int32_t result, const FrameInfo& frame) {
    Say("%s -> %s: block %u, %u x %u, %u bits per pixel, %u bytes\n", what,
        ResultText(result).c_str(), frame.BlockId, frame.Width, frame.Height, frame.BitsPerPixel,
        frame.Size);
}

}  // namespace zynhost
