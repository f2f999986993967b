// The SDK's display windows on a Windows desktop (under Wine, on a virtual X
// server): the checks of ScreenChecks.h, with what the windows show read
// back through GDI; and what only Windows has: windows opened by a thread
// without a message loop (this one), closes by the host, the driver's main
// display showing a streaming camera's colour bars.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DriverFixture.h"
#include "GdiReadBack.h"
#include "ScreenChecks.h"
#include "zynsdk/PvGUI.h"
#include "zynsdk/testing/TestHooks.h"

namespace {

using zyn::test::GdiReadBack;
using zyn::test::HaveScreen;
using zyn::test::Rgb;
using zyn::test::WaitFor;

HWND Hwnd(const PvWnd& window) { return static_cast<HWND>(window.GetHandle()); }

// The desktop as the screen checks see it.
class GdiScreen {
  public:
    using Handle = HWND;
    static constexpr const char* kWhat = "desktop";

    bool Ok() const { return gdi_.Ok(); }
    HWND Of(const PvWnd& window) const { return Hwnd(window); }
    int Distance(HWND window, int x, int y, int width, int height, Rgb want) const {
        return gdi_.Distance(window, x, y, width, height, want);
    }
    bool Geometry(HWND window, int& x, int& y, int& width, int& height, HWND& parent) const {
        return GdiReadBack::Geometry(window, x, y, width, height, parent);
    }
    bool ClientSize(HWND window, int& width, int& height) const {
        RECT client;
        if (!GetClientRect(window, &client)) return false;
        width = client.right;
        height = client.bottom;
        return true;
    }
    bool TopLevel(HWND window) const {
        return (GetWindowLongPtrW(window, GWL_STYLE) & WS_CHILD) == 0;
    }
    bool Exists(HWND window) const { return IsWindow(window) != FALSE; }
    bool HasControlId(HWND window, int id) const { return GetDlgCtrlID(window) == id; }
    HWND MakeHost(int width, int height, Rgb colour) {
        return gdi_.MakeWindow(0, 0, width, height, colour);
    }
    void DestroyHost(HWND host) { GdiReadBack::Destroy(host); }
    // A top-level window has a frame: a child of a host of that size has
    // the whole size as its client area.
    void ShowWithClient(PvDisplayWnd& window, int width, int height) {
        HWND host = MakeHost(width, height, {0, 0, 0});
        ASSERT_NE(host, nullptr);
        hosts_.push_back(host);
        window.SetPosition(0, 0, width, height);
        ASSERT_TRUE(window.Create(host, 2010).IsOK());
    }
    std::string Title(HWND window) const {
        wchar_t title[64] = {};
        const int length = GetWindowTextW(window, title, 64);
        std::string utf8(static_cast<size_t>(length) * 3, '\0');
        const int size = WideCharToMultiByte(CP_UTF8, 0, title, length, utf8.data(),
                                             static_cast<int>(utf8.size()), nullptr, nullptr);
        utf8.resize(static_cast<size_t>(std::max(size, 0)));
        return utf8;
    }
    void UserMoves(HWND window, int x, int y, int width, int height) {
        SetWindowPos(window, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
    }
    // The user clicks the close button.
    void UserCloses(HWND window) { PostMessageW(window, WM_SYSCOMMAND, SC_CLOSE, 0); }

    GdiReadBack& Gdi() { return gdi_; }

    ~GdiScreen() {
        for (HWND host : hosts_) GdiReadBack::Destroy(host);
    }

  private:
    GdiReadBack gdi_;
    std::vector<HWND> hosts_;  // made by ShowWithClient
};

}  // namespace

namespace zyn::test {
INSTANTIATE_TYPED_TEST_SUITE_P(Gdi, ScreenTest, GdiScreen);
}  // namespace zyn::test

namespace {

class Win32ScreenTest : public zyn::test::ScreenTest<GdiScreen> {
  protected:
    GdiReadBack& gdi_ = screen_.Gdi();
};

TEST_F(Win32ScreenTest, AHostClosingItsWindowClosesTheDisplayInIt) {
    HWND host = Host(300, 200, {0, 0, 0});
    PvDisplayWnd window;
    window.SetPosition(10, 10, 100, 80);
    ASSERT_TRUE(window.Create(host, 2011).IsOK());
    HWND child = Hwnd(window);
    ASSERT_TRUE(IsWindow(child));
    // A close request for the child is the host's business, not the user's.
    SendMessageW(child, WM_CLOSE, 0, 0);
    EXPECT_TRUE(IsWindow(child));
    EXPECT_NE(window.GetHandle(), nullptr);

    GdiReadBack::Destroy(host);
    ASSERT_TRUE(WaitFor([&] { return window.GetHandle() == nullptr; }));
    EXPECT_FALSE(IsWindow(child));
    EXPECT_TRUE(window.TakeUserClosed());
    window.Close();
}

// A host whose thread runs no message loop makes its window, puts a display
// in it, moves it and closes it: the UI thread may have to wait for the
// host's thread (Windows sends some messages about a child to its parent's
// thread), which the slots serve while they wait, so nothing hangs.
TEST_F(Win32ScreenTest, AHostThreadWithoutALoopMovesAndClosesTheDisplayInItsWindow) {
    HWND host = gdi_.MakeWindowHere(0, 0, 300, 200, {0, 0, 0});
    ASSERT_NE(host, nullptr);
    for (int round = 0; round < 2; ++round) {
        PvDisplayWnd window;
        window.SetPosition(10, 10, 100, 80);
        ASSERT_TRUE(window.Create(host, 2010).IsOK());
        HWND child = Hwnd(window);
        ASSERT_TRUE(IsWindow(child));
        EXPECT_EQ(GetParent(child), host);
        for (int step = 0; step < 3; ++step) window.SetPosition(20 * step, 10, 100 + step, 80);
        window.Close();
        EXPECT_FALSE(IsWindow(child));
        EXPECT_EQ(window.GetHandle(), nullptr);
    }
    DestroyWindow(host);
}

// The driver's main display inside a host's window: the camera streams its
// colour bars (BayerRG8), the display shows them demosaiced, with the red
// gain the host set.
class Win32MainDisplayTest : public zyn::test::DriverTest {
  protected:
    void SetUp() override {
        if (!HaveScreen(gdi_.Ok(), "desktop")) return;
        DriverTest::SetUp();
    }

