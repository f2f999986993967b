// zyn-host display --browser --terminal, run as a user runs it: while the
// video plays, the feature browser and the terminal are on the screen with
// their titles and show something, and the command ends cleanly.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

// Xlib last: its macros clash with gtest's names.
#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include "XReadBack.h"

namespace {

using zyn::test::WaitFor;
using zyn::test::XReadBack;

// The windows go when the command ends, maybe while one is being read.
int IgnoreXError(::Display*, XErrorEvent*) { return 0; }

// The top-level window with this title (UTF-8), or 0.
Window Titled(::Display* display, const std::string& title) {
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count) == 0) {
        return 0;
    }
    const Atom name = XInternAtom(display, "_NET_WM_NAME", False);
    Window found = 0;
    for (unsigned i = 0; i < count && found == 0; ++i) {
        Atom type = 0;
        int format = 0;
        unsigned long length = 0, after = 0;
        unsigned char* text = nullptr;
        if (XGetWindowProperty(display, children[i], name, 0, 64, False, AnyPropertyType, &type,
                               &format, &length, &after, &text) == Success &&
            text != nullptr) {
            if (std::string(reinterpret_cast<char*>(text), length) == title) found = children[i];
            XFree(text);
        }
    }
    if (children != nullptr) XFree(children);
    return found;
}

// How many colours the window shows (text on a background gives several).
int Colours(::Display* display, Window window) {
    XWindowAttributes attributes;
    if (XGetWindowAttributes(display, window, &attributes) == 0) return 0;
    XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned>(attributes.width),
                              static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
    if (image == nullptr) return 0;
    std::vector<unsigned long> seen;
    for (int y = 0; y < attributes.height && seen.size() < 8; y += 2) {
        for (int x = 0; x < attributes.width && seen.size() < 8; x += 2) {
            const unsigned long p = XGetPixel(image, x, y) & 0xFFFFFF;
            bool known = false;
            for (unsigned long s : seen) known = known || s == p;
            if (!known) seen.push_back(p);
        }
    }
    XDestroyImage(image);
    return static_cast<int>(seen.size());
}

TEST(HostWindowsTest, DisplayOpensTheFeatureBrowserAndTheTerminal) {
    XReadBack x;
    if (!zyn::test::HaveScreen(x.Ok(), "X server")) {
        return;
    }
    XSetErrorHandler(IgnoreXError);
    const std::string command =
        std::string("'") + ZYN_HOST_PROGRAM + "' display --browser --terminal --seconds 3 2>&1";
    FILE* host = popen(command.c_str(), "r");
    ASSERT_NE(host, nullptr);
    // "设备参数控制" and "串口调试" as UTF-8.
    const std::string browserTitle =
        "\xe8\xae\xbe\xe5\xa4\x87\xe5\x8f\x82\xe6\x95\xb0\xe6\x8e\xa7\xe5\x88\xb6";
    const std::string terminalTitle = "\xe4\xb8\xb2\xe5\x8f\xa3\xe8\xb0\x83\xe8\xaf\x95";
    std::string output;
    char line[512];
    // The windows open before the video starts.
    while (output.find("live video") == std::string::npos && std::fgets(line, sizeof line, host)) {
        output += line;
    }
    // Both open at the SDK's place for them, the terminal last, on top; the
    // browser shows once raised, as a click on it would.
    Window browser = 0, terminal = 0;
    EXPECT_TRUE(WaitFor([&] {
        browser = Titled(x.Get(), browserTitle);
        terminal = Titled(x.Get(), terminalTitle);
        return browser != 0 && terminal != 0 && Colours(x.Get(), terminal) > 2;
    })) << output;
    if (browser != 0) {
        XRaiseWindow(x.Get(), browser);
        XSync(x.Get(), False);
        EXPECT_TRUE(WaitFor([&] { return Colours(x.Get(), browser) > 2; }));
    }
    while (std::fgets(line, sizeof line, host) != nullptr) output += line;
    EXPECT_EQ(pclose(host), 0) << output;
    for (const char* call : {"SetParameter(510, 1) -> ", "SetParameter(900, 1) -> ",
                             "SetParameter(900, 0) -> ", "SetParameter(510, 0) -> "}) {
        EXPECT_NE(output.find(call), std::string::npos) << call << "\n" << output;
    }
    EXPECT_EQ(Titled(x.Get(), browserTitle), 0u) << "closed at the end";
}

}  // namespace
