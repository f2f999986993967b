// The SDK's display windows on a real X server: what the window shows, read
// back from the server, for each pixel type and colour setting; the
// background around a scaled image; a display inside a host's window;
// moving, resizing and closing while frames stream in; a close by the user.
#include <X11/Xatom.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "XReadBack.h"
#include "zynsdk/PvGUI.h"
#include "zynsdk/testing/TestHooks.h"

namespace {

using zyn::test::kPaintCases;
using zyn::test::PaintCase;
using zyn::test::Rgb;
using zyn::test::UniformFrame;
using zyn::test::WaitFor;
using zyn::test::XReadBack;

// The window's handle carries the X window id itself, not a pointer to follow. A null handle, as
// after Close, becomes 0.
Window Xid(const PvWnd& window) {
    return static_cast<Window>(reinterpret_cast<uintptr_t>(window.GetHandle()));
}

class ScreenTest : public ::testing::Test {
  protected:
    // Without a usable X server the tests are skipped, unless ZYN_REQUIRE_SCREEN is exactly "1",
    // which turns the skip into a failure. Either way the test body does not run.
    void SetUp() override {
        const char* display = std::getenv("DISPLAY");
        const char* require = std::getenv("ZYN_REQUIRE_SCREEN");
        const bool required = require != nullptr && std::string(require) == "1";
        if (display == nullptr || *display == '\0' || !x_.Ok()) {
            if (required) FAIL() << "no X server although ZYN_REQUIRE_SCREEN=1";
            GTEST_SKIP() << "no X server";
        }
    }

    // Shows a uniform frame and waits until the window has painted it.
    void Show(PvDisplayWnd& window, PvPixelType type, uint32_t width, uint32_t height, Rgb colour) {
        std::vector<uint8_t> bytes =
            UniformFrame(type, width, height, colour.r, colour.g, colour.b);
        PvBuffer frame;
        ASSERT_TRUE(frame.Attach(bytes.data(), width, height, type).IsOK());
        // Read before Display, because the window may paint before that call returns. A count
        // taken afterwards could already include this frame, and the wait would then run to its
        // limit.
        const uint64_t painted = zynsdk::TestHooks::FramesPainted(window);
        ASSERT_TRUE(window.Display(frame).IsOK());
        // Detached before the paint is awaited, so painting must not depend on the caller's buffer
        // staying attached.
        frame.Detach();
        ASSERT_TRUE(WaitFor([&] { return zynsdk::TestHooks::FramesPainted(window) > painted; }));
    }

    // Waits until the region shows the colour (within `tolerance`); the
    // distance last seen.
    int Shows(Window window, int x, int y, int width, int height, Rgb want, int tolerance = 2) {
        // Polls because a repaint can come later than the call that caused it. The lambda keeps
        // the latest reading, so a failed expectation prints how far off the colour still was.
        int distance = -1;
        WaitFor([&] {
            distance = x_.Distance(window, x, y, width, height, want);
            return distance >= 0 && distance <= tolerance;
        });
        return distance;
    }

