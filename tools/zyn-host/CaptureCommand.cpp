// capture: one frame with CaptureFrame, converted with ConvertImage and
// written as a PNG file; the raw frame too if asked.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "Commands.h"
#include "HostSession.h"
#include "Output.h"
#include "PixelModes.h"
#include "PngFile.h"
#include "ResultText.h"

namespace zynhost {

namespace {

constexpr OptionSpec kOptions[] = {
    {"--output", "FILE", "PNG file to write (default zyn-frame.png)"},
    {"--raw", "FILE", "also write the frame's bytes as delivered"},
    {"--convert-bits", "N", "ConvertImage destination bits per pixel: 24 (default), 32, 16, 8"},
    {"--bayer-quality", "N", "ConvertImage Bayer quality: 0 (default) or 1"},
    {"--single", nullptr, "capture without running acquisition (single-frame path)"},
};

// How the bytes of a frame lie in memory.
enum class Pixels { Gray8, Gray16LE, Rgb8, Bgr8, Bgrx8, Rgb565LE };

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
    return "?";
}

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

// The pixel format as the host sees it: parameters 14 (bit mode) and 301
// (colour mode).
struct HostFormat {
    uint32_t bitMode = 2;
    uint32_t colourMode = 4;

    uint32_t SampleBits() const { return BitsOfBitMode(bitMode); }
    bool IsBayer() const { return colourMode <= 3; }
    bool IsPackedRgb() const { return colourMode == 5 && SampleBits() == 8; }
    // Layout of the frames the camera streams.
    Pixels RawPixels() const {
        if (IsPackedRgb()) return Pixels::Rgb8;
        return SampleBits() == 8 ? Pixels::Gray8 : Pixels::Gray16LE;
    }
};

// Turns a frame of a known layout into PNG rows (16-bit samples are
// scaled to the full 16 bits).
bool ToPng(const FrameInfo& frame, Pixels pixels, uint32_t sampleBits, PngImage& png,
           std::string& error) {
    const uint64_t count = uint64_t{frame.Width} * frame.Height;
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
            const uint32_t shift = sampleBits < 16 ? 16 - sampleBits : 0;
            for (uint64_t i = 0; i < count; ++i) {
                const auto sample =
                    static_cast<uint16_t>((in[2 * i] | (in[2 * i + 1] << 8)) << shift);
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
                png.data[3 * i] = static_cast<uint8_t>(((word >> 11) & 0x1F) * 255 / 31);
                png.data[3 * i + 1] = static_cast<uint8_t>(((word >> 5) & 0x3F) * 255 / 63);
                png.data[3 * i + 2] = static_cast<uint8_t>((word & 0x1F) * 255 / 31);
            }
            break;
        }
    }
    return true;
}

// The layout of ConvertImage's output for a destination bit count: bit
// counts 8 to 15 copy the frame as it is, 16, 24 and 32 convert to the
// camera SDK's colour types (24 gives 8-bit grey on monochrome cameras),
// other counts give an 8-bit Bayer mosaic.
Pixels ConvertedPixels(uint32_t bits, const HostFormat& format, const FrameInfo& converted) {
    if (bits >= 8 && bits <= 15) return format.RawPixels();
    if (bits == 16) return Pixels::Rgb565LE;
    if (bits == 32) return Pixels::Bgrx8;
    if (bits == 24) {
        const uint64_t count = uint64_t{converted.Width} * converted.Height;
        return count != 0 && converted.Size >= count * 3 ? Pixels::Bgr8 : Pixels::Gray8;
    }
    return Pixels::Gray8;
}

void PrintFrame(const char* what, int32_t result, const FrameInfo& frame) {
    Say("%s -> %s: block %u, %u x %u, %u bits per pixel, %u bytes\n", what,
        ResultText(result).c_str(), frame.BlockId, frame.Width, frame.Height, frame.BitsPerPixel,
        frame.Size);
}

bool WriteRaw(const std::string& path, const FrameInfo& frame) {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "wb"),
                                                         std::fclose);
    if (!file || std::fwrite(frame.Data, 1, frame.Size, file.get()) != frame.Size) {
        Say("cannot write %s: %s\n", path.c_str(), std::strerror(errno));
        return false;
    }
    Say("wrote %s: %u bytes as delivered\n", path.c_str(), frame.Size);
    return true;
}

