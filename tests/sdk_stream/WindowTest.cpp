// Headless windows: handles, parents, geometry and titles; the display
// window's frames, pictures and counters.
#include <gtest/gtest.h>
#include <zynsdk/PvSDK.h>

#include <atomic>
#include <chrono>
#include <set>
#include <thread>
#include <vector>

#include "zynsdk/testing/TestHooks.h"

namespace {

int hostWindow;  // stands in for a host window: only its address is used
// The address of a static object is non-null and stays the same for the whole run, which is all
// that the parent checks need.
PvWindowHandle HostHandle() { return &hostWindow; }

TEST(WindowTest, CreateAsChildNeedsAParent) {
    PvWnd window;
    EXPECT_EQ(window.GetHandle(), nullptr);
    // A child without a parent is refused, and the window stays closed, so the same object can
    // still be created properly below.
    EXPECT_EQ(window.Create(nullptr, 2010).GetCode(), PvResult::INVALID_PARAMETER);
    EXPECT_EQ(window.GetHandle(), nullptr);
    ASSERT_TRUE(window.Create(HostHandle(), 2010).IsOK());
    EXPECT_NE(window.GetHandle(), nullptr);
    EXPECT_EQ(zynsdk::TestHooks::Parent(window), HostHandle());
    EXPECT_EQ(zynsdk::TestHooks::ControlId(window), 2010u);
    EXPECT_FALSE(zynsdk::TestHooks::IsTopLevel(window));
    // An open window refuses a second opening of either kind. The control id must still be 2010
    // afterwards, so the refused call may not store its arguments first.
    EXPECT_EQ(window.Create(HostHandle(), 2011).GetCode(), PvResult::STATE_ERROR);
    EXPECT_EQ(window.ShowModeless().GetCode(), PvResult::STATE_ERROR);
    EXPECT_EQ(zynsdk::TestHooks::ControlId(window), 2010u);
}

TEST(WindowTest, ShowModelessIsTopLevel) {
    PvWnd window;
    ASSERT_TRUE(window.ShowModeless().IsOK());
    EXPECT_NE(window.GetHandle(), nullptr);
    EXPECT_TRUE(zynsdk::TestHooks::IsTopLevel(window));
    EXPECT_EQ(zynsdk::TestHooks::Parent(window), nullptr);
}

TEST(WindowTest, EveryOpenedWindowHasItsOwnHandle) {
    // Handles of closed windows stay in the set. A handle that is given out again makes insert
    // return false, so the three rounds must yield six different values.
    std::set<PvWindowHandle> seen;
    PvWnd a, b;
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(a.ShowModeless().IsOK());
        ASSERT_TRUE(b.Create(HostHandle(), 1).IsOK());
        EXPECT_TRUE(seen.insert(a.GetHandle()).second);
        EXPECT_TRUE(seen.insert(b.GetHandle()).second);
        EXPECT_TRUE(a.Close().IsOK());
        // One window is closed by the program and the other as if by the user; both ways must
        // clear the handle and allow the next round to open it again.
        zynsdk::TestHooks::SimulateUserClose(b);
        EXPECT_EQ(a.GetHandle(), nullptr);
        EXPECT_EQ(b.GetHandle(), nullptr);
    }
    EXPECT_TRUE(a.Close().IsOK());  // harmless when closed
}

TEST(WindowTest, GeometryAndTitleOutliveTheWindow) {
    PvWnd window;
    // Starting from -1 shows that the call really writes all four values, as the default position
    // is 0, 0.
    int32_t x = -1, y = -1, w = -1, h = -1;
    ASSERT_TRUE(window.GetPosition(x, y, w, h).IsOK());
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 480);
    // Values set before opening are kept and must not be replaced by defaults when the window
    // opens. A negative position is valid, unlike a negative size.
    ASSERT_TRUE(window.SetPosition(10, -20, 480, 320).IsOK());  // before any window
    ASSERT_TRUE(window.SetTitle("SubDisplay 1").IsOK());
    ASSERT_TRUE(window.ShowModeless().IsOK());
    window.GetPosition(x, y, w, h);
    EXPECT_EQ(x, 10);
    EXPECT_EQ(y, -20);
    ASSERT_TRUE(window.SetPosition(1, 2, 3, 4).IsOK());
    zynsdk::TestHooks::SimulateUserClose(window);
    // After the close the values last set while open are returned, not the ones from before
    // opening.
    window.GetPosition(x, y, w, h);
    EXPECT_EQ(x, 1);
    EXPECT_EQ(w, 3);
    EXPECT_EQ(h, 4);
    EXPECT_EQ(window.GetTitle(), "SubDisplay 1");
    EXPECT_EQ(window.SetPosition(0, 0, -1, 5).GetCode(), PvResult::INVALID_PARAMETER);
    window.GetPosition(x, y, w, h);
    // A refused call leaves the old geometry whole: the width is still 3, not -1.
    EXPECT_EQ(w, 3);
}

