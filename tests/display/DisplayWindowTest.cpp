// The main display: geometry rules of the slots and of the display
// parameters, show and close, background colour and title.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <ostream>
#include <string>
#include <thread>
#include <utility>

#include "DriverFixture.h"
#include "zynsdk/testing/TestHooks.h"

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Exercises the main display through host calls and compares the geometry stored in the device
// with that of the window object, which keeps a geometry even while no window is open. ShowDisplay
// applies the stored values, MoveDisplay changes the window alone, and CloseDisplay copies the
// window's geometry back into the device. Later tests cover the parent handle, the Bayer filter,
// the live switch, the colour and title, and the drawing of frames during capture.
struct Geometry {
    int32_t x, y, width, height;
    bool operator==(const Geometry&) const = default;
};

// Lets gtest print a readable value such as 0,0 480x320 when a comparison fails; it shares the
// type's namespace so that the lookup finds it.
std::ostream& operator<<(std::ostream& out, const Geometry& g) {
    return out << g.x << "," << g.y << " " << g.width << "x" << g.height;
}

class DisplayTest : public zyn::test::DriverTest {
  protected:
    void SetUp() override {
        DriverTest::SetUp();
        AddCamera();
        ASSERT_NE(Load(), nullptr);
        // Drops whatever pauses the load recorded, so that tests see those of their own calls.
        clock_.Clear();
    }
    Geometry WindowGeometry() const {
        Geometry g{};
        device_->Display().MainWindow().GetPosition(g.x, g.y, g.width, g.height);
        return g;
    }
    // The device's copy, which differs from the window's after MoveDisplay or after a geometry
    // parameter.
    Geometry Stored() const {
        return {device_->Display().DisplayX(), device_->Display().DisplayY(),
                device_->Display().DisplayWidth(), device_->Display().DisplayHeight()};
    }
    bool Open() const { return device_->Display().MainWindow().GetHandle() != nullptr; }
};

TEST_F(DisplayTest, ShowDisplayOpensATopLevelWindowAtTheStoredGeometry) {
    EXPECT_FALSE(Open());
    // Cleared first, so that the 1 found below must come from ShowDisplay.
    device_->Display().SetDisplayOn(0);
    ASSERT_EQ(Host()->ShowDisplay(), 0);
    ASSERT_TRUE(Open());
    EXPECT_TRUE(zynsdk::TestHooks::IsTopLevel(device_->Display().MainWindow()));
    EXPECT_EQ(zynsdk::TestHooks::Parent(device_->Display().MainWindow()), nullptr);
    EXPECT_EQ(WindowGeometry(), (Geometry{0, 0, 480, 320}));
    EXPECT_EQ(device_->Display().DisplayOn(), 1);
    EXPECT_GE(zynsdk::TestHooks::UpdateBoundsCount(device_->Display().MainWindow()), 1u);
}

TEST_F(DisplayTest, MoveThenResizeReturnsToTheStoredPosition) {
    ASSERT_EQ(Host()->ShowDisplay(), 0);
    // A move reaches the window but not the stored position. The size change that follows applies
    // the stored position together with the new size, which puts the window back at 0,0.
    ASSERT_EQ(Host()->MoveDisplay(100, 50), 0);
    EXPECT_EQ(WindowGeometry(), (Geometry{100, 50, 480, 320}));
    EXPECT_EQ(Stored(), (Geometry{0, 0, 480, 320}));
    ASSERT_EQ(Host()->SetDisplaySize(800, 600), 0);
    EXPECT_EQ(WindowGeometry(), (Geometry{0, 0, 800, 600}));
    EXPECT_EQ(Stored(), (Geometry{0, 0, 800, 600}));
    // Unlike MoveDisplay, this stores the position as well.
    ASSERT_EQ(Host()->SetDisplayPosition(20, 30), 0);
    EXPECT_EQ(WindowGeometry(), (Geometry{20, 30, 800, 600}));
    EXPECT_EQ(Stored(), (Geometry{20, 30, 800, 600}));
}

TEST_F(DisplayTest, GeometrySlotsWorkWithoutAWindow) {
    // Taken beforehand because the load may already have updated the bounds; the 2 added below is
    // one update per call.
    const uint32_t bounds = zynsdk::TestHooks::UpdateBoundsCount(device_->Display().MainWindow());
    ASSERT_EQ(Host()->SetDisplayPosition(5, 6), 0);
    ASSERT_EQ(Host()->SetDisplaySize(70, 80), 0);
    EXPECT_FALSE(Open());
    EXPECT_EQ(WindowGeometry(), (Geometry{5, 6, 70, 80}));
    EXPECT_EQ(zynsdk::TestHooks::UpdateBoundsCount(device_->Display().MainWindow()), bounds + 2);
}