    XReadBack x_;
};

TEST_F(ScreenTest, PaintsEachPixelTypeScaledToTheWindow) {
    for (const PaintCase& c : kPaintCases) {
        SCOPED_TRACE(c.name);
        PvDisplayWnd window;
        PvFilterRGB filter;
        // The filter works on the samples once they are scaled to 8 bits. BayerGB8Gains turns 200,
        // 100, 50 into 200 * 1.2 = 240, 100 + 10 = 110 and 50 * 0.5 = 25. BayerBG12Offsets first
        // divides 3200, 1600, 800 by 16 and then adds -100, 0 and 60, giving 100, 100, 110.
        filter.SetGainR(c.gainR);
        filter.SetGainG(c.gainG);
        filter.SetGainB(c.gainB);
        filter.SetOffsetR(c.offsetR);
        filter.SetOffsetG(c.offsetG);
        filter.SetOffsetB(c.offsetB);
        window.GetConverter().SetRGBFilter(&filter);
        window.GetConverter().SetBayerFilter(c.filter);
        ASSERT_TRUE(window.SetPosition(20, 30, 320, 240).IsOK());
        ASSERT_TRUE(window.ShowModeless().IsOK());
        ASSERT_TRUE(zynsdk::TestHooks::IsOnScreen(window));
        // 64 x 48 fills 320 x 240 five times over.
        Show(window, c.type, 64, 48, c.given);
        // The region stays 20 pixels inside each edge of the 320 x 240 window, away from the
        // image's borders.
        EXPECT_LE(Shows(Xid(window), 20, 20, 280, 200, c.shown), 2);
        // The filter was declared after the window and is destroyed before it, so the window is
        // closed while the filter it was given still exists.
        window.Close();
    }
}

TEST_F(ScreenTest, KeepsTheImageAspectOnTheBackgroundColour) {
    PvDisplayWnd window;
    window.SetBackgroundColor(20, 40, 60);
    window.SetPosition(0, 0, 320, 240);
    ASSERT_TRUE(window.ShowModeless().IsOK());
    ASSERT_TRUE(zynsdk::TestHooks::IsOnScreen(window));
    EXPECT_LE(Shows(Xid(window), 0, 0, 320, 240, {20, 40, 60}), 0) << "no frame yet";
    // 32 x 48 is shown 160 x 240 in the middle, background left and right.
    Show(window, PvPixelTypes::RGB8Packed, 32, 48, {250, 250, 0});
    // The scale is the smaller of 320 / 32 = 10 and 240 / 48 = 5, so the image covers x from 80 to
    // 240. The regions read here and below, 85 to 235, 0 to 75 and 245 to 320, each keep 5 pixels
    // away from those two borders.
    EXPECT_LE(Shows(Xid(window), 85, 0, 150, 240, {250, 250, 0}), 0);
    EXPECT_LE(Shows(Xid(window), 0, 0, 75, 240, {20, 40, 60}), 0);
    // No new frame follows, so the change of colour alone has to bring about the repaint of the
    // bars.
    window.SetBackgroundColor(200, 10, 10);
    EXPECT_LE(Shows(Xid(window), 245, 0, 75, 240, {200, 10, 10}), 0);
}

TEST_F(ScreenTest, EmbedsInAHostWindowAndFollowsItsGeometry) {
    const Window host = x_.MakeWindow(0, 0, 400, 300, 0x000000);
    {
        // The inner scope destroys the display before its host window is destroyed below.
        PvDisplayWnd window;
        window.SetPosition(50, 60, 200, 150);
        ASSERT_TRUE(window.Create(reinterpret_cast<PvWindowHandle>(host), 2010).IsOK());
        ASSERT_TRUE(zynsdk::TestHooks::IsOnScreen(window));
        int x = 0, y = 0, w = 0, h = 0;
        Window parent = 0;
        // Geometry is relative to the parent, so the numbers match those given to SetPosition
        // before Create.
        ASSERT_TRUE(x_.Geometry(Xid(window), x, y, w, h, parent));
        EXPECT_EQ(parent, host);
        EXPECT_EQ(x, 50);
        EXPECT_EQ(y, 60);
        EXPECT_EQ(w, 200);
        EXPECT_EQ(h, 150);
        Show(window, PvPixelTypes::BayerRG8, 40, 30, {0, 200, 0});
        // Reads through the host, which shows that the child is really visible inside it. The
        // child covers x 50 to 250 and y 60 to 210, and the region lies 10 pixels within that. The
        // strip read next ends at y 50, above the child.
        EXPECT_LE(Shows(host, 60, 70, 180, 130, {0, 200, 0}), 2);
        EXPECT_LE(Shows(host, 0, 0, 400, 50, {0, 0, 0}), 0) << "the host's own area";

        // Moves and shrinks the embedded window at once. The new frame is then looked for at 105,
        // 25, which is 5 pixels inside the new corner at 100, 20.
        window.SetPosition(100, 20, 120, 90);
        EXPECT_TRUE(WaitFor([&] {
            return x_.Geometry(Xid(window), x, y, w, h, parent) && x == 100 && y == 20 &&
                   w == 120 && h == 90;
        }));
        Show(window, PvPixelTypes::BayerRG8, 40, 30, {0, 0, 220});
        EXPECT_LE(Shows(host, 105, 25, 110, 80, {0, 0, 220}), 2);
    }
    x_.DestroyWindow(host);
}

TEST_F(ScreenTest, AParentThatIsNoWindowLeavesItHeadless) {
    PvDisplayWnd window;
    ASSERT_TRUE(window.Create(reinterpret_cast<PvWindowHandle>(uintptr_t{0x7ffff0}), 2010).IsOK());
    // Create succeeds although the parent id names no window. The display still has a handle and
    // accepts frames, but nothing reaches the screen, which is why the check at the end uses the
    // displayed count and not the painted one.
    EXPECT_FALSE(zynsdk::TestHooks::IsOnScreen(window));
    EXPECT_NE(window.GetHandle(), nullptr);
    std::vector<uint8_t> bytes(16, 7);
    PvBuffer frame;
    ASSERT_TRUE(frame.Attach(bytes.data(), 4, 4, PvPixelTypes::Mono8).IsOK());
    EXPECT_TRUE(window.Display(frame).IsOK());
    frame.Detach();
    EXPECT_EQ(zynsdk::TestHooks::FramesDisplayed(window), 1u);
}

TEST_F(ScreenTest, MovesResizesAndClosesWhileFramesStream) {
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
            // The feeder keeps calling Display while the main thread closes and reopens the
            // window, so NOT_INITIALIZED is expected in between. Other errors are counted and
            // checked after the join.
            if (!shown.IsOK() && shown != PvResult::NOT_INITIALIZED) ++unexpected;
        }
        frame.Detach();
    });
    for (int round = 0; round < 3; ++round) {
        for (int step = 0; step < 4; ++step) {
            // Each size keeps the 4:3 shape of the 64 x 48 frame, from 160 x 120 at step 0 to 280
            // x 210 at step 3. The image therefore fills the window without bars, and the whole
            // area can be compared with the grey.
            const int x = 10 * step, y = 5 * step, w = 160 + 40 * step, h = 120 + 30 * step;
            window.SetPosition(x, y, w, h);
            int gx = 0, gy = 0, gw = 0, gh = 0;
            Window parent = 0;
            EXPECT_TRUE(WaitFor([&] {
                return x_.Geometry(Xid(window), gx, gy, gw, gh, parent) && gw == w && gh == h;
            }));
            EXPECT_LE(Shows(Xid(window), 0, 0, w, h, {90, 90, 90}), 2);
        }
        window.Close();
        EXPECT_EQ(window.GetHandle(), nullptr);
        ASSERT_TRUE(window.ShowModeless().IsOK());
        ASSERT_TRUE(zynsdk::TestHooks::IsOnScreen(window));
    }
    stop = true;
    feeder.join();
    // Read after the join, when the feeder can no longer add to the count.
    EXPECT_EQ(unexpected, 0);
    // The painter took only the newest frames.
    EXPECT_LT(zynsdk::TestHooks::FramesPainted(window), zynsdk::TestHooks::FramesDisplayed(window));
}

