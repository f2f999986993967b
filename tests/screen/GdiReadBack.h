// Reads windows back through GDI, as they are drawn: the client area of a
// window copied from its device context into a DIB of the test's.
#pragma once

#include <windows.h>  // lean, without min and max (CMakeLists.txt)

#include <thread>

#include "ScreenCases.h"

namespace zyn::test {

class GdiReadBack {
  public:
    GdiReadBack();
    ~GdiReadBack();
    GdiReadBack(const GdiReadBack&) = delete;
    GdiReadBack& operator=(const GdiReadBack&) = delete;

    // A desktop is there: a top-level window can be made.
    bool Ok() const { return ok_; }

    // Largest per-channel distance of any pixel of the client region from
    // `want` (-1 when the region cannot be read).
    int Distance(HWND window, int x, int y, int width, int height, Rgb want) const;
    Rgb Pixel(HWND window, int x, int y) const;
    // Geometry relative to the parent (or the screen), the parent.
    static bool Geometry(HWND window, int& x, int& y, int& width, int& height, HWND& parent);
    // A host's window: frameless, top-level, in one colour, served by a
    // thread of the host's with a message loop. Destroy closes it there.
    HWND MakeWindow(int x, int y, int width, int height, Rgb background);
    // The same on the calling thread, which may run no message loop.
    HWND MakeWindowHere(int x, int y, int width, int height, Rgb background);
    static void Destroy(HWND window);

  private:
    bool ok_ = false;
    std::thread host_;
    DWORD hostThreadId_ = 0;
};

}  // namespace zyn::test
