// The device's main display on a real X server, driven through the
// interface as a host drives it while the grab thread streams a colour
// camera's test pattern: what the window shows, read back from the server,
// after demosaicing with the Bayer filter and the gains and offsets set
// through the parameters; a display inside a host's window (parameter 206);
// a close by the user, which the slots and parameters then see as a close.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "DriverFixture.h"
#include "XReadBack.h"
#include "zynsdk/testing/TestHooks.h"

namespace {

using zyn::test::Rgb;
using zyn::test::WaitFor;
using zyn::test::XReadBack;

constexpr uint16_t kColourCameraId = 0x0049;
constexpr uint32_t kImageWidth = 128;
constexpr uint32_t kImageHeight = 96;
// The window is three times the image: each pattern bar (16 columns of the
// image) is 48 pixels wide on the screen.
constexpr int kScale = 3;
constexpr int kWindowWidth = kImageWidth * kScale;
constexpr int kWindowHeight = kImageHeight * kScale;

// The test pattern's vertical bars, left to right, each channel 0 or 255.
constexpr Rgb kBars[8] = {
    {255, 255, 255}, {255, 255, 0}, {0, 255, 255}, {0, 255, 0},
    {255, 0, 255},   {255, 0, 0},   {0, 0, 255},   {0, 0, 0},
};

// Counts the frames the host receives (on the grab thread).
struct FrameCount {
    std::atomic<int> frames{0};
    static void ZYN_CALL Callback(uint32_t, FrameInfo, void* context) {
        static_cast<FrameCount*>(context)->frames.fetch_add(1);
    }
};

class MainDisplayScreenTest : public zyn::test::DriverTest {
  protected:
    void SetUp() override {
        DriverTest::SetUp();
        if (!zyn::test::HaveScreen(x_.Ok(), "X server")) {
            return;
        }
        zynsdk::virt::CameraConfig config = zyn::test::UniqueCameraConfig(kColourCameraId);
        config.width = kImageWidth;
        config.height = kImageHeight;
        config.sensorWidth = 1024;
        config.sensorHeight = 1024;
        config.pixelFormat = "BayerRG8";
        config.frameRate = 50.0;
        ASSERT_NE(AddCamera(config), nullptr);
        ASSERT_NE(Load(), nullptr);
        ASSERT_EQ(Host()->SetFrameCallback(&FrameCount::Callback, &count_), 0);
    }

    void TearDown() override {
        if (device_ != nullptr) Host()->StopCapture();
        DriverTest::TearDown();
    }

    Window MainXid() const { return zyn::test::Xid(device_->Display().MainWindow()); }

    // Waits until every bar of the pattern shows its colour (each channel
    // through `shown`) in `window`, whose image area starts at `left`, `top`;
    // the largest channel distance left in any bar.
    template <typename Shown>
    int ShowsBars(Window window, int left, int top, Shown shown) {
        int worst = -1;
        WaitFor([&] {
            worst = 0;
            for (int bar = 0; bar < 8; ++bar) {
                // Away from the bar's edges, where the 3x3 filter mixes in
                // the neighbour, and below the frame-number blocks, above
                // the ramp.
                const int distance = x_.Distance(window, left + 48 * bar + 9, top + 12 * kScale, 30,
                                                 48 * kScale, shown(kBars[bar]));
                if (distance < 0) return false;
                worst = std::max(worst, distance);
            }
            return worst <= 2;
        });
        return worst;
    }

    // Waits until the host has received `more` further frames.
    bool StreamsOn(int more) {
        const int target = count_.frames.load() + more;
        return WaitFor([&] { return count_.frames.load() >= target; });
    }

