// The one-frame mailbox between the frame path and a window's painter: the
// painter gets the newest frame, a frame is taken once, and the frame being
// painted is never overwritten by the frames that follow.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <vector>

#include "imaging/Screen.h"
#include "zynsdk/testing/TestHooks.h"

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

// A frame in a buffer that owns its memory is taken, not copied: the
// buffer gets a slot's memory of the same size back. Memory only circulates
// between the buffer and the three slots, the newest frame and the one being
// painted are never handed out, and an attached buffer is copied.
TEST(FrameMailboxTest, PutTakingTradesMemoryWithTheSlotsInsteadOfCopying) {
    FrameMailbox mailbox;
    PvBuffer buffer;
    ASSERT_TRUE(buffer.AllocRaw(8).IsOK());
    zynsdk::TestHooks::SetImage(buffer, 4, 2, PvPixelTypes::Mono8, 8);
    auto fill = [&](uint8_t value) { std::fill_n(buffer.GetDataPointer(), 8, value); };

    fill(1);
    const uint8_t* first = buffer.GetDataPointer();
    mailbox.PutTaking(buffer);
    EXPECT_NE(buffer.GetDataPointer(), first);
    EXPECT_EQ(buffer.GetAllocatedSize(), 8u);
    const Frame* painting = mailbox.Take();
    ASSERT_NE(painting, nullptr);
    EXPECT_EQ(painting->bytes.data(), first);
    EXPECT_EQ(painting->bytes, std::vector<uint8_t>(8, 1));

    std::set<const uint8_t*> blocks{first};
    for (uint8_t value = 2; value < 12; ++value) {
        fill(value);
        blocks.insert(buffer.GetDataPointer());
        mailbox.PutTaking(buffer);
        EXPECT_NE(buffer.GetDataPointer(), painting->bytes.data()) << "the frame being painted";
    }
    EXPECT_LE(blocks.size(), 4u) << "memory was allocated per frame";
    EXPECT_EQ(painting->bytes, std::vector<uint8_t>(8, 1));
    const Frame* next = mailbox.Take();
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(next->bytes, std::vector<uint8_t>(8, 11));
    EXPECT_EQ(next->width, 4u);

    std::vector<uint8_t> host(8, 42);
    PvBuffer attached;
    ASSERT_TRUE(attached.Attach(host.data(), 4, 2, PvPixelTypes::Mono8).IsOK());
    mailbox.PutTaking(attached);
    EXPECT_EQ(attached.GetDataPointer(), host.data());
    next = mailbox.Take();
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(next->bytes, std::vector<uint8_t>(8, 42));
    attached.Detach();
}

}  // namespace
