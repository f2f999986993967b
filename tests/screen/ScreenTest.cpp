// The SDK's display windows on a real X server: the checks of
// ScreenChecks.h, with what the windows show read back from the server.
#include <string>

#include "ScreenChecks.h"
#include "XReadBack.h"

namespace {

using zyn::test::Rgb;
using zyn::test::XReadBack;

// The X server as the screen checks see it.
class XScreen {
  public:
    using Handle = Window;
    static constexpr const char* kWhat = "X server";

    bool Ok() const { return x_.Ok(); }  // DISPLAY names a server that answers
    Window Of(const PvWnd& window) const { return zyn::test::Xid(window); }
    int Distance(Window window, int x, int y, int width, int height, Rgb want) const {
        return x_.Distance(window, x, y, width, height, want);
    }
    bool Geometry(Window window, int& x, int& y, int& width, int& height, Window& parent) const {
        return x_.Geometry(window, x, y, width, height, parent);
    }
    bool ClientSize(Window window, int& width, int& height) const {
        int x = 0, y = 0;
        Window parent = 0;
        return x_.Geometry(window, x, y, width, height, parent);
    }
    bool TopLevel(Window window) const {
        int x = 0, y = 0, w = 0, h = 0;
        Window parent = 0;
        return x_.Geometry(window, x, y, w, h, parent) && parent == DefaultRootWindow(x_.Get());
    }
    bool Exists(Window window) const { return x_.Exists(window); }
    bool HasControlId(Window, int) const { return true; }  // X windows have none
    Window MakeHost(int width, int height, Rgb colour) {
        const unsigned long pixel = (static_cast<unsigned long>(colour.r) << 16) |
                                    (static_cast<unsigned long>(colour.g) << 8) |
                                    static_cast<unsigned long>(colour.b);
        return x_.MakeWindow(0, 0, width, height, pixel);
    }
    void DestroyHost(Window host) { x_.DestroyWindow(host); }
    // A top-level window is all client area.
    void ShowWithClient(PvDisplayWnd& window, int width, int height) {
        window.SetPosition(0, 0, width, height);
        ASSERT_TRUE(window.ShowModeless().IsOK());
    }
    std::string Title(Window window) const { return x_.Name(window); }
    void UserMoves(Window window, int x, int y, int width, int height) {
        x_.MoveResize(window, x, y, width, height);
    }
    void UserCloses(Window window) { x_.RequestClose(window); }

  private:
    XReadBack x_;
};

}  // namespace

namespace zyn::test {
INSTANTIATE_TYPED_TEST_SUITE_P(X11, ScreenTest, XScreen);
}  // namespace zyn::test
