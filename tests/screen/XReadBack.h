// Reads windows back from the X server, as a user would see them, through
// a connection of the test's own.
#pragma once

// Before Xlib: its macros (None, Bool) clash with GoogleTest's names.
#include "ScreenCases.h"
// clang-format off
#include <X11/Xlib.h>
// clang-format on

#include <cstdint>
#include <functional>
#include <string>

class PvWnd;

namespace zyn::test {

// The X11 window of an SDK window (0 when it has none).
Window Xid(const PvWnd& window);

class XReadBack {
  public:
    XReadBack();
    ~XReadBack();
    XReadBack(const XReadBack&) = delete;
    XReadBack& operator=(const XReadBack&) = delete;

    bool Ok() const { return display_ != nullptr; }
    ::Display* Get() const { return display_; }

    // Largest per-channel distance of any pixel of the region from `want`
    // (-1 when the region cannot be read).
    int Distance(Window window, int x, int y, int width, int height, Rgb want) const;
    Rgb Pixel(Window window, int x, int y) const;
    // Geometry relative to the parent, and the parent.
    bool Geometry(Window window, int& x, int& y, int& width, int& height, Window& parent) const;
    // A plain top-level window of the test's (a host's window).
    Window MakeWindow(int x, int y, int width, int height, unsigned long background);
    void DestroyWindow(Window window);
    // Asks the window to close as a window manager does for the user.
    void RequestClose(Window window);
    // Moves and sizes the window as a window manager does for the user.
    void MoveResize(Window window, int x, int y, int width, int height);
    // The window still exists on the server.
    bool Exists(Window window) const;
    // The window's _NET_WM_NAME (UTF-8).
    std::string Name(Window window) const;

    // A user's input through the X server (XTEST): a left click at a point
    // of the window, the keyboard given to the window (as a window manager
    // does on a click), text typed key by key, one key pressed and released.
    void Click(Window window, int x, int y);
    // One notch of the mouse wheel at a point of the window, down or up.
    void Wheel(Window window, int x, int y, bool down);
    void Focus(Window window);
    void Type(const std::string& text);
    void Press(unsigned long keysym);

  private:
    ::Display* display_ = nullptr;
};

}  // namespace zyn::test
