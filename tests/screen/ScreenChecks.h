// The display window checks both platforms run: the same cases, each read
// back from the screen through a small per-platform fixture `S` (XScreen in
// ScreenTest.cpp, GdiScreen in Win32ScreenTest.cpp) that names windows by
// their native handle and offers:
//   bool Ok(); static constexpr const char* kWhat (what is missing without it)
//   Handle Of(const PvWnd&)
//   int Distance(Handle, x, y, width, height, Rgb): as the read-backs
//   bool Geometry(Handle, x, y, width, height, Handle& parent)
//   bool ClientSize(Handle, width, height)
//   bool TopLevel(Handle), bool Exists(Handle), bool HasControlId(Handle, id)
//   Handle MakeHost(width, height, Rgb), void DestroyHost(Handle)
//   void ShowWithClient(PvDisplayWnd&, width, height): on screen with a
//     client area of that size, on a background of the screen's
//   std::string Title(Handle) (UTF-8), void UserMoves(Handle, x, y, w, h),
//   void UserCloses(Handle)
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "ScreenCases.h"
#include "zynsdk/PvGUI.h"
#include "zynsdk/testing/TestHooks.h"

namespace zyn::test {

// The image's place in a client area of outW x outH: scaled to fit, aspect
// kept, centred (left, top, right, bottom).
struct Place {
    int left = 0, top = 0, right = 0, bottom = 0;
};
inline Place Fitted(int imageW, int imageH, int outW, int outH) {
    const double scale =
        std::min(static_cast<double>(outW) / imageW, static_cast<double>(outH) / imageH);
    const int w = static_cast<int>(imageW * scale + 0.5),
              h = static_cast<int>(imageH * scale + 0.5);
    Place place;
    place.left = (outW - w) / 2;
    place.top = (outH - h) / 2;
    place.right = place.left + w;
    place.bottom = place.top + h;
    return place;
}

template <typename S>
class ScreenTest : public ::testing::Test {
  protected:
    using Handle = typename S::Handle;

    void SetUp() override { HaveScreen(screen_.Ok(), S::kWhat); }
    void TearDown() override {
        for (Handle host : hosts_) screen_.DestroyHost(host);
    }

    Handle Of(const PvWnd& window) { return screen_.Of(window); }