TEST_F(DisplayTest, CloseDisplayOfAWindowNeverShown) {
    // Set on the window object directly, so that it differs from the stored geometry and shows
    // which way CloseDisplay copies.
    device_->Display().MainWindow().SetPosition(11, 12, 130, 140);
    device_->Display().SetDisplayOn(1);
    ASSERT_EQ(Host()->CloseDisplay(), 0);
    EXPECT_EQ(Stored(), (Geometry{11, 12, 130, 140}));
    // With no window open, closing saves the geometry and does no more: the flag stays 1 and no
    // pause is made.
    EXPECT_EQ(device_->Display().DisplayOn(), 1);
    EXPECT_FALSE(Open());
    EXPECT_THAT(PausesOfThisThread(), IsEmpty());
}

TEST_F(DisplayTest, CloseDisplayKeepsTheGeometryForTheNextShow) {
    ASSERT_EQ(Host()->ShowDisplay(), 0);
    ASSERT_EQ(Host()->MoveDisplay(300, 200), 0);
    clock_.Clear();
    ASSERT_EQ(Host()->CloseDisplay(), 0);
    EXPECT_FALSE(Open());
    EXPECT_EQ(device_->Display().DisplayOn(), 0);
    EXPECT_THAT(PausesOfThisThread(), ElementsAre(100u));
    // The move had not been stored; closing saves it, which is why the next show opens at 300,200
    // and not at 0,0.
    EXPECT_EQ(Stored(), (Geometry{300, 200, 480, 320}));
    ASSERT_EQ(Host()->ShowDisplay(), 0);
    EXPECT_TRUE(Open());
    EXPECT_EQ(WindowGeometry(), (Geometry{300, 200, 480, 320}));
    EXPECT_EQ(device_->Display().DisplayOn(), 1);
}

TEST_F(DisplayTest, ParentParameterOpensTheWindow) {
    // 0 with no window: a top-level window.
    ASSERT_EQ(Host()->SetParameter(206, 0), 0);
    ASSERT_TRUE(Open());
    EXPECT_TRUE(zynsdk::TestHooks::IsTopLevel(device_->Display().MainWindow()));
    // Closed on the window itself, so that the next parent value again finds no window and opens
    // one.
    device_->Display().MainWindow().Close();

    // A handle with no window: a child with control id 2010.
    ASSERT_EQ(Host()->SetParameter(206, 0x1234), 0);
    ASSERT_TRUE(Open());
    EXPECT_FALSE(zynsdk::TestHooks::IsTopLevel(device_->Display().MainWindow()));
    EXPECT_EQ(zynsdk::TestHooks::Parent(device_->Display().MainWindow()),
              reinterpret_cast<PvWindowHandle>(0x1234));
    EXPECT_EQ(zynsdk::TestHooks::ControlId(device_->Display().MainWindow()), 2010u);
    // Kept to prove that a further parent value does not recreate the open window.
    const PvWindowHandle handle = device_->Display().MainWindow().GetHandle();

    // With the window open only the handle is stored.
    ASSERT_EQ(Host()->SetParameter(206, 0x5678), 0);
    EXPECT_EQ(device_->Display().MainWindow().GetHandle(), handle);
    EXPECT_EQ(zynsdk::TestHooks::Parent(device_->Display().MainWindow()),
              reinterpret_cast<PvWindowHandle>(0x1234));
    uint32_t parent = 0;
    // The stored value is already 0x5678 while the open window still belongs to 0x1234.
    ASSERT_EQ(Host()->GetParameter(206, &parent), 0);
    EXPECT_EQ(parent, 0x5678u);

    // ShowDisplay after a close uses the parent stored at that moment.
    ASSERT_EQ(Host()->CloseDisplay(), 0);
    ASSERT_EQ(Host()->ShowDisplay(), 0);
    EXPECT_EQ(zynsdk::TestHooks::Parent(device_->Display().MainWindow()),
              reinterpret_cast<PvWindowHandle>(0x5678));
    EXPECT_EQ(zynsdk::TestHooks::ControlId(device_->Display().MainWindow()), 2010u);
}

TEST_F(DisplayTest, GeometryParametersAreStoredOnly) {
    ASSERT_EQ(Host()->ShowDisplay(), 0);
    const uint32_t ids[] = {201, 202, 203, 204};
    const uint32_t values[] = {40, 50, 640, 400};
    for (int i = 0; i < 4; ++i) ASSERT_EQ(Host()->SetParameter(ids[i], values[i]), 0);
    EXPECT_EQ(WindowGeometry(), (Geometry{0, 0, 480, 320}));
    for (int i = 0; i < 4; ++i) {
        uint32_t value = 0;
        ASSERT_EQ(Host()->GetParameter(ids[i], &value), 0);
        EXPECT_EQ(value, values[i]);
    }
    // Showing again applies the stored geometry even to a window that is already open.
    ASSERT_EQ(Host()->ShowDisplay(), 0);
    EXPECT_EQ(WindowGeometry(), (Geometry{40, 50, 640, 400}));
}

