// A user's input through the X server's XTEST extension.
#include "XReadBack.h"  // first: it includes GoogleTest before Xlib
// clang-format off
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
// clang-format on

namespace zyn::test {

namespace {

void ButtonAt(::Display* display, Window window, int x, int y, unsigned button) {
    int rootX = 0, rootY = 0;
    Window child = 0;
    XTranslateCoordinates(display, window, DefaultRootWindow(display), x, y, &rootX, &rootY,
                          &child);
    // The pointer moves into place, as a hand on a mouse does: a window
    // learns where the pointer is from its motion.
    XTestFakeMotionEvent(display, -1, rootX + 1, rootY, CurrentTime);
    XTestFakeMotionEvent(display, -1, rootX, rootY, CurrentTime);
    XTestFakeButtonEvent(display, button, True, CurrentTime);
    XTestFakeButtonEvent(display, button, False, CurrentTime);
    XSync(display, False);
}

}  // namespace

void XReadBack::Click(Window window, int x, int y) { ButtonAt(display_, window, x, y, 1); }

void XReadBack::Wheel(Window window, int x, int y, bool down) {
    ButtonAt(display_, window, x, y, down ? 5 : 4);
}

void XReadBack::Focus(Window window) {
    XSetInputFocus(display_, window, RevertToParent, CurrentTime);
    XSync(display_, False);
}

void XReadBack::Press(unsigned long keysym) {
    const KeyCode code = XKeysymToKeycode(display_, keysym);
    XTestFakeKeyEvent(display_, code, True, CurrentTime);
    XTestFakeKeyEvent(display_, code, False, CurrentTime);
    XSync(display_, False);
}

void XReadBack::Type(const std::string& text) {
    const KeyCode shift = XKeysymToKeycode(display_, XK_Shift_L);
    for (const char c : text) {
        const auto keysym = static_cast<KeySym>(static_cast<unsigned char>(c));
        const KeyCode code = XKeysymToKeycode(display_, keysym);
        // Shifted when the key's plain symbol is another one.
        int count = 0;
        KeySym* symbols = XGetKeyboardMapping(display_, code, 1, &count);
        const bool shifted = symbols != nullptr && count > 0 && symbols[0] != keysym;
        if (symbols != nullptr) XFree(symbols);
        if (shifted) XTestFakeKeyEvent(display_, shift, True, CurrentTime);
        XTestFakeKeyEvent(display_, code, True, CurrentTime);
        XTestFakeKeyEvent(display_, code, False, CurrentTime);
        if (shifted) XTestFakeKeyEvent(display_, shift, False, CurrentTime);
    }
    XSync(display_, False);
}

}  // namespace zyn::test
