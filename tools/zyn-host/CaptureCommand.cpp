// capture: one frame with CaptureFrame, converted with ConvertImage and
// written as a PNG file; the raw frame too if asked.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "Commands.h"
#include "FrameImage.h"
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
    {"--single-timeout", "MS",
     "with --single: CaptureSingleFrame (slot 10) waiting up to MS ms, not CaptureFrame's 300"},
};

// Needs a frame whose Data is not null; RunCapture calls it only after checking that.
bool WriteRaw(const std::string& path, const FrameInfo& frame) {
    // The deleter closes the file on both return paths; unique_ptr does not call it for a null
    // pointer, so a failed fopen is no problem.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "wb"),
                                                         std::fclose);
    // With an element size of 1 fwrite returns a count of bytes, so a partial write shows up as a
    // difference from frame.Size.
    if (!file || std::fwrite(frame.Data, 1, frame.Size, file.get()) != frame.Size) {
        Complain("zyn-host: cannot write %s: %s\n", path.c_str(), std::strerror(errno));
        return false;
    }
    Say("wrote %s: %u bytes as delivered\n", path.c_str(), frame.Size);
    return true;
}

int RunCapture(const Arguments& arguments) {
    const std::string output = arguments.Text("--output", "zyn-frame.png");
    const auto bits = static_cast<uint32_t>(arguments.Integer("--convert-bits", 24, 8, 32));
    // Integer has already limited the value to 8..32; this leaves only the four depths. 12, for
    // example, passes the first check and is refused here.
    if (bits != 8 && bits != 16 && bits != 24 && bits != 32) {
        throw UsageError("--convert-bits: 8, 16, 24 or 32");
    }
    const auto quality = static_cast<int32_t>(arguments.Integer("--bayer-quality", 0, 0, 1));
    const bool single = arguments.Has("--single");
    if (arguments.Has("--single-timeout") && !single) {
        throw UsageError("--single-timeout: only with --single");
    }
    const auto singleTimeoutMs =
        static_cast<uint32_t>(arguments.Integer("--single-timeout", 300, 1, 600000));

    // Constructed after the checks above, so those usage errors are reported before a session is
    // set up.
    HostSession session(arguments);
    CZYNSPECDEVICE& device = session.Device();
    if (!single) {
        const int32_t started = device.StartCapture();
        Say("StartCapture -> %s\n", ResultText(started).c_str());
        // Nothing was started, so this path may leave without StopCapture. Later failures set
        // exitCode instead of returning, so that the StopCapture at the end is still reached.
        if (started != ZYN_OK) return 1;
    }
    // Data null: the frame lands in the driver's capture buffer.
    FrameInfo raw{};
    int32_t captured = 0;
    // Giving the option selects the call, not its value: --single-timeout 300 uses
    // CaptureSingleFrame although 300 is also the default.
    if (arguments.Has("--single-timeout")) {
        captured = device.CaptureSingleFrame(&raw, 0, singleTimeoutMs, 0);
        PrintFrame("CaptureSingleFrame", captured, raw);
    } else {
        captured = device.CaptureFrame(&raw);
        PrintFrame("CaptureFrame", captured, raw);
    }
    int exitCode = 0;
    // Bits per pixel are rounded up to whole bytes, so a 640 x 480 frame at 12 bits needs 640 *
    // 480 * 2 = 614400 bytes. The 64-bit first factor keeps the product from wrapping at 32 bits.
    const uint64_t expected = uint64_t{raw.Width} * raw.Height * ((raw.BitsPerPixel + 7) / 8);
    // A failed or empty capture is told apart from a short frame, which has data but fewer bytes
    // than its dimensions need. A frame larger than expected is accepted.
    if (captured != ZYN_OK || raw.Data == nullptr || raw.Size == 0) {
        Complain("zyn-host: no frame captured\n");
        exitCode = 1;
    } else if (raw.Size < expected) {
        Complain(
            "zyn-host: the frame is incomplete: %u of the %llu bytes of %u x %u at %u bits per "
            "pixel\n",
            raw.Size, static_cast<unsigned long long>(expected), raw.Width, raw.Height,
            raw.BitsPerPixel);
        exitCode = 1;
    }

    // Read and printed even when the capture failed, since the modes may help to explain the
    // failure.
    const HostFormat format = ReadHostFormat(device);
    Say("format: bit mode %u (%u bits), colour mode %u, camera \"PixelFormat\" %s\n",
        format.bitMode, format.SampleBits(), format.colourMode,
        session.CurrentEntryName("PixelFormat").c_str());

    // A failed raw write sets exitCode, which also skips the PNG below.
    if (exitCode == 0 && arguments.Has("--raw") && !WriteRaw(arguments.Text("--raw"), raw)) {
        exitCode = 1;
    }

    if (exitCode == 0) {
        PngImage png;
        std::string error;
        const bool ready = ImageOfFrame(device, format, raw, bits, quality, png, error, true);
        // WritePng runs only when the image was made; the message printed below is that of the
        // step that failed.
        if (ready && WritePng(output, png, &error)) {
            Say("wrote %s: %u x %u, %s PNG\n", output.c_str(), png.width, png.height,
                png.pixels == PngPixels::Rgb8 ? "RGB" : "grey");
        } else {
            Complain("zyn-host: no PNG written: %s\n", error.c_str());
            exitCode = 1;
        }
    }
    // Comes after the last use of raw, whose data lies in the driver's capture buffer. The result
    // is printed but does not change the exit code.
    if (!single) Say("StopCapture -> %s\n", ResultText(device.StopCapture()).c_str());
    return exitCode;
}

}  // namespace

// A const object at namespace scope is local to its file by default; the extern declaration in
// Commands.h makes this one visible to the others. The final true is the network member.
const Command kCaptureCommand = {
    "capture",
    "capture [--output FILE] [--raw FILE] [--convert-bits N] [--bayer-quality N] [--single "
    "[--single-timeout MS]]",
    "capture one frame, convert it and write it as a PNG file (and the raw frame)",
    "Starts acquisition, captures one frame with CaptureFrame (slot 9) into the driver's\n"
    "capture buffer, converts it with ConvertImage (slot 58) and writes the result as PNG.\n"
    "A colour mode (e.g. --model 212 --colour rg) gives an RGB image, monochrome a grey one;\n"
    "--bits 12 gives 12-bit frames (written as a 16-bit grey PNG). --single captures without\n"
    "running acquisition (CaptureFrame then waits at most 300 ms for one frame);\n"
    "--single-timeout MS calls CaptureSingleFrame (slot 10) with that time-out instead.",
    kOptions,
    RunCapture,
    true,
};

}  // namespace zynhost