int RunCapture(const Arguments& arguments) {
    const std::string output = arguments.Text("--output", "zyn-frame.png");
    const auto bits = static_cast<uint32_t>(arguments.Integer("--convert-bits", 24, 8, 32));
    if (bits != 8 && bits != 16 && bits != 24 && bits != 32) {
        throw UsageError("--convert-bits: 8, 16, 24 or 32");
    }
    const auto quality = static_cast<int32_t>(arguments.Integer("--bayer-quality", 0, 0, 1));
    const bool single = arguments.Has("--single");

    HostSession session(arguments);
    CZYNSPECDEVICE& device = session.Device();
    if (!single) {
        const int32_t started = device.StartCapture();
        Say("StartCapture -> %s\n", ResultText(started).c_str());
        if (started != ZYN_OK) return 1;
    }
    // Data null: the frame lands in the driver's capture buffer.
    FrameInfo raw{};
    const int32_t captured = device.CaptureFrame(&raw);
    PrintFrame("CaptureFrame", captured, raw);
    int exitCode = 0;
    const uint64_t expected = uint64_t{raw.Width} * raw.Height * ((raw.BitsPerPixel + 7) / 8);
    if (captured != ZYN_OK || raw.Data == nullptr || raw.Size == 0) {
        Say("no frame captured\n");
        exitCode = 1;
    } else if (raw.Size < expected) {
        Say("the frame is incomplete: %u of the %llu bytes of %u x %u at %u bits per pixel\n",
            raw.Size, static_cast<unsigned long long>(expected), raw.Width, raw.Height,
            raw.BitsPerPixel);
        exitCode = 1;
    }

    HostFormat format;
    device.GetParameter(14, &format.bitMode);
    device.GetParameter(301, &format.colourMode);
    Say("format: bit mode %u (%u bits), colour mode %u, camera \"PixelFormat\" %s\n",
        format.bitMode, format.SampleBits(), format.colourMode,
        (session.Network() ? std::string("(in the daemon)")
                           : CurrentEntryName(session.Camera(), "PixelFormat"))
            .c_str());

    if (exitCode == 0 && arguments.Has("--raw") && !WriteRaw(arguments.Text("--raw"), raw)) {
        exitCode = 1;
    }

    if (exitCode == 0) {
        PngImage png;
        std::string error;
        bool ready = false;
        if (format.SampleBits() > 8 && !format.IsBayer() && bits != 8) {
            // The converter has no monochrome source deeper than 8 bits: the
            // PNG keeps the frame's own samples at 16 bits.
            Say("ConvertImage has no %u-bit monochrome source: PNG from the frame's samples\n",
                format.SampleBits());
            ready = ToPng(raw, Pixels::Gray16LE, format.SampleBits(), png, error);
        } else {
            // ConvertImage takes the source's layout from its bit count:
            // 10 and 12 are Bayer GR10 and GR12, 25 is packed RGB, other
            // counts follow the colour mode.
            FrameInfo source = raw;
            if (format.IsPackedRgb()) source.BitsPerPixel = 25;
            if (format.IsBayer() && format.SampleBits() > 8) {
                source.BitsPerPixel = format.SampleBits();
                if (format.colourMode != 1) {
                    Say("note: ConvertImage reads %u-bit Bayer frames in GR order\n",
                        format.SampleBits());
                }
            }
            FrameInfo converted{};
            converted.BitsPerPixel = bits;
            const int32_t result = device.ConvertImage(&source, &converted, quality);
            PrintFrame("ConvertImage", result, converted);
            if (result == ZYN_OK) {
                ready = ToPng(converted, ConvertedPixels(bits, format, converted),
                              format.SampleBits(), png, error);
            } else {
                error = "conversion failed";
            }
        }
        if (ready && WritePng(output, png, &error)) {
            Say("wrote %s: %u x %u, %s PNG\n", output.c_str(), png.width, png.height,
                png.pixels == PngPixels::Rgb8 ? "RGB" : "grey");
        } else {
            Say("no PNG written: %s\n", error.c_str());
            exitCode = 1;
        }
    }
    if (!single) Say("StopCapture -> %s\n", ResultText(device.StopCapture()).c_str());
    return exitCode;
}

}  // namespace

const Command kCaptureCommand = {
    "capture",
    "capture [--output FILE] [--raw FILE] [--convert-bits N] [--bayer-quality N] [--single]",
    "capture one frame, convert it and write it as a PNG file (and the raw frame)",
    "Starts acquisition, captures one frame with CaptureFrame (slot 9) into the driver's\n"
    "capture buffer, converts it with ConvertImage (slot 58) and writes the result as PNG.\n"
    "A colour mode (e.g. --model 212 --colour rg) gives an RGB image, monochrome a grey one;\n"
    "--bits 12 gives 12-bit frames (written as a 16-bit grey PNG). --single captures without\n"
    "running acquisition (CaptureFrame then waits at most 300 ms for one frame).",
    kOptions,
    RunCapture,
};

}  // namespace zynhost
