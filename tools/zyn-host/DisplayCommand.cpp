// display: live video of the camera in the driver's main display window for
// a few seconds, with the colour settings of the other commands; optionally
// a PNG of the window as the screen shows it.
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "Commands.h"
#include "HostSession.h"
#include "Output.h"
#include "PngFile.h"
#include "ResultText.h"

#if ZYN_HOST_X11
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#endif

namespace zynhost {

namespace {

// Entries with nullptr as the second field are switches that RunDisplay tests with Has; the others
// carry a value. The defaults named in these texts live again in RunDisplay as fallbacks, so a
// change here needs the same change there.
constexpr OptionSpec kOptions[] = {
    {"--seconds", "S", "how long the video runs (default 5)"},
    {"--gain-r", "G", "white-balance gain of red (1.0 = none; SetParameter 303)"},
    {"--gain-g", "G", "gain of green (SetParameter 304)"},
    {"--gain-b", "G", "gain of blue (SetParameter 305)"},
    {"--gamma", "G", "gamma of the lookup table (SetGamma)"},
    {"--bayer-filter", "N", "Bayer filter of the display: 1 simple, 2 3x3 (SetParameter 100)"},
    {"--at", "X,Y", "window position (default 0,0)"},
    {"--size", "WxH", "window size (default the image size)"},
    {"--screenshot", "FILE", "at the end, write the window as the screen shows it (PNG)"},
    {"--browser", nullptr, "also open the feature browser (SetParameter 510)"},
    {"--terminal", nullptr, "also open the serial terminal (SetParameter 900)"},
};

// The feature browser and the terminal open at the SDK's place for them
// (0, 0, 640 x 480); the video then goes to their right unless --at says.
constexpr int32_t kBesideToolWindows = 650;

// Reads the screen at the rectangle (top-level windows sit where they were
// put when no window manager moves them).
bool Screenshot(const std::string& path, int x, int y, int width, int height, std::string* error) {
#if ZYN_HOST_X11
    ::Display* display = XOpenDisplay(nullptr);
    // A null name makes Xlib take the display that DISPLAY names. Nothing has been opened yet on
    // this path, so it returns without clean-up.
    if (display == nullptr) {
        *error = "no X display";
        return false;
    }
    // The pixels come from the root window, not from the driver's window, so whatever covers the
    // rectangle is in the picture too.
    XImage* image =
        XGetImage(display, DefaultRootWindow(display), x, y, static_cast<unsigned>(width),
                  static_cast<unsigned>(height), AllPlanes, ZPixmap);
    bool written = false;
    if (image == nullptr) {
        *error = "the screen cannot be read there";
    } else {
        // From here the picture is built as packed RGB rows, three bytes per pixel without
        // padding: 640 x 480 gives 921600 bytes.
        PngImage png;
        png.width = static_cast<uint32_t>(width);
        png.height = static_cast<uint32_t>(height);
        png.pixels = PngPixels::Rgb8;
        for (int j = 0; j < height; ++j) {
            for (int i = 0; i < width; ++i) {
                // The shifts take red from bits 16 to 23, green from 8 to 15 and blue from 0 to 7,
                // and the casts drop everything above: 0x00FF8040 becomes FF, 80, 40. This relies
                // on a screen visual with that channel layout.
                const unsigned long p = XGetPixel(image, i, j);
                png.data.push_back(static_cast<uint8_t>(p >> 16));
                png.data.push_back(static_cast<uint8_t>(p >> 8));
                png.data.push_back(static_cast<uint8_t>(p));
            }
        }
        // The samples are already copied into png, so the image and its pixel buffer can go before
        // the file is written.
        XDestroyImage(image);
        written = WritePng(path, png, error);
    }
    // Both the failed and the successful read come through here, so the connection is closed
    // either way.
    XCloseDisplay(display);
    return written;
#else
    (void)path, (void)x, (void)y, (void)width, (void)height;
    *error = "this build has no X11 windows";
    return false;
#endif
}

// Prints the outcome and does nothing else with it: a set-up call that fails is shown, and
// RunDisplay carries on with the next one.
void Report(const char* call, int32_t result) {
    Say("%s -> %s\n", call, ResultText(result).c_str());
}

// Without the option no parameter is sent at all, so the gain the driver already holds stays in
// force instead of being reset to 1.0.
void SetGain(CZYNSPECDEVICE& device, const Arguments& arguments, const char* option, uint32_t id) {
    if (!arguments.Has(option)) return;
    const double gain = arguments.Real(option, 1.0, 0.0, 16.0);
    // The parameter counts in hundredths. Adding 0.5 before the cast rounds to the nearest one:
    // 1.15 * 100 is slightly below 115 in binary floating point and would be cut to 114 without
    // it. The range 0 to 16 gives 0 to 1600.
    const auto hundredths = static_cast<uint32_t>(gain * 100.0 + 0.5);
    char call[64];
    std::snprintf(call, sizeof call, "SetParameter(%u, %u)", id, hundredths);
    Report(call, device.SetParameter(id, hundredths));
}

// Position and size are parsed before the session exists, so a malformed --at or --size ends the
// command before a plug-in is loaded or a camera is made. After that the order is settings,
// window, capture, wait, screenshot, and then the way back.
int RunDisplay(const Arguments& arguments) {
    const double seconds = arguments.Real("--seconds", 5.0, 0.001, 1e6);
    int64_t x = 0, y = 0, width = 0, height = 0;
    if (arguments.Has("--at")) {
        const std::string at = arguments.Text("--at");
        const size_t comma = at.find(',');
        if (comma == std::string::npos) throw UsageError("--at wants X,Y");
        // For "120,40" the parts are "120" and "40". Negative positions are accepted, since a
        // window may start left of or above the screen.
        x = IntegerFrom(at.substr(0, comma), "--at", -100000, 100000);
        y = IntegerFrom(at.substr(comma + 1), "--at", -100000, 100000);
    }
    if (arguments.Has("--size")) {
        const std::string size = arguments.Text("--size");
        const size_t times = size.find('x');
        if (times == std::string::npos) throw UsageError("--size wants WxH");
        // The lower limit of 1 keeps 0 free as the mark for "no --size given", which is tested
        // further down.
        width = IntegerFrom(size.substr(0, times), "--size", 1, 16384);
        height = IntegerFrom(size.substr(times + 1), "--size", 1, 16384);
    }

    // The session's destructor unloads the device on every way out of this function, including an
    // exception from one of the option reads below.
    HostSession session(arguments);
    CZYNSPECDEVICE& device = session.Device();
    SetGain(device, arguments, "--gain-r", 303);
    SetGain(device, arguments, "--gain-g", 304);
    SetGain(device, arguments, "--gain-b", 305);
    if (arguments.Has("--gamma")) {
        const auto gamma = static_cast<float>(arguments.Real("--gamma", 1.0, 0.01, 10.0));
        Report("SetGamma", device.SetGamma(gamma, 1));
    }
    if (arguments.Has("--bayer-filter")) {
        const auto filter = static_cast<uint32_t>(arguments.Integer("--bayer-filter", 1, 0, 2));
        Report("SetParameter(100)", device.SetParameter(100, filter));
    }
    // No --size: the window takes the image size from parameters 10 and 11. Their results are not
    // examined; a value still 0 afterwards falls back to 640 or 480, each on its own.
    if (width == 0) {
        uint32_t w = 0, h = 0;
        device.GetParameter(10, &w);
        device.GetParameter(11, &h);
        width = w != 0 ? w : 640;
        height = h != 0 ? h : 480;
    }
    const bool browser = arguments.Has("--browser"), terminal = arguments.Has("--terminal");
    // Only x moves, and an explicit --at wins even if it puts the video over the tool windows.
    if ((browser || terminal) && !arguments.Has("--at")) x = kBesideToolWindows;
    const auto ix = static_cast<int32_t>(x), iy = static_cast<int32_t>(y);
    const auto iw = static_cast<int32_t>(width), ih = static_cast<int32_t>(height);
    device.SetDisplayTitle("zyn-host display");
    // The same four numbers go to Screenshot later, so the window and the picture of it cover one
    // rectangle. Changing them in between would photograph the wrong place.
    Report("SetDisplayPosition", device.SetDisplayPosition(ix, iy));
    Report("SetDisplaySize", device.SetDisplaySize(iw, ih));
    Report("SetParameter(205, 1)", device.SetParameter(205, 1));
    Report("ShowDisplay", device.ShowDisplay());
    if (browser) Report("SetParameter(510, 1)", device.SetParameter(510, 1));
    if (terminal) Report("SetParameter(900, 1)", device.SetParameter(900, 1));
    const int32_t started = device.StartCapture();
    Report("StartCapture", started);
    // Without a stream there is nothing to wait for or to photograph; the session's destructor
    // unloads the device.
    if (started != ZYN_OK) return 1;
    Say("live video for %g s\n", seconds);
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    int status = 0;
    // The screenshot is taken while capture runs and the window is still open; after CloseDisplay
    // the screen would no longer show it.
    if (arguments.Has("--screenshot")) {
        const std::string path = arguments.Text("--screenshot");
        std::string error;
        if (Screenshot(path, ix, iy, iw, ih, &error)) {
            Say("screenshot: %s (%d x %d)\n", path.c_str(), iw, ih);
        } else {
            Say("screenshot: %s\n", error.c_str());
            // A failed screenshot changes the exit status but does not return, so that capture and
            // windows are still shut down below.
            status = 1;
        }
    }
    // Shut-down runs in the opposite order of the start: capture first, then terminal and browser
    // if they were opened, and the display last.
    Report("StopCapture", device.StopCapture());
    if (terminal) Report("SetParameter(900, 0)", device.SetParameter(900, 0));
    if (browser) Report("SetParameter(510, 0)", device.SetParameter(510, 0));
    Report("CloseDisplay", device.CloseDisplay());
    return status;
}

}  // namespace

// RunDisplay and kOptions have internal linkage, so this record is the way the rest of the program
// reaches them.
const Command kDisplayCommand = {
    "display",
    "display [--seconds S] [--gain-r G] [--gain-g G] [--gain-b G] [--gamma G] [--bayer-filter N] "
    "[--browser] [--terminal]",
    "live video in the driver's main display window",
    "Shows the camera's frames in the driver's main display window (ShowDisplay with the\n"
    "live display on, parameter 205) for S seconds. The window is real where the SDK has a\n"
    "screen (Linux: SDL2 on X11 with DISPLAY set); elsewhere it stays headless and the\n"
    "command only streams. --screenshot writes the window as the screen shows it.\n"
    "--browser opens the feature browser beside it (every feature of the camera with its\n"
    "type, value and access; click a writable value to change it), --terminal the serial\n"
    "terminal (port 1 of the IP engine, or port 0; type a line and press Enter).\n",
    kOptions,
    RunDisplay,
};

}  // namespace zynhost