TEST(DisplayWindowTest, DisplayNeedsAnOpenWindow) {
    PvDisplayWnd display;
    std::vector<uint8_t> pixels(16, 9);
    PvBuffer frame;
    ASSERT_TRUE(frame.Attach(pixels.data(), 4, 4, PvPixelTypes::Mono8).IsOK());
    // A valid frame is used, so the closed window is the only reason for the refusal.
    EXPECT_EQ(display.Display(frame).GetCode(), PvResult::NOT_INITIALIZED);
    EXPECT_EQ(zynsdk::TestHooks::FramesDisplayed(display), 0u);
    uint32_t w = 0, h = 0;
    PvPixelType type = 0;
    std::vector<uint8_t> bytes;
    // There is no last image until a frame has been accepted; the refused one must not be stored.
    EXPECT_FALSE(zynsdk::TestHooks::LastImage(display, w, h, type, bytes));

    ASSERT_TRUE(display.ShowModeless().IsOK());
    ASSERT_TRUE(display.Display(frame).IsOK());
    display.Close();
    EXPECT_EQ(display.Display(frame).GetCode(), PvResult::NOT_INITIALIZED);
    // Only the one accepted frame counts. The count survives the close, and the two refusals
    // before and after do not add to it.
    EXPECT_EQ(zynsdk::TestHooks::FramesDisplayed(display), 1u);
}

TEST(DisplayWindowTest, KeepsTheLastImageAndItsPicture) {
    PvDisplayWnd display;
    ASSERT_TRUE(display.Create(HostHandle(), 2010).IsOK());
    // A red 2x2 BayerRG8 cell.
    std::vector<uint8_t> cell = {255, 0, 0, 0};
    PvBuffer frame;
    ASSERT_TRUE(frame.Attach(cell.data(), 2, 2, PvPixelTypes::BayerRG8).IsOK());
    PvFilterRGB filter;
    // Half gain separates the two stored results: the raw image must keep 255 while the converted
    // picture shows the reduced red.
    filter.SetGainR(0.5);
    ASSERT_TRUE(display.GetConverter().SetRGBFilter(&filter).IsOK());
    ASSERT_TRUE(display.Display(frame).IsOK());
    cell[0] = 1;  // the window keeps its own copy

    uint32_t w = 0, h = 0;
    PvPixelType type = 0;
    std::vector<uint8_t> bytes;
    // The image is the frame as it was handed in, in its own pixel type and before any filter.
    ASSERT_TRUE(zynsdk::TestHooks::LastImage(display, w, h, type, bytes));
    EXPECT_EQ(w, 2u);
    EXPECT_EQ(h, 2u);
    EXPECT_EQ(type, PvPixelTypes::BayerRG8);
    EXPECT_EQ(bytes, (std::vector<uint8_t>{255, 0, 0, 0}));
    std::vector<uint8_t> picture;
    ASSERT_TRUE(zynsdk::TestHooks::LastPicture(display, w, h, picture));
    // The picture has four bytes per pixel, so 2 x 2 pixels take 16 bytes, in the order blue,
    // green, red, 0xFF.
    ASSERT_EQ(picture.size(), 16u);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(picture[4 * i], 0);
        EXPECT_EQ(picture[4 * i + 1], 0);
        // 255 * 0.5 is 127.5, and the fraction is dropped. All four pixels are red because the
        // single cell is the only source for their colours.
        EXPECT_EQ(picture[4 * i + 2], 127);  // red through the filter's gain
        EXPECT_EQ(picture[4 * i + 3], 0xFF);
    }
    EXPECT_EQ(zynsdk::TestHooks::FramesDisplayed(display), 1u);
}

TEST(DisplayWindowTest, RefusesWhatItCannotShow) {
    PvDisplayWnd display;
    ASSERT_TRUE(display.ShowModeless().IsOK());
    PvBuffer empty;
    // An empty buffer and an unknown pixel type give different codes, so a caller can tell a
    // missing image from one that cannot be converted.
    EXPECT_EQ(display.Display(empty).GetCode(), PvResult::INVALID_PARAMETER);
    std::vector<uint8_t> bytes(16);
    PvBuffer unknown;
    // Attach accepts a type it does not know; the refusal comes only when the window has to show
    // it.
    ASSERT_TRUE(unknown.Attach(bytes.data(), 4, 4, 0x01080099).IsOK());
    EXPECT_EQ(display.Display(unknown).GetCode(), PvResult::INVALID_DATA_FORMAT);
    EXPECT_EQ(zynsdk::TestHooks::FramesDisplayed(display), 0u);
}

