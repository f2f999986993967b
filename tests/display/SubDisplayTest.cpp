// The four sub displays: child or top-level windows, geometry from the
// rectangle, mode to filter type and pixel type, images shown only while
// open, and indexes outside 0 to 3 refused without touching anything.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "DriverFixture.h"
#include "zynsdk/testing/TestHooks.h"

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The tests only pass this value to OpenSubDisplay and compare it with the parent read back. A
// non-null parent asks for a child window, nullptr for a top-level one.
void* const kParent = reinterpret_cast<void*>(0x4000);

class SubDisplayTest : public zyn::test::DriverTest {
  protected:
    void SetUp() override {
        DriverTest::SetUp();
        AddCamera();
        ASSERT_NE(Load(), nullptr);
        // Drops the pauses recorded while loading. IndexesOutsideTheFourAreRefused depends on
        // this: it expects an empty list without clearing the clock itself.
        clock_.Clear();
    }
    PvDisplayWnd& Window(int index) { return device_->Display().SubWindow(index); }
    // Judges by the window handle alone. The display's own flag, SubDisplayOn, is a separate
    // state, so the tests check it next to this one.
    bool Open(int index) { return Window(index).GetHandle() != nullptr; }
    // The last image the sub display was given: its pixel type, or
    // Undefined when none.
    PvPixelType LastType(int index, std::vector<uint8_t>* bytes = nullptr) {
        uint32_t width = 0, height = 0;
        PvPixelType type = PvPixelTypes::Undefined;
        std::vector<uint8_t> data;
        // Without an image `bytes` keeps the caller's content, so only the returned type tells
        // whether anything was shown.
        if (!zynsdk::TestHooks::LastImage(Window(index), width, height, type, data))
            return PvPixelTypes::Undefined;
        if (bytes != nullptr) *bytes = data;
        return type;
    }
};

TEST_F(SubDisplayTest, ChildWindowWithItsControlIdAndRectangle) {
    for (int index = 0; index < 4; ++index) {
        // The rectangle is left, top, right, bottom, not a size: 110 - 10 gives the width 100 and
        // 220 - 20 the height 200 expected below.
        ASSERT_EQ(Host()->OpenSubDisplay(index, 10, 20, 110, 220, kParent, 0), 0);
        ASSERT_TRUE(Open(index));
        EXPECT_FALSE(zynsdk::TestHooks::IsTopLevel(Window(index)));
        EXPECT_EQ(zynsdk::TestHooks::Parent(Window(index)), kParent);
        EXPECT_EQ(zynsdk::TestHooks::ControlId(Window(index)), 2010u + index);
        int32_t x, y, w, h;
        Window(index).GetPosition(x, y, w, h);
        EXPECT_EQ((std::vector<int32_t>{x, y, w, h}), (std::vector<int32_t>{10, 20, 100, 200}));
        // Each pass opens a window not used before, so the count of 1 belongs to this opening
        // alone.
        EXPECT_EQ(zynsdk::TestHooks::UpdateBoundsCount(Window(index)), 1u);
        EXPECT_EQ(device_->Display().SubDisplayOn(index), 1);
    }
}

TEST_F(SubDisplayTest, TopLevelWindowIsTitledWithItsIndex) {
    ASSERT_EQ(Host()->OpenSubDisplay(3, 0, 0, 64, 48, nullptr, 0), 0);
    ASSERT_TRUE(Open(3));
    EXPECT_TRUE(zynsdk::TestHooks::IsTopLevel(Window(3)));
    EXPECT_EQ(Window(3).GetTitle(), "SubDisplay 3");
}

TEST_F(SubDisplayTest, OpeningAnOpenWindowChangesNothing) {
    ASSERT_EQ(Host()->OpenSubDisplay(1, 0, 0, 64, 48, kParent, 3), 0);
    // Differs from the first call in rectangle, parent and mode, so anything taken over from it
    // would show below. Mode 0, for instance, would turn format 2 into 0 and the 3x3 filter into
    // the simple one. The call still returns 0.
    ASSERT_EQ(Host()->OpenSubDisplay(1, 5, 5, 500, 500, nullptr, 0), 0);
    int32_t x, y, w, h;
    Window(1).GetPosition(x, y, w, h);
    EXPECT_EQ((std::vector<int32_t>{x, y, w, h}), (std::vector<int32_t>{0, 0, 64, 48}));
    EXPECT_EQ(zynsdk::TestHooks::Parent(Window(1)), kParent);
    EXPECT_EQ(device_->Display().SubDisplayFormat(1), 2);
    EXPECT_EQ(Window(1).GetConverter().GetBayerFilter(), PvBayerFilter3X3);
}