    GdiReadBack gdi_;
};

TEST_F(Win32MainDisplayTest, ShowsTheStreamingCamerasColourBarsInTheHostsWindow) {
    auto config = zyn::test::UniqueCameraConfig(0x0049);  // a colour camera
    config.width = 320;
    config.height = 240;
    config.pixelFormat = "BayerRG8";
    config.frameRate = 100.0;
    AddCamera(config);
    ASSERT_NE(Load(), nullptr);
    HWND host = gdi_.MakeWindow(0, 0, 400, 300, {0, 0, 0});
    ASSERT_NE(host, nullptr);

    ASSERT_EQ(Host()->SetDisplayPosition(40, 30), 0);
    ASSERT_EQ(Host()->SetDisplaySize(320, 240), 0);
    ASSERT_EQ(Host()->SetParameter(206, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(host))),
              0);
    HWND display = Hwnd(device_->Display().MainWindow());
    ASSERT_TRUE(IsWindow(display));
    EXPECT_EQ(GetParent(display), host);
    EXPECT_EQ(GetDlgCtrlID(display), 2010);
    ASSERT_EQ(Host()->ShowDisplay(), 0);
    ASSERT_EQ(Host()->SetParameter(301, 2), 0);   // colour mode: Bayer RG
    ASSERT_EQ(Host()->SetParameter(303, 50), 0);  // red gain 0.50
    ASSERT_EQ(Host()->SetParameter(205, 1), 0);
    ASSERT_EQ(Host()->StartCapture(), 0);
    const PvDisplayWnd& main = device_->Display().MainWindow();
    ASSERT_TRUE(WaitFor([&] { return zynsdk::TestHooks::FramesPainted(main) >= 3; }));

    // Eight bars of 40 pixels, shown at 1:1; the middle of each, below the
    // frame counter and above the ramp.
    const Rgb bars[8] = {{127, 255, 255}, {127, 255, 0}, {0, 255, 255}, {0, 255, 0},
                         {127, 0, 255},   {127, 0, 0},   {0, 0, 255},   {0, 0, 0}};
    for (int bar = 0; bar < 8; ++bar) {
        SCOPED_TRACE(bar);
        int distance = -1;
        WaitFor([&] {
            distance = gdi_.Distance(host, 40 + bar * 40 + 8, 30 + 16, 24, 120, bars[bar]);
            return distance >= 0 && distance <= 2;
        });
        EXPECT_LE(distance, 2);
    }
    EXPECT_EQ(gdi_.Distance(host, 0, 0, 400, 30, {0, 0, 0}), 0) << "the host's own area";
    ASSERT_EQ(Host()->StopCapture(), 0);
    ASSERT_EQ(Host()->CloseDisplay(), 0);
    EXPECT_FALSE(IsWindow(display));
    GdiReadBack::Destroy(host);
}

}  // namespace