TEST(DisplayWindowTest, CountersColourAndConverter) {
    PvDisplayWnd display;
    EXPECT_EQ(zynsdk::TestHooks::UpdateBoundsCount(display), 0u);
    EXPECT_TRUE(display.UpdateBounds().IsOK());  // also without a window
    EXPECT_TRUE(display.UpdateBounds().IsOK());
    // Each call counts, whether or not a window is open.
    EXPECT_EQ(zynsdk::TestHooks::UpdateBoundsCount(display), 2u);
    ASSERT_TRUE(display.SetBackgroundColor(212, 208, 200).IsOK());
    uint8_t r = 0, g = 0, b = 0;
    display.GetBackgroundColor(r, g, b);
    EXPECT_EQ(r, 212);
    EXPECT_EQ(g, 208);
    EXPECT_EQ(b, 200);
    PvDisplayWnd other;
    // Each window owns its converter. With a shared one, a filter set for one display would change
    // the picture in the others.
    EXPECT_NE(&display.GetConverter(), &other.GetConverter());
    ASSERT_TRUE(display.GetConverter().SetBayerFilter(PvBayerFilter3X3).IsOK());
    EXPECT_EQ(display.GetConverter().GetBayerFilter(), PvBayerFilter3X3);
}

// The grab thread displays while the host moves, closes and re-opens the
// window and changes the converter (the thread sanitizer build checks it).
TEST(DisplayWindowTest, DisplayRacesWithTheHostsCalls) {
    PvDisplayWnd display;
    ASSERT_TRUE(display.ShowModeless().IsOK());
    std::vector<uint8_t> pixels(32 * 24, 77);
    std::atomic<bool> running{true};
    // The thread uses the locals of the test by reference, so it has to be joined before they go
    // out of scope.
    std::thread grab([&] {
        PvBuffer frame;
        // The frame only points at the pixels, which nobody changes while the thread runs. Results
        // of Display are ignored, as refusals are expected whenever the host has the window
        // closed.
        frame.Attach(pixels.data(), 32, 24, PvPixelTypes::BayerGB8);
        while (running) display.Display(frame);
    });
    PvFilterRGB filter;
    for (int i = 0; i < 300; ++i) {
        display.SetPosition(i, i, 100, 100);
        display.UpdateBounds();
        display.GetConverter().SetBayerFilter(i % 2 == 0 ? PvBayerFilter3X3 : PvBayerFilterSimple);
        // The filter is attached on every third pass and detached on the others, so conversions
        // can meet the change in both directions.
        display.GetConverter().SetRGBFilter(i % 3 == 0 ? &filter : nullptr);
        // The gain changes while the filter may be in use by the grab thread; it runs from 1.0 to
        // 7.0.
        filter.SetGainB(1.0 + i % 7);
        // Every tenth pass closes and re-opens the window, 30 times in all. Each close is followed
        // by an opening, so the window is open when the loop ends and the wait below can succeed.
        if (i % 10 == 0) {
            display.Close();
            display.ShowModeless();
        }
    }
    // The host loop may finish before the grab thread has shown anything. The wait ends at the
    // first frame and gives up after 10000 sleeps of 1 ms, about ten seconds or more.
    for (int i = 0; i < 10000 && zynsdk::TestHooks::FramesDisplayed(display) == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    running = false;
    // Destroying a thread that is still joinable ends the process, so the flag is cleared and the
    // thread joined before the last check.
    grab.join();
    EXPECT_GT(zynsdk::TestHooks::FramesDisplayed(display), 0u);
}

TEST(BrowserAndTerminalTest, KeepWhatTheyAreGiven) {
    PvGenParameterArray parameters;
    PvGenBrowserWnd browser;
    EXPECT_EQ(browser.GetGenParameterArray(), nullptr);
    ASSERT_TRUE(browser.SetGenParameterArray(&parameters).IsOK());
    // The addresses are compared, so the window must hand back the very object it was given and
    // not a copy.
    EXPECT_EQ(browser.GetGenParameterArray(), &parameters);
    ASSERT_TRUE(browser.ShowModeless().IsOK());
    EXPECT_NE(browser.GetHandle(), nullptr);

    PvDevice device;
    PvTerminalIPEngineWnd terminal;
    EXPECT_EQ(terminal.GetDevice(), nullptr);
    ASSERT_TRUE(terminal.SetDevice(&device).IsOK());
    EXPECT_EQ(terminal.GetDevice(), &device);
    terminal.SetTitle("terminal");
    ASSERT_TRUE(terminal.ShowModeless().IsOK());
    zynsdk::TestHooks::SimulateUserClose(terminal);
    EXPECT_EQ(terminal.GetHandle(), nullptr);
    // Closing drops the handle but not the device, so the window can be opened again without
    // setting it anew.
    EXPECT_EQ(terminal.GetDevice(), &device);
}

}  // namespace