TEST_F(SubDisplayTest, ModeSelectsFilterTypeAndPixelType) {
    // Only mode 0 selects the simple filter; the other modes here, -1 and 4 included, get 3x3.
    // Modes 2 and 3 give formats 1 and 2, which fix the pixel type; the rest give format 0.
    const struct {
        int mode;
        PvBayerFilterType filter;
        int format;
        PvPixelType type;  // of the images shown (camera: Mono8)
    } cases[] = {
        {0, PvBayerFilterSimple, 0, PvPixelTypes::Mono8},
        {1, PvBayerFilter3X3, 0, PvPixelTypes::Mono8},
        {2, PvBayerFilter3X3, 1, PvPixelTypes::RGB8Packed},
        {3, PvBayerFilter3X3, 2, PvPixelTypes::BGR8Packed},
        {4, PvBayerFilter3X3, 0, PvPixelTypes::Mono8},  // no type of its own
        {-1, PvBayerFilter3X3, 0, PvPixelTypes::Mono8},
    };
    // With format 0 the image takes the device's current pixel format, so the Mono8 rows hold only
    // with this set.
    device_->Format().CurPixelFormat() = static_cast<int>(PvPixelTypes::Mono8);
    // Sized for the largest case, 8 x 4 pixels at 3 bytes = 96 bytes. The Mono8 cases use the
    // first 32. The rising values make a shifted or cut copy compare unequal.
    std::vector<uint8_t> pixels(8 * 4 * 3);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        ASSERT_EQ(Host()->OpenSubDisplay(2, 0, 0, 8, 4, nullptr, c.mode), 0);
        EXPECT_EQ(Window(2).GetConverter().GetBayerFilter(), c.filter);
        EXPECT_EQ(device_->Display().SubDisplayFormat(2), c.format);
        ASSERT_EQ(Host()->ShowSubDisplayImage(2, pixels.data(), 8, 4), 0);
        std::vector<uint8_t> shown;
        EXPECT_EQ(LastType(2, &shown), c.type);
        const size_t bytes = c.type == PvPixelTypes::Mono8 ? 32 : 96;
        EXPECT_EQ(shown, std::vector<uint8_t>(pixels.begin(), pixels.begin() + bytes));
        // Needed before the next case: opening a window that is still open would keep the previous
        // mode.
        ASSERT_EQ(Host()->CloseSubDisplay(2), 0);
    }
}

TEST_F(SubDisplayTest, ImagesOfAClosedDisplayAreIgnored) {
    std::vector<uint8_t> pixels(64, 1);
    // An image for a closed display is dropped with 0, unlike a bad argument or index, which
    // returns 18.
    EXPECT_EQ(Host()->ShowSubDisplayImage(0, pixels.data(), 8, 8), 0);
    EXPECT_EQ(LastType(0), PvPixelTypes::Undefined);

    ASSERT_EQ(Host()->OpenSubDisplay(0, 0, 0, 8, 8, nullptr, 0), 0);
    clock_.Clear();
    ASSERT_EQ(Host()->CloseSubDisplay(0), 0);
    EXPECT_FALSE(Open(0));
    EXPECT_EQ(device_->Display().SubDisplayOn(0), 0);
    // Closing an open display pauses the calling thread once. The clock was cleared after the
    // opening, so this pause comes from the close.
    EXPECT_THAT(PausesOfThisThread(), ElementsAre(5u));
    EXPECT_EQ(Host()->ShowSubDisplayImage(0, pixels.data(), 8, 8), 0);
    EXPECT_EQ(LastType(0), PvPixelTypes::Undefined);

    // Closing a closed display: no pause, nothing.
    clock_.Clear();
    ASSERT_EQ(Host()->CloseSubDisplay(0), 0);
    EXPECT_THAT(PausesOfThisThread(), IsEmpty());
}

