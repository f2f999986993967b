// The SDK's display windows on a Windows desktop (under Wine, on a virtual X
// server): what the window shows, read back through GDI, for each pixel
// type and colour setting; the background around a scaled image; a display
// inside a host's window; windows opened by a thread without a message
// loop (this one); moving, resizing and closing while frames stream in;
// closes by the user and by the host; the driver's main display showing a
// streaming camera's colour bars.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "DriverFixture.h"
#include "GdiReadBack.h"
#include "zynsdk/PvGUI.h"
#include "zynsdk/testing/TestHooks.h"

namespace {

using zyn::test::GdiReadBack;
using zyn::test::kPaintCases;
using zyn::test::PaintCase;
using zyn::test::Rgb;
using zyn::test::UniformFrame;
using zyn::test::WaitFor;

HWND Hwnd(const PvWnd& window) { return static_cast<HWND>(window.GetHandle()); }

bool ScreenRequired() {
    const char* require = std::getenv("ZYN_REQUIRE_SCREEN");
    return require != nullptr && std::string(require) == "1";
}

// The image's place in a client area of outW x outH: scaled to fit, aspect
// kept, centred.
RECT Fitted(int imageW, int imageH, int outW, int outH) {
    const double scale =
        std::min(static_cast<double>(outW) / imageW, static_cast<double>(outH) / imageH);
    const int w = static_cast<int>(imageW * scale + 0.5),
              h = static_cast<int>(imageH * scale + 0.5);
    RECT rect;
    rect.left = (outW - w) / 2;
    rect.top = (outH - h) / 2;
    rect.right = rect.left + w;
    rect.bottom = rect.top + h;
    return rect;
}

class Win32ScreenTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!gdi_.Ok()) {
            if (ScreenRequired()) FAIL() << "no desktop although ZYN_REQUIRE_SCREEN=1";
            GTEST_SKIP() << "no desktop";
        }
    }
    void TearDown() override {
        for (HWND host : hosts_) GdiReadBack::Destroy(host);
    }

    HWND Host(int width, int height, Rgb colour) {
        HWND host = gdi_.MakeWindow(0, 0, width, height, colour);
        EXPECT_NE(host, nullptr);
        hosts_.push_back(host);
        return host;
    }

    // Shows a uniform frame and waits until the window has painted it.
    void Show(PvDisplayWnd& window, PvPixelType type, uint32_t width, uint32_t height, Rgb colour) {
        std::vector<uint8_t> bytes =
            UniformFrame(type, width, height, colour.r, colour.g, colour.b);
        PvBuffer frame;
        ASSERT_TRUE(frame.Attach(bytes.data(), width, height, type).IsOK());
        const uint64_t painted = zynsdk::TestHooks::FramesPainted(window);
        ASSERT_TRUE(window.Display(frame).IsOK());
        frame.Detach();
        ASSERT_TRUE(WaitFor([&] { return zynsdk::TestHooks::FramesPainted(window) > painted; }));
    }

    // Waits until the client region shows the colour (within `tolerance`);
    // the distance last seen.
    int Shows(HWND window, int x, int y, int width, int height, Rgb want, int tolerance = 2) {
        int distance = -1;
        WaitFor([&] {
            distance = gdi_.Distance(window, x, y, width, height, want);
            return distance >= 0 && distance <= tolerance;
        });
        return distance;
    }

    GdiReadBack gdi_;
    std::vector<HWND> hosts_;
};

TEST_F(Win32ScreenTest, PaintsEachPixelTypeScaledToTheWindow) {
    for (const PaintCase& c : kPaintCases) {
        SCOPED_TRACE(c.name);
        PvDisplayWnd window;
        PvFilterRGB filter;
        filter.SetGainR(c.gainR);
        filter.SetGainG(c.gainG);
        filter.SetGainB(c.gainB);
        filter.SetOffsetR(c.offsetR);
        filter.SetOffsetG(c.offsetG);
        filter.SetOffsetB(c.offsetB);
        window.GetConverter().SetRGBFilter(&filter);
        window.GetConverter().SetBayerFilter(c.filter);
        window.SetBackgroundColor(255, 0, 255);
        ASSERT_TRUE(window.SetPosition(20, 30, 320, 240).IsOK());
        ASSERT_TRUE(window.ShowModeless().IsOK());
        ASSERT_TRUE(zynsdk::TestHooks::IsOnScreen(window));
        HWND hwnd = Hwnd(window);
        EXPECT_EQ(GetWindowLongPtrW(hwnd, GWL_STYLE) & WS_CHILD, 0);
        RECT client;
        ASSERT_TRUE(GetClientRect(hwnd, &client));
        ASSERT_GT(client.right, 40);
        ASSERT_GT(client.bottom, 40);
        // 64 x 48 fills the client area several times over.
        Show(window, c.type, 64, 48, c.given);
        const RECT image = Fitted(64, 48, client.right, client.bottom);
        EXPECT_LE(Shows(hwnd, image.left + 8, image.top + 8, image.right - image.left - 16,
                        image.bottom - image.top - 16, c.shown),
                  2);
        window.Close();
        EXPECT_FALSE(IsWindow(hwnd));
    }
}

