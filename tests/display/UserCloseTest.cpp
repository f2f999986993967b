// A window the user closes by hand counts as closed by its close slot: the
// main display's last geometry becomes the stored one and the grab thread
// stops drawing; a sub display takes no more images until it is opened
// again.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "DriverFixture.h"
#include "zynsdk/testing/TestHooks.h"

namespace {

class UserCloseTest : public zyn::test::DriverTest {
  protected:
    void SetUp() override {
        DriverTest::SetUp();
        AddCamera();
        ASSERT_NE(Load(), nullptr);
    }
    std::vector<int32_t> Stored() const {
        const auto& display = device_->Display();
        return {display.DisplayX(), display.DisplayY(), display.DisplayWidth(),
                display.DisplayHeight()};
    }
    // The main display open, moved by the user to 70, 80 at 300 x 200 and
    // then closed by the user.
    void UserMovesAndClosesTheMainDisplay() {
        ASSERT_EQ(Host()->ShowDisplay(), 0);
        ASSERT_NE(device_->Display().MainWindow().GetHandle(), nullptr);
        device_->Display().MainWindow().SetPosition(70, 80, 300, 200);
        zynsdk::TestHooks::SimulateUserClose(device_->Display().MainWindow());
    }
};

TEST_F(UserCloseTest, TheMainDisplayClosedByTheUserIsClosedForTheSlots) {
    UserMovesAndClosesTheMainDisplay();
    ASSERT_EQ(Host()->CloseDisplay(), 0);
    EXPECT_EQ(device_->Display().DisplayOn(), 0);
    EXPECT_EQ(Stored(), (std::vector<int32_t>{70, 80, 300, 200}));
}

TEST_F(UserCloseTest, ShowingItAgainOpensItWhereTheUserLeftIt) {
    UserMovesAndClosesTheMainDisplay();
    ASSERT_EQ(Host()->ShowDisplay(), 0);
    EXPECT_NE(device_->Display().MainWindow().GetHandle(), nullptr);
    EXPECT_EQ(device_->Display().DisplayOn(), 1);
    int32_t x = 0, y = 0, w = 0, h = 0;
    device_->Display().MainWindow().GetPosition(x, y, w, h);
    EXPECT_EQ((std::vector<int32_t>{x, y, w, h}), (std::vector<int32_t>{70, 80, 300, 200}));
    // Noticed once: a later close by the slot reads the window as it is.
    device_->Display().MainWindow().SetPosition(1, 2, 30, 40);
    ASSERT_EQ(Host()->CloseDisplay(), 0);
    EXPECT_EQ(Stored(), (std::vector<int32_t>{1, 2, 30, 40}));
}

// The display parameters see a close by the user as they see CloseDisplay:
// 201 to 204 read the window's last geometry; a value stored through them
// afterwards is the one ShowDisplay applies; 206 opens the window again with
// the grab thread's drawing off until ShowDisplay.
TEST_F(UserCloseTest, TheDisplayParametersSeeTheCloseAsTheCloseSlot) {
    UserMovesAndClosesTheMainDisplay();
    std::vector<int32_t> read;
    for (uint32_t id = 201; id <= 204; ++id) {
        uint32_t value = 0;
        ASSERT_EQ(Host()->GetParameter(id, &value), 0);
        read.push_back(static_cast<int32_t>(value));
    }
    EXPECT_EQ(read, (std::vector<int32_t>{70, 80, 300, 200}));

    ASSERT_EQ(Host()->SetParameter(206, 0), 0);
    EXPECT_NE(device_->Display().MainWindow().GetHandle(), nullptr);
    EXPECT_EQ(device_->Display().DisplayOn(), 0);
    zynsdk::TestHooks::SimulateUserClose(device_->Display().MainWindow());

    ASSERT_EQ(Host()->SetParameter(201, 5), 0);
    ASSERT_EQ(Host()->SetParameter(204, 90), 0);
    ASSERT_EQ(Host()->ShowDisplay(), 0);
    EXPECT_EQ(device_->Display().DisplayOn(), 1);
    int32_t x = 0, y = 0, w = 0, h = 0;
    device_->Display().MainWindow().GetPosition(x, y, w, h);
    EXPECT_EQ((std::vector<int32_t>{x, y, w, h}), (std::vector<int32_t>{5, 80, 300, 90}));
}

TEST_F(UserCloseTest, ASubDisplayClosedByTheUserTakesNoImagesUntilReopened) {
    ASSERT_EQ(Host()->OpenSubDisplay(2, 0, 0, 64, 48, nullptr, 0), 0);
    zynsdk::TestHooks::SimulateUserClose(device_->Display().SubWindow(2));
    std::vector<uint8_t> pixels(16 * 16, 9);
    ASSERT_EQ(Host()->ShowSubDisplayImage(2, pixels.data(), 16, 16), 0);
    EXPECT_EQ(device_->Display().SubDisplayOn(2), 0);
    ASSERT_EQ(Host()->OpenSubDisplay(2, 0, 0, 64, 48, nullptr, 0), 0);
    EXPECT_EQ(device_->Display().SubDisplayOn(2), 1);
    EXPECT_NE(device_->Display().SubWindow(2).GetHandle(), nullptr);
}

}  // namespace