TEST_F(SubDisplayTest, ImagesWithoutPixelsOrSizeAreRefused) {
    // Mode 2 takes 3 bytes per pixel, which the buffer below provides for 8 x 8. Each refusal
    // therefore comes from the one bad argument in its call.
    ASSERT_EQ(Host()->OpenSubDisplay(1, 0, 0, 8, 8, nullptr, 2), 0);
    std::vector<uint8_t> pixels(8 * 8 * 3, 1);
    EXPECT_EQ(Host()->ShowSubDisplayImage(1, nullptr, 8, 8), 18);
    EXPECT_EQ(Host()->ShowSubDisplayImage(1, pixels.data(), 0, 8), 18);
    EXPECT_EQ(Host()->ShowSubDisplayImage(1, pixels.data(), 8, -1), 18);
    // No valid image was sent before, so Undefined shows that none of the three calls got as far
    // as the window.
    EXPECT_EQ(LastType(1), PvPixelTypes::Undefined);
}

TEST_F(SubDisplayTest, SizesBeyondWhatADisplayTakesAreRefused) {
    // Sizes near INT32_MAX used to return 0 with nothing shown.
    ASSERT_EQ(Host()->OpenSubDisplay(1, 0, 0, 8, 8, nullptr, 2), 0);  // 3 bytes per pixel
    constexpr int32_t kMax = ZYN_DISPLAY_MAX_SIDE;
    // Holds kMax + 1 pixels at 3 bytes, enough for the first two sizes, so they are refused for
    // the limit and not for lack of data. The INT32_MAX sizes go far beyond the buffer and have to
    // be refused before any pixel is read.
    std::vector<uint8_t> pixels(static_cast<size_t>(kMax + 1) * 3, 1);
    const std::pair<int32_t, int32_t> refused[] = {
        {kMax + 1, 1}, {1, kMax + 1}, {INT32_MAX, 1}, {1, INT32_MAX}, {INT32_MAX, INT32_MAX}};
    for (const auto& [width, height] : refused) {
        SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
        EXPECT_EQ(Host()->ShowSubDisplayImage(1, pixels.data(), width, height), 18);
        EXPECT_EQ(LastType(1), PvPixelTypes::Undefined);
    }
    // The limit itself is allowed: one row of kMax pixels is shown.
    EXPECT_EQ(Host()->ShowSubDisplayImage(1, pixels.data(), kMax, 1), 0);
    EXPECT_NE(LastType(1), PvPixelTypes::Undefined);
}

TEST_F(SubDisplayTest, IndexesOutsideTheFourAreRefused) {
    // Display 0 is open so that a bad index clamped or wrapped onto it would leave a trace, such
    // as a closed window.
    ASSERT_EQ(Host()->OpenSubDisplay(0, 0, 0, 8, 8, nullptr, 0), 0);
    std::vector<uint8_t> pixels(64, 1);
    for (int index : {-1, 4, 5, 1000, INT32_MIN, INT32_MAX}) {
        SCOPED_TRACE(index);
        EXPECT_EQ(Host()->OpenSubDisplay(index, 0, 0, 8, 8, nullptr, 0), 18);
        EXPECT_EQ(Host()->ShowSubDisplayImage(index, pixels.data(), 8, 8), 18);
        EXPECT_EQ(Host()->CloseSubDisplay(index), 18);
    }
    EXPECT_TRUE(Open(0));
    EXPECT_EQ(device_->Display().SubDisplayOn(0), 1);
    for (int index = 1; index < 4; ++index) {
        EXPECT_FALSE(Open(index));
        EXPECT_EQ(device_->Display().SubDisplayOn(index), 0);
    }
    // Closing an open display pauses, so an empty list confirms that no refused close reached
    // display 0.
    EXPECT_THAT(PausesOfThisThread(), IsEmpty());
}

TEST_F(SubDisplayTest, ExtremeRectanglesDoNotOverflow) {
    // The true width, INT32_MAX - INT32_MIN = 4294967295, does not fit an int32_t. It is held at
    // INT32_MAX instead of wrapping to -1, and the height likewise.
    ASSERT_EQ(Host()->OpenSubDisplay(0, INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX, nullptr, 0), 0);
    int32_t x, y, w, h;
    Window(0).GetPosition(x, y, w, h);
    EXPECT_EQ(x, INT32_MIN);
    EXPECT_EQ(w, INT32_MAX);
    EXPECT_EQ(h, INT32_MAX);
}

}  // namespace
