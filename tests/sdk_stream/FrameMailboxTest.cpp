// The one-frame mailbox between the frame path and a window's painter: the
// painter gets the newest frame, a frame is taken once, and the frame being
// painted is never overwritten by the frames that follow.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "imaging/Screen.h"

namespace {

using zynsdk::gui::Frame;
using zynsdk::gui::FrameMailbox;

void Put(FrameMailbox& mailbox, uint8_t value, uint32_t width = 4) {
    std::vector<uint8_t> bytes(width * 2, value);
    PvBuffer frame;
    ASSERT_TRUE(frame.Attach(bytes.data(), width, 2, PvPixelTypes::Mono8).IsOK());
    mailbox.Put(frame);
    frame.Detach();
}

TEST(FrameMailboxTest, ThePainterGetsTheNewestFrameOnce) {
    FrameMailbox mailbox;
    Frame copy;
    EXPECT_EQ(mailbox.Take(), nullptr);
    EXPECT_FALSE(mailbox.CopyNewest(copy));
    Put(mailbox, 1);
    Put(mailbox, 2, 6);
    EXPECT_TRUE(mailbox.Fresh());
    const Frame* frame = mailbox.Take();
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->width, 6u);
    EXPECT_EQ(frame->bytes, std::vector<uint8_t>(12, 2));
    EXPECT_FALSE(mailbox.Fresh());
    EXPECT_EQ(mailbox.Take(), nullptr);
    ASSERT_TRUE(mailbox.CopyNewest(copy));
    EXPECT_EQ(copy.bytes, std::vector<uint8_t>(12, 2));
}

TEST(FrameMailboxTest, FramesThatFollowNeverOverwriteTheOneBeingPainted) {
    FrameMailbox mailbox;
    Put(mailbox, 1);
    const Frame* painting = mailbox.Take();
    ASSERT_NE(painting, nullptr);
    for (uint8_t value = 2; value < 10; ++value) Put(mailbox, value);
    EXPECT_EQ(painting->bytes, std::vector<uint8_t>(8, 1));
    const Frame* next = mailbox.Take();
    ASSERT_NE(next, nullptr);
    EXPECT_NE(next, painting);
    EXPECT_EQ(next->bytes, std::vector<uint8_t>(8, 9));
}

}  // namespace