    XReadBack x_;
    FrameCount count_;
};

int Channel(int level, uint32_t gainHundredths, int offset) {
    return std::clamp(level * static_cast<int>(gainHundredths) / 100 + offset, 0, 255);
}

struct ColourCase {
    const char* name;
    uint32_t colourMode;   // parameter 301
    uint32_t bayerFilter;  // parameter 100
    uint32_t gains[3];     // parameters 303 to 305, hundredths
    int offsets[3];        // parameters 333 to 335 take offset + 255
    float gamma;           // SetGamma: the host's lookup table, not the display's
};

constexpr ColourCase kColourCases[] = {
    {"RG simple filter", 2, 1, {100, 100, 100}, {0, 0, 0}, 1.0f},
    {"GB 3x3 with gains", 0, 2, {50, 100, 75}, {0, 0, 0}, 1.0f},
    {"BG 3x3 with gains and offsets", 3, 2, {100, 80, 120}, {-40, 0, 30}, 1.0f},
    {"GR simple filter with a gamma", 1, 1, {100, 100, 100}, {0, 0, 0}, 0.5f},
};

TEST_F(MainDisplayScreenTest, ShowsTheStreamDemosaicedWithTheGainsOfTheSlots) {
    ASSERT_EQ(Host()->SetDisplayPosition(600, 400), 0);
    ASSERT_EQ(Host()->SetDisplaySize(kWindowWidth, kWindowHeight), 0);
    ASSERT_EQ(Host()->SetParameter(205, 1), 0);
    ASSERT_EQ(Host()->ShowDisplay(), 0);
    ASSERT_TRUE(zynsdk::TestHooks::IsOnScreen(device_->Display().MainWindow()));
    for (const ColourCase& c : kColourCases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(Host()->SetParameter(301, c.colourMode), 0);
        ASSERT_EQ(Host()->SetParameter(100, c.bayerFilter), 0);
        for (uint32_t k = 0; k < 3; ++k) {
            ASSERT_EQ(Host()->SetParameter(303 + k, c.gains[k]), 0);
            ASSERT_EQ(Host()->SetParameter(333 + k, static_cast<uint32_t>(c.offsets[k] + 255)), 0);
        }
        ASSERT_EQ(Host()->SetGamma(c.gamma, 1), 0);
        ASSERT_EQ(Host()->StartCapture(), 0);
        EXPECT_LE(ShowsBars(MainXid(), 0, 0,
                            [&](Rgb bar) {
                                return Rgb{Channel(bar.r, c.gains[0], c.offsets[0]),
                                           Channel(bar.g, c.gains[1], c.offsets[1]),
                                           Channel(bar.b, c.gains[2], c.offsets[2])};
                            }),
                  2);
        ASSERT_EQ(Host()->StopCapture(), 0);
    }
}

// Parameter 206 with a host's window: the display opens inside it (control
// id 2010), and the acquisition start puts it where parameters 201 to 204
// stored it.
TEST_F(MainDisplayScreenTest, ADisplayInTheHostsWindowShowsTheStream) {
    const Window host = x_.MakeWindow(100, 100, 600, 400, 0x000000);
    const int32_t stored[] = {40, 30, kWindowWidth, kWindowHeight};
    for (uint32_t k = 0; k < 4; ++k) {
        ASSERT_EQ(Host()->SetParameter(201 + k, static_cast<uint32_t>(stored[k])), 0);
    }
    ASSERT_EQ(Host()->SetParameter(206, static_cast<uint32_t>(host)), 0);
    ASSERT_EQ(zynsdk::TestHooks::ControlId(device_->Display().MainWindow()), 2010u);
    ASSERT_TRUE(zynsdk::TestHooks::IsOnScreen(device_->Display().MainWindow()));
    ASSERT_EQ(Host()->SetParameter(205, 1), 0);
    ASSERT_EQ(Host()->SetParameter(301, 2), 0);
    ASSERT_EQ(Host()->StartCapture(), 0);

    int x = 0, y = 0, w = 0, h = 0;
    Window parent = 0;
    EXPECT_TRUE(WaitFor([&] {
        return x_.Geometry(MainXid(), x, y, w, h, parent) && x == 40 && y == 30 &&
               w == kWindowWidth && h == kWindowHeight;
    }));
    EXPECT_EQ(parent, host);
    EXPECT_LE(ShowsBars(host, 40, 30, [](Rgb bar) { return bar; }), 2);
    EXPECT_EQ(x_.Distance(host, 0, 0, 600, 25, {0, 0, 0}), 0) << "the host's own area";

    ASSERT_EQ(Host()->CloseDisplay(), 0);
    x_.DestroyWindow(host);
}

// The user closes the streaming display: the stream goes on, the stored
// geometry is the window's last, and a display reopened through 206 draws
// nothing until ShowDisplay, as after CloseDisplay.
TEST_F(MainDisplayScreenTest, AUserCloseIsSeenAsTheCloseSlot) {
    ASSERT_EQ(Host()->SetDisplayPosition(500, 300), 0);
    ASSERT_EQ(Host()->SetDisplaySize(kWindowWidth, kWindowHeight), 0);
    ASSERT_EQ(Host()->SetParameter(205, 1), 0);
    ASSERT_EQ(Host()->SetParameter(301, 2), 0);
    ASSERT_EQ(Host()->ShowDisplay(), 0);
    ASSERT_EQ(Host()->StartCapture(), 0);
    ASSERT_LE(ShowsBars(MainXid(), 0, 0, [](Rgb bar) { return bar; }), 2);

    x_.RequestClose(MainXid());
    PvDisplayWnd& window = device_->Display().MainWindow();
    ASSERT_TRUE(WaitFor([&] { return window.GetHandle() == nullptr; }));
    EXPECT_TRUE(StreamsOn(5));
    uint32_t width = 0, height = 0;
    ASSERT_EQ(Host()->GetParameter(203, &width), 0);
    ASSERT_EQ(Host()->GetParameter(204, &height), 0);
    EXPECT_EQ(width, static_cast<uint32_t>(kWindowWidth));
    EXPECT_EQ(height, static_cast<uint32_t>(kWindowHeight));

    ASSERT_EQ(Host()->SetParameter(206, 0), 0);
    ASSERT_TRUE(zynsdk::TestHooks::IsOnScreen(window));
    const uint64_t displayed = zynsdk::TestHooks::FramesDisplayed(window);
    EXPECT_TRUE(StreamsOn(5));
    EXPECT_EQ(zynsdk::TestHooks::FramesDisplayed(window), displayed) << "drawn before ShowDisplay";

    ASSERT_EQ(Host()->ShowDisplay(), 0);
    EXPECT_LE(ShowsBars(MainXid(), 0, 0, [](Rgb bar) { return bar; }), 2);
}

}  // namespace