TEST_F(Win32ScreenTest, KeepsTheImageAspectOnTheBackgroundColour) {
    HWND host = Host(320, 240, {0, 0, 0});
    PvDisplayWnd window;
    window.SetBackgroundColor(20, 40, 60);
    window.SetPosition(0, 0, 320, 240);
    ASSERT_TRUE(window.Create(host, 2010).IsOK());
    ASSERT_TRUE(zynsdk::TestHooks::IsOnScreen(window));
    EXPECT_LE(Shows(Hwnd(window), 0, 0, 320, 240, {20, 40, 60}), 0) << "no frame yet";
    // 32 x 48 is shown 160 x 240 in the middle, background left and right.
    Show(window, PvPixelTypes::RGB8Packed, 32, 48, {250, 250, 0});
    EXPECT_LE(Shows(Hwnd(window), 80, 0, 160, 240, {250, 250, 0}), 0);
    EXPECT_LE(Shows(Hwnd(window), 0, 0, 80, 240, {20, 40, 60}), 0);
    window.SetBackgroundColor(200, 10, 10);
    EXPECT_LE(Shows(Hwnd(window), 240, 0, 80, 240, {200, 10, 10}), 0);
}

TEST_F(Win32ScreenTest, EmbedsInAHostWindowAndFollowsItsGeometry) {
    HWND host = Host(400, 300, {0, 0, 0});
    PvDisplayWnd window;
    window.SetPosition(50, 60, 200, 150);
    ASSERT_TRUE(window.Create(host, 2010).IsOK());
    ASSERT_TRUE(zynsdk::TestHooks::IsOnScreen(window));
    int x = 0, y = 0, w = 0, h = 0;
    HWND parent = nullptr;
    ASSERT_TRUE(GdiReadBack::Geometry(Hwnd(window), x, y, w, h, parent));
    EXPECT_EQ(parent, host);
    EXPECT_EQ(GetDlgCtrlID(Hwnd(window)), 2010);
    EXPECT_EQ((std::vector<int>{x, y, w, h}), (std::vector<int>{50, 60, 200, 150}));
    Show(window, PvPixelTypes::BayerRG8, 40, 30, {0, 200, 0});
    EXPECT_LE(Shows(host, 60, 70, 180, 130, {0, 200, 0}), 2);
    EXPECT_LE(Shows(host, 0, 0, 400, 50, {0, 0, 0}), 0) << "the host's own area";

    window.SetPosition(100, 20, 120, 90);
    EXPECT_TRUE(WaitFor([&] {
        return GdiReadBack::Geometry(Hwnd(window), x, y, w, h, parent) && x == 100 && y == 20 &&
               w == 120 && h == 90;
    }));
    Show(window, PvPixelTypes::BayerRG8, 40, 30, {0, 0, 220});
    EXPECT_LE(Shows(host, 105, 25, 110, 80, {0, 0, 220}), 2);
    EXPECT_LE(Shows(host, 0, 150, 400, 150, {0, 0, 0}), 0) << "where the display was";
}

TEST_F(Win32ScreenTest, AParentThatIsNoWindowLeavesItHeadless) {
    PvDisplayWnd window;
    ASSERT_TRUE(window.Create(reinterpret_cast<PvWindowHandle>(uintptr_t{0x7ffff0}), 2010).IsOK());
    EXPECT_FALSE(zynsdk::TestHooks::IsOnScreen(window));
    EXPECT_NE(window.GetHandle(), nullptr);
    std::vector<uint8_t> bytes(16, 7);
    PvBuffer frame;
    ASSERT_TRUE(frame.Attach(bytes.data(), 4, 4, PvPixelTypes::Mono8).IsOK());
    EXPECT_TRUE(window.Display(frame).IsOK());
    frame.Detach();
    EXPECT_EQ(zynsdk::TestHooks::FramesDisplayed(window), 1u);
}