    Handle Host(int width, int height, Rgb colour) {
        const Handle host = screen_.MakeHost(width, height, colour);
        EXPECT_NE(host, Handle{});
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
    int Shows(Handle window, int x, int y, int width, int height, Rgb want, int tolerance = 2) {
        int distance = -1;
        WaitFor([&] {
            distance = screen_.Distance(window, x, y, width, height, want);
            return distance >= 0 && distance <= tolerance;
        });
        return distance;
    }

    // Waits until the image of imageW x imageH, fitted into the client area,
    // shows the colour, `inset` pixels in from its edges; the distance.
    int ShowsFitted(Handle window, int imageW, int imageH, int inset, Rgb want) {
        int w = 0, h = 0;
        if (!screen_.ClientSize(window, w, h)) return -1;
        const Place image = Fitted(imageW, imageH, w, h);
        return Shows(window, image.left + inset, image.top + inset,
                     image.right - image.left - 2 * inset, image.bottom - image.top - 2 * inset,
                     want);
    }

    S screen_;
    std::vector<Handle> hosts_;
};

TYPED_TEST_SUITE_P(ScreenTest);

TYPED_TEST_P(ScreenTest, PaintsEachPixelTypeScaledToTheWindow) {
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
        const auto handle = this->Of(window);
        EXPECT_TRUE(this->screen_.TopLevel(handle));
        int w = 0, h = 0;
        ASSERT_TRUE(this->screen_.ClientSize(handle, w, h));
        ASSERT_GT(w, 40);
        ASSERT_GT(h, 40);
        // 64 x 48 fills the client area several times over.
        this->Show(window, c.type, 64, 48, c.given);
        EXPECT_LE(this->ShowsFitted(handle, 64, 48, 8, c.shown), 2);
        window.Close();
        EXPECT_FALSE(this->screen_.Exists(handle));
    }
}

TYPED_TEST_P(ScreenTest, KeepsTheImageAspectOnTheBackgroundColour) {
    PvDisplayWnd window;
    window.SetBackgroundColor(20, 40, 60);
    this->screen_.ShowWithClient(window, 320, 240);
    ASSERT_TRUE(zynsdk::TestHooks::IsOnScreen(window));
    const auto handle = this->Of(window);
    EXPECT_LE(this->Shows(handle, 0, 0, 320, 240, {20, 40, 60}), 0) << "no frame yet";
    // 32 x 48 is shown 160 x 240 in the middle, background left and right.
    this->Show(window, PvPixelTypes::RGB8Packed, 32, 48, {250, 250, 0});
    EXPECT_LE(this->Shows(handle, 80, 0, 160, 240, {250, 250, 0}), 0);
    EXPECT_LE(this->Shows(handle, 0, 0, 80, 240, {20, 40, 60}), 0);
    window.SetBackgroundColor(200, 10, 10);
    EXPECT_LE(this->Shows(handle, 240, 0, 80, 240, {200, 10, 10}), 0);
}

// A picture of the window's size covers every pixel (nothing of the
// background under it); a smaller one that follows has the background
// around it again, not what the larger one left there.
TYPED_TEST_P(ScreenTest, APictureOfTheWindowsSizeCoversItAndASmallerOneHasTheBackgroundAgain) {
    PvDisplayWnd window;
    window.SetBackgroundColor(20, 40, 60);
    this->screen_.ShowWithClient(window, 64, 48);
    ASSERT_TRUE(zynsdk::TestHooks::IsOnScreen(window));
    const auto handle = this->Of(window);
    this->Show(window, PvPixelTypes::RGB8Packed, 64, 48, {250, 250, 0});
    EXPECT_LE(this->Shows(handle, 0, 0, 64, 48, {250, 250, 0}), 0);
    // 16 x 24 is shown 32 x 48 in the middle.
    this->Show(window, PvPixelTypes::RGB8Packed, 16, 24, {0, 200, 0});
    EXPECT_LE(this->Shows(handle, 18, 0, 28, 48, {0, 200, 0}), 0);
    EXPECT_LE(this->Shows(handle, 0, 0, 14, 48, {20, 40, 60}), 0);
    EXPECT_LE(this->Shows(handle, 50, 0, 14, 48, {20, 40, 60}), 0);
}

TYPED_TEST_P(ScreenTest, EmbedsInAHostWindowAndFollowsItsGeometry) {
    const auto host = this->Host(400, 300, {0, 0, 0});
    PvDisplayWnd window;
    window.SetPosition(50, 60, 200, 150);
    ASSERT_TRUE(window.Create(reinterpret_cast<PvWindowHandle>(host), 2010).IsOK());
    ASSERT_TRUE(zynsdk::TestHooks::IsOnScreen(window));
    int x = 0, y = 0, w = 0, h = 0;
    auto parent = decltype(host){};
    ASSERT_TRUE(this->screen_.Geometry(this->Of(window), x, y, w, h, parent));
    EXPECT_EQ(parent, host);
    EXPECT_TRUE(this->screen_.HasControlId(this->Of(window), 2010));
    EXPECT_EQ((std::vector<int>{x, y, w, h}), (std::vector<int>{50, 60, 200, 150}));
    this->Show(window, PvPixelTypes::BayerRG8, 40, 30, {0, 200, 0});
    EXPECT_LE(this->Shows(host, 60, 70, 180, 130, {0, 200, 0}), 2);
    EXPECT_LE(this->Shows(host, 0, 0, 400, 50, {0, 0, 0}), 0) << "the host's own area";

    window.SetPosition(100, 20, 120, 90);
    EXPECT_TRUE(WaitFor([&] {
        return this->screen_.Geometry(this->Of(window), x, y, w, h, parent) && x == 100 &&
               y == 20 && w == 120 && h == 90;
    }));
    this->Show(window, PvPixelTypes::BayerRG8, 40, 30, {0, 0, 220});
    EXPECT_LE(this->Shows(host, 105, 25, 110, 80, {0, 0, 220}), 2);
    EXPECT_LE(this->Shows(host, 0, 150, 400, 150, {0, 0, 0}), 0) << "where the display was";
}

TYPED_TEST_P(ScreenTest, AParentThatIsNoWindowLeavesItHeadless) {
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

TYPED_TEST_P(ScreenTest, MovesResizesAndClosesWhileFramesStream) {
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
        for (int step = 0; step < 4; ++step) {
            const int x = 10 * step, y = 5 * step, w = 160 + 40 * step, h = 120 + 30 * step;
            window.SetPosition(x, y, w, h);
            int gx = 0, gy = 0, gw = 0, gh = 0;
            auto parent = decltype(this->Of(window)){};
            EXPECT_TRUE(WaitFor([&] {
                return this->screen_.Geometry(this->Of(window), gx, gy, gw, gh, parent) &&
                       gx == x && gy == y && gw == w && gh == h;
            }));
            EXPECT_LE(this->ShowsFitted(this->Of(window), 64, 48, 0, {90, 90, 90}), 2);
        }
        const auto closed = this->Of(window);
        window.Close();
        EXPECT_EQ(window.GetHandle(), nullptr);
        EXPECT_FALSE(this->screen_.Exists(closed));
        ASSERT_TRUE(window.ShowModeless().IsOK());
        ASSERT_TRUE(zynsdk::TestHooks::IsOnScreen(window));
    }
    stop = true;
    feeder.join();
    EXPECT_EQ(unexpected, 0);
    // The painter took only the newest frames.
    EXPECT_LT(zynsdk::TestHooks::FramesPainted(window), zynsdk::TestHooks::FramesDisplayed(window));
}

TYPED_TEST_P(ScreenTest, AUserMoveIsKeptAndAfterAUserCloseAFreshWindowOpens) {
    PvDisplayWnd window;
    window.SetPosition(30, 40, 200, 150);
    // "串口调试" as GBK, shown as Unicode.
    window.SetTitle(PvString("\xb4\xae\xbf\xda\xb5\xf7\xca\xd4"));
    ASSERT_TRUE(window.ShowModeless().IsOK());
    const auto handle = this->Of(window);
    EXPECT_EQ(this->screen_.Title(handle), "\xe4\xb8\xb2\xe5\x8f\xa3\xe8\xb0\x83\xe8\xaf\x95");

    // The user drags and sizes the window.
    this->screen_.UserMoves(handle, 70, 80, 300, 200);
    int32_t x = 0, y = 0, w = 0, h = 0;
    EXPECT_TRUE(WaitFor([&] {
        window.GetPosition(x, y, w, h);
        return x == 70 && y == 80 && w == 300 && h == 200;
    })) << x
        << "," << y << " " << w << "x" << h;

    // The user closes it.
    this->screen_.UserCloses(handle);
    ASSERT_TRUE(WaitFor([&] { return window.GetHandle() == nullptr; }));
    EXPECT_FALSE(this->screen_.Exists(handle));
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

REGISTER_TYPED_TEST_SUITE_P(ScreenTest, PaintsEachPixelTypeScaledToTheWindow,
                            KeepsTheImageAspectOnTheBackgroundColour,
                            APictureOfTheWindowsSizeCoversItAndASmallerOneHasTheBackgroundAgain,
                            EmbedsInAHostWindowAndFollowsItsGeometry,
                            AParentThatIsNoWindowLeavesItHeadless,
                            MovesResizesAndClosesWhileFramesStream,
                            AUserMoveIsKeptAndAfterAUserCloseAFreshWindowOpens);

}  // namespace zyn::test
