/*
 * Reads pixels, geometry and titles back from the X server, and acts on windows as a host or a
 * window manager would, over one display connection that lives as long as the object. Calls that
 * change a window end in XSync, so the server has processed the request when they return and a
 * read that follows sees its effect. What another client does in answer may still be pending then.
 */
#include "XReadBack.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "zynsdk/PvGUI.h"

namespace zyn::test {

// The SDK handle is pointer-sized but carries the window's number itself, so it is converted and
// never dereferenced; a null handle becomes 0.
Window Xid(const PvWnd& window) {
    return static_cast<Window>(reinterpret_cast<uintptr_t>(window.GetHandle()));
}

// A null name makes Xlib use the DISPLAY variable. A failed open leaves display_ null, so check
// Ok() before the other calls, which use it untested.
XReadBack::XReadBack() : display_(XOpenDisplay(nullptr)) {}

XReadBack::~XReadBack() {
    if (display_ != nullptr) XCloseDisplay(display_);
}

int XReadBack::Distance(Window window, int x, int y, int width, int height, Rgb want) const {
    XImage* image = XGetImage(display_, window, x, y, static_cast<unsigned>(width),
                              static_cast<unsigned>(height), AllPlanes, ZPixmap);
    if (image == nullptr) return -1;
    int worst = 0;
    for (int j = 0; j < height; ++j) {
        for (int i = 0; i < width; ++i) {
            const unsigned long p = XGetPixel(image, i, j);
            const int r = static_cast<int>((p >> 16) & 0xFF), g = static_cast<int>((p >> 8) & 0xFF),
                      b = static_cast<int>(p & 0xFF);
            // The worst single channel counts, not a sum: with want {10, 20, 30}, pixel 0x0C1419
            // is (12, 20, 25), its distances are 2, 0 and 5, and worst becomes 5.
            worst =
                std::max({worst, std::abs(r - want.r), std::abs(g - want.g), std::abs(b - want.b)});
        }
    }
    XDestroyImage(image);
    return worst;
}

Rgb XReadBack::Pixel(Window window, int x, int y) const {
    // Real channels are masked to 0..255, so -1 can't be mistaken for a colour.
    Rgb rgb{-1, -1, -1};
    XImage* image = XGetImage(display_, window, x, y, 1, 1, AllPlanes, ZPixmap);
    if (image == nullptr) return rgb;
    const unsigned long p = XGetPixel(image, 0, 0);
    rgb = {static_cast<int>((p >> 16) & 0xFF), static_cast<int>((p >> 8) & 0xFF),
           static_cast<int>(p & 0xFF)};
    XDestroyImage(image);
    return rgb;
}

bool XReadBack::Geometry(Window window, int& x, int& y, int& width, int& height,
                         Window& parent) const {
    XWindowAttributes attributes;
    if (XGetWindowAttributes(display_, window, &attributes) == 0) return false;
    x = attributes.x;
    y = attributes.y;
    width = attributes.width;
    height = attributes.height;
    Window root = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (XQueryTree(display_, window, &root, &parent, &children, &count) == 0) return false;
    // Only the parent is wanted, but Xlib allocates the child list too and the caller must free
    // it; it is null for a window without children.
    if (children != nullptr) XFree(children);
    return true;
}

Window XReadBack::MakeWindow(int x, int y, int width, int height, unsigned long background) {
    const Window window = XCreateSimpleWindow(display_, DefaultRootWindow(display_), x, y,
                                              static_cast<unsigned>(width),
                                              static_cast<unsigned>(height), 0, 0, background);
    XMapWindow(display_, window);
    XSync(display_, False);
    return window;
}

void XReadBack::DestroyWindow(Window window) {
    XDestroyWindow(display_, window);
    XSync(display_, False);
}

void XReadBack::RequestClose(Window window) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    // The server closes nothing itself: the message reaches the client that created the window,
    // which decides what to do.
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display_, window, False, NoEventMask, &event);
    XSync(display_, False);
}

void XReadBack::MoveResize(Window window, int x, int y, int width, int height) {
    XMoveResizeWindow(display_, window, x, y, static_cast<unsigned>(width),
                      static_cast<unsigned>(height));
    XSync(display_, False);
}

namespace {
int IgnoreError(::Display*, XErrorEvent*) { return 0; }
}  // namespace

bool XReadBack::Exists(Window window) const {
    // Errors of earlier requests are delivered here, to the handler they belong to, before the
    // swap. Xlib's default handler would end the process on a window that is gone. The handler is
    // process-wide, so it is replaced only briefly.
    XSync(display_, False);
    auto* previous = XSetErrorHandler(IgnoreError);
    XWindowAttributes attributes;
    const bool exists = XGetWindowAttributes(display_, window, &attributes) != 0;
    XSync(display_, False);
    XSetErrorHandler(previous);
    return exists;
}

std::string XReadBack::Name(Window window) const {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* name = nullptr;
    // The length counts 32-bit units, so 64 reads at most 256 bytes of the title.
    if (XGetWindowProperty(display_, window, XInternAtom(display_, "_NET_WM_NAME", False), 0, 64,
                           False, AnyPropertyType, &type, &format, &count, &after,
                           &name) != Success ||
        name == nullptr) {
        return std::string();
    }
    std::string text(reinterpret_cast<char*>(name), count);
    XFree(name);
    return text;
}

}  // namespace zyn::test