TEST_F(DisplayTest, BayerFilterParameterIsClamped) {
    // The range is 1 to 2. 0xFFFFFFFF has to end at 2; treated as a signed number it would be -1
    // and end at 1.
    const struct {
        uint32_t value;
        int stored;
    } cases[] = {{0, 1}, {1, 1}, {2, 2}, {5, 2}, {0xFFFFFFFF, 2}};
    for (const auto& c : cases) {
        ASSERT_EQ(Host()->SetParameter(100, c.value), 0);
        EXPECT_EQ(device_->Colour().BayerFilter(), c.stored) << c.value;
        EXPECT_EQ(device_->Display().MainWindow().GetConverter().GetBayerFilter(),
                  static_cast<PvBayerFilterType>(c.stored));
    }
}

TEST_F(DisplayTest, LiveSwitchParameter) {
    // Any nonzero value counts as on, so 7 is stored and read back as 1. The 0 in between makes
    // the last 1 a real change.
    for (const auto& [value, stored] : {std::pair{7u, 1}, {0u, 0}, {1u, 1}}) {
        ASSERT_EQ(Host()->SetParameter(205, value), 0);
        EXPECT_EQ(device_->Display().DisplayEnable(), stored);
        uint32_t got = 9;
        ASSERT_EQ(Host()->GetParameter(205, &got), 0);
        EXPECT_EQ(got, static_cast<uint32_t>(stored));
    }
}

TEST_F(DisplayTest, BackgroundColour) {
    uint8_t r = 0, g = 0, b = 0;
    ASSERT_EQ(Host()->GetDisplayBackColor(&r, &g, &b), 0);
    EXPECT_EQ((std::array<int, 3>{r, g, b}), (std::array<int, 3>{212, 208, 200}));
    // Only stored until set: the window still has its own colour.
    uint8_t wr = 1, wg = 1, wb = 1;
    device_->Display().MainWindow().GetBackgroundColor(wr, wg, wb);
    EXPECT_EQ((std::array<int, 3>{wr, wg, wb}), (std::array<int, 3>{0, 0, 0}));

    // The low byte counts: 0x1FF gives 255, 0x100 gives 0 and -1 gives 255. This call also passes
    // the colour to the window, which the defaults did not reach.
    ASSERT_EQ(Host()->SetDisplayBackColor(0x1FF, 0x100, -1), 0);
    ASSERT_EQ(Host()->GetDisplayBackColor(&r, &g, &b), 0);
    EXPECT_EQ((std::array<int, 3>{r, g, b}), (std::array<int, 3>{255, 0, 255}));
    device_->Display().MainWindow().GetBackgroundColor(wr, wg, wb);
    EXPECT_EQ((std::array<int, 3>{wr, wg, wb}), (std::array<int, 3>{255, 0, 255}));
}

TEST_F(DisplayTest, NullPointersAreRefused) {
    uint8_t r = 7, g = 7, b = 7;
    EXPECT_EQ(Host()->GetDisplayBackColor(nullptr, &g, &b), 18);
    EXPECT_EQ(Host()->GetDisplayBackColor(&r, nullptr, &b), 18);
    EXPECT_EQ(Host()->GetDisplayBackColor(&r, &g, nullptr), 18);
    // A refused call writes nothing, not even through its two valid pointers.
    EXPECT_EQ((std::array<int, 3>{r, g, b}), (std::array<int, 3>{7, 7, 7}));

    ASSERT_EQ(Host()->SetDisplayTitle("Live"), 0);
    EXPECT_EQ(Host()->SetDisplayTitle(nullptr), 18);
    EXPECT_EQ(device_->Display().MainWindow().GetTitle(), "Live");
}

TEST_F(DisplayTest, LiveFramesAreDrawnOnlyWhileShownAndEnabled) {
    ASSERT_EQ(Host()->ShowDisplay(), 0);
    ASSERT_EQ(Host()->SetParameter(205, 1), 0);
    ASSERT_EQ(Host()->StartCapture(), 0);
    // One limit of five seconds covers both waits, so a stalled capture ends the loops instead of
    // hanging the test.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (zynsdk::TestHooks::FramesDisplayed(device_->Display().MainWindow()) < 2 &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_GE(zynsdk::TestHooks::FramesDisplayed(device_->Display().MainWindow()), 2u);
    ASSERT_EQ(Host()->CloseDisplay(), 0);
    // Read after the close has returned, so that frames drawn up to then are already counted.
    const uint64_t shown = zynsdk::TestHooks::FramesDisplayed(device_->Display().MainWindow());
    const uint32_t counted = device_->Acquisition().FpsFrameCount();
    // Capture and the live switch stay on. Waiting for three more frames gives the closed display
    // a chance to draw; without them an unchanged count would prove nothing.
    while (device_->Acquisition().FpsFrameCount() < counted + 3 &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_EQ(zynsdk::TestHooks::FramesDisplayed(device_->Display().MainWindow()), shown);
    Host()->StopCapture();
}

}  // namespace