TEST_F(ScreenTest, AUserCloseLeavesNoWindowAndAFreshOneCanOpen) {
    PvDisplayWnd window;
    window.SetPosition(30, 40, 200, 100);
    // "串口调试" as GBK, shown as UTF-8.
    window.SetTitle(PvString("\xb4\xae\xbf\xda\xb5\xf7\xca\xd4"));
    ASSERT_TRUE(window.ShowModeless().IsOK());
    // Kept in a local because the handle turns null once the window is closed.
    const Window xid = Xid(window);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* name = nullptr;
    // The limit of 64 counts 32-bit units, so up to 256 bytes are fetched, ample for the 12 bytes
    // of this title. The returned text belongs to Xlib and is released with XFree.
    ASSERT_EQ(XGetWindowProperty(x_.Get(), xid, XInternAtom(x_.Get(), "_NET_WM_NAME", False), 0, 64,
                                 False, AnyPropertyType, &type, &format, &count, &after, &name),
              Success);
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(name), count),
              "\xe4\xb8\xb2\xe5\x8f\xa3\xe8\xb0\x83\xe8\xaf\x95");
    XFree(name);

    x_.RequestClose(xid);
    // The request is only sent to the window, which closes in its own time, so the null handle has
    // to be waited for.
    ASSERT_TRUE(WaitFor([&] { return window.GetHandle() == nullptr; }));
    std::vector<uint8_t> bytes(16, 7);
    PvBuffer frame;
    ASSERT_TRUE(frame.Attach(bytes.data(), 4, 4, PvPixelTypes::Mono8).IsOK());
    // A close by the user has the same effect on Display as a call to Close: frames are refused
    // until the window is shown again.
    EXPECT_EQ(window.Display(frame), PvResult::NOT_INITIALIZED);
    frame.Detach();
    int32_t x = 0, y = 0, w = 0, h = 0;
    // The size outlives the window, so it can still be asked for while none is open.
    window.GetPosition(x, y, w, h);
    EXPECT_EQ(w, 200);
    EXPECT_EQ(h, 100);
    ASSERT_TRUE(window.ShowModeless().IsOK());
    EXPECT_TRUE(zynsdk::TestHooks::IsOnScreen(window));
}

}  // namespace