TEST_F(Win32ScreenTest, MovesResizesAndClosesWhileFramesStream) {
    PvDisplayWnd window;
    window.SetPosition(0, 0, 160, 120);
    ASSERT_TRUE(window.ShowModeless().IsOK());
    std::atomic<bool> stop{false};
    std::atomic<int> unexpected{0};
    std::thread feeder([&] {
        std::vector<uint8_t> bytes = UniformFrame(PvPixelTypes::BayerRG8, 64, 48, 90, 90, 90);
        PvBuffer frame;
        frame.Attach(bytes.data(), 64, 48, PvPixelTypes::BayerRG8);
        while (!stop) {
            const PvResult shown = window.Display(frame);
            if (!shown.IsOK() && shown != PvResult::NOT_INITIALIZED) ++unexpected;
        }
        frame.Detach();
    });
    for (int round = 0; round < 3; ++round) {
        for (int step = 0; step < 3; ++step) {
            const int x = 10 * step, y = 5 * step, w = 200 + 40 * step, h = 150 + 30 * step;
            window.SetPosition(x, y, w, h);
            int gx = 0, gy = 0, gw = 0, gh = 0;
            HWND parent = nullptr;
            EXPECT_TRUE(WaitFor([&] {
                return GdiReadBack::Geometry(Hwnd(window), gx, gy, gw, gh, parent) && gx == x &&
                       gy == y && gw == w && gh == h;
            }));
            RECT client;
            ASSERT_TRUE(GetClientRect(Hwnd(window), &client));
            const RECT image = Fitted(64, 48, client.right, client.bottom);
            EXPECT_LE(Shows(Hwnd(window), image.left, image.top, image.right - image.left,
                            image.bottom - image.top, {90, 90, 90}),
                      2);
        }
        HWND closed = Hwnd(window);
        window.Close();
        EXPECT_EQ(window.GetHandle(), nullptr);
        EXPECT_FALSE(IsWindow(closed));
        ASSERT_TRUE(window.ShowModeless().IsOK());
        ASSERT_TRUE(zynsdk::TestHooks::IsOnScreen(window));
    }
    stop = true;
    feeder.join();
    EXPECT_EQ(unexpected, 0);
    // The painter took only the newest frames.
    EXPECT_LT(zynsdk::TestHooks::FramesPainted(window), zynsdk::TestHooks::FramesDisplayed(window));
}

TEST_F(Win32ScreenTest, AUserMoveIsKeptAndAUserCloseLeavesNoWindow) {
    PvDisplayWnd window;
    window.SetPosition(30, 40, 200, 150);
    // "串口调试" as GBK, shown as UTF-16.
    window.SetTitle(PvString("\xb4\xae\xbf\xda\xb5\xf7\xca\xd4"));
    ASSERT_TRUE(window.ShowModeless().IsOK());
    HWND hwnd = Hwnd(window);
    wchar_t title[32] = {};
    GetWindowTextW(hwnd, title, 32);
    EXPECT_EQ(std::wstring(title), L"\u4e32\u53e3\u8c03\u8bd5");

    // The user drags and sizes the window.
    SetWindowPos(hwnd, nullptr, 70, 80, 300, 200, SWP_NOZORDER | SWP_NOACTIVATE);
    int32_t x = 0, y = 0, w = 0, h = 0;
    EXPECT_TRUE(WaitFor([&] {
        window.GetPosition(x, y, w, h);
        return x == 70 && y == 80 && w == 300 && h == 200;
    })) << x
        << "," << y << " " << w << "x" << h;

    // The user clicks the close button.
    PostMessageW(hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
    ASSERT_TRUE(WaitFor([&] { return window.GetHandle() == nullptr; }));
    EXPECT_FALSE(IsWindow(hwnd));
    EXPECT_TRUE(window.TakeUserClosed());
    std::vector<uint8_t> bytes(16, 7);
    PvBuffer frame;
    ASSERT_TRUE(frame.Attach(bytes.data(), 4, 4, PvPixelTypes::Mono8).IsOK());
    EXPECT_EQ(window.Display(frame), PvResult::NOT_INITIALIZED);
    frame.Detach();
    window.GetPosition(x, y, w, h);
    EXPECT_EQ((std::vector<int32_t>{x, y, w, h}), (std::vector<int32_t>{70, 80, 300, 200}));
    ASSERT_TRUE(window.ShowModeless().IsOK());
    EXPECT_TRUE(zynsdk::TestHooks::IsOnScreen(window));
}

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
        if (!gdi_.Ok()) {
            if (ScreenRequired()) FAIL() << "no desktop although ZYN_REQUIRE_SCREEN=1";
            GTEST_SKIP() << "no desktop";
        }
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
