// The one-frame mailbox between the frame path and a window's painter: the
// painter gets the newest frame, a frame is taken once, and the frame being
// painted is never overwritten by the frames that follow; and the UI
// thread's pacing of a display window.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <set>
#include <thread>
#include <vector>

#include "imaging/Screen.h"
#include "zynsdk/testing/TestHooks.h"

namespace {

using zynsdk::gui::Frame;
using zynsdk::gui::FrameMailbox;

// The image of a frame: its first `size` bytes (a slot may hold more).
std::vector<uint8_t> Image(const Frame& frame) {
    EXPECT_LE(frame.size, frame.bytes.size());
    return std::vector<uint8_t>(frame.bytes.begin(), frame.bytes.begin() + frame.size);
}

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
    EXPECT_EQ(Image(*frame), std::vector<uint8_t>(12, 2));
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
    EXPECT_EQ(Image(*painting), std::vector<uint8_t>(8, 1));
    const Frame* next = mailbox.Take();
    ASSERT_NE(next, nullptr);
    EXPECT_NE(next, painting);
    EXPECT_EQ(Image(*next), std::vector<uint8_t>(8, 9));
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
    EXPECT_EQ(Image(*painting), std::vector<uint8_t>(8, 1));

    std::set<const uint8_t*> blocks{first};
    for (uint8_t value = 2; value < 12; ++value) {
        fill(value);
        blocks.insert(buffer.GetDataPointer());
        mailbox.PutTaking(buffer);
        EXPECT_NE(buffer.GetDataPointer(), painting->bytes.data()) << "the frame being painted";
    }
    EXPECT_LE(blocks.size(), 4u) << "memory was allocated per frame";
    EXPECT_EQ(Image(*painting), std::vector<uint8_t>(8, 1));
    const Frame* next = mailbox.Take();
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(Image(*next), std::vector<uint8_t>(8, 11));
    EXPECT_EQ(next->width, 4u);

    std::vector<uint8_t> host(8, 42);
    PvBuffer attached;
    ASSERT_TRUE(attached.Attach(host.data(), 4, 2, PvPixelTypes::Mono8).IsOK());
    mailbox.PutTaking(attached);
    EXPECT_EQ(attached.GetDataPointer(), host.data());
    next = mailbox.Take();
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(Image(*next), std::vector<uint8_t>(8, 42));
    attached.Detach();
}

// Images smaller than their buffers' memory (a region of a larger image):
// the buffer keeps its allocated size and memory still only circulates, each
// frame shows exactly its own bytes, and the copy of the newest frame has
// just those.
TEST(FrameMailboxTest, ImagesSmallerThanTheirMemoryKeepTheirSizeAndTradeTheSameBlocks) {
    FrameMailbox mailbox;
    PvBuffer buffer;
    ASSERT_TRUE(buffer.AllocRaw(64).IsOK());
    std::set<const uint8_t*> blocks;
    const Frame* frame = nullptr;
    for (uint8_t value = 1; value < 12; ++value) {
        const uint32_t width = value % 2 == 1 ? 8 : 2;  // 64 bytes and 16 bytes
        zynsdk::TestHooks::SetImage(buffer, width, 8, PvPixelTypes::Mono8, width * 8);
        std::fill_n(buffer.GetDataPointer(), 64, uint8_t{0xEE});
        std::fill_n(buffer.GetDataPointer(), width * 8, value);
        blocks.insert(buffer.GetDataPointer());
        mailbox.PutTaking(buffer);
        EXPECT_EQ(buffer.GetAllocatedSize(), 64u);
        frame = mailbox.Take();
        ASSERT_NE(frame, nullptr);
        EXPECT_EQ(frame->width, width);
        EXPECT_EQ(Image(*frame), std::vector<uint8_t>(width * 8, value)) << int{value};
    }
    EXPECT_LE(blocks.size(), 4u) << "memory was allocated per frame";
    Frame copy;
    ASSERT_TRUE(mailbox.CopyNewest(copy));
    EXPECT_EQ(copy.bytes, std::vector<uint8_t>(64, 11));
    EXPECT_EQ(copy.size, 64u);
    Put(mailbox, 5, 3);
    ASSERT_TRUE(mailbox.CopyNewest(copy));
    EXPECT_EQ(copy.bytes, std::vector<uint8_t>(6, 5)) << "the copy of a copied frame";
}

// A writer and a painter at full speed on their own threads: every frame
// taken is whole (all of its bytes from one Put, none torn by a later one)
// and newer than the one before; the painter reads each frame while the
// writer goes on. Under ThreadSanitizer this also checks the hand-over's
// ordering.
TEST(FrameMailboxTest, AWriterAndAPainterOnTheirOwnThreadsNeverTearAFrame) {
    FrameMailbox mailbox;
    constexpr uint32_t kFrames = 3000;
    constexpr uint32_t kWords = 64;  // every word of a frame holds its number
    std::atomic<bool> done{false};
    std::thread writer([&] {
        PvBuffer buffer;
        ASSERT_TRUE(buffer.AllocRaw(kWords * 4).IsOK());
        zynsdk::TestHooks::SetImage(buffer, kWords * 4, 1, PvPixelTypes::Mono8, kWords * 4);
        for (uint32_t i = 1; i <= kFrames; ++i) {
            for (uint32_t k = 0; k < kWords; ++k)
                std::memcpy(buffer.GetDataPointer() + 4 * k, &i, 4);
            if (i % 2 == 0) {
                mailbox.PutTaking(buffer);
            } else {
                mailbox.Put(buffer);
            }
        }
        done = true;
    });
    uint32_t taken = 0;
    uint32_t last = 0;
    bool whole = true;
    for (;;) {
        const bool finished = done.load();
        const Frame* frame = mailbox.Take();
        if (frame == nullptr) {
            if (finished) break;
            std::this_thread::yield();
            continue;
        }
        ++taken;
        ASSERT_EQ(frame->size, kWords * 4);
        uint32_t number = 0;
        std::memcpy(&number, frame->bytes.data(), 4);
        for (uint32_t k = 1; k < kWords; ++k) {
            uint32_t word = 0;
            std::memcpy(&word, frame->bytes.data() + 4 * k, 4);
            whole = whole && word == number;
        }
        EXPECT_GT(number, last);
        last = number;
    }
    writer.join();
    EXPECT_TRUE(whole) << "a frame was written while it was being painted";
    EXPECT_GT(taken, 0u);
    EXPECT_EQ(last, kFrames) << "the last frame put was not the last taken";
}

// The UI thread's pacing of a display window: while frames come it looks
// for the next one once a paint period, so the frame path need not wake it;
// a window without frames for a while leaves it the longest wait.
TEST(DisplayPacingTest, TheUiThreadLooksForFramesAtThePaintPeriodWhileTheyCome) {
    using zynsdk::gui::DisplayWaitMs;
    using zynsdk::gui::kStreamingMs;
    constexpr uint64_t kNow = 50000, kPeriod = 16, kLongest = 100;
    struct Case {
        const char* what;
        uint64_t nextPaint, lastFrame;
        bool wants;
        uint64_t wait;
    };
    const Case cases[] = {
        {"no frame ever, nothing to draw", 0, 0, false, kLongest},
        {"a fresh frame, paint due", kNow - 5, 0, true, 0},
        {"a fresh frame, paint in 7 ms", kNow + 7, kNow - 9, true, 7},
        {"frames come, none fresh: one period on", kNow + 7, kNow - 9, false, kPeriod},
        {"frames come, the next paint later than a period", kNow + 40, kNow - 9, false, 40},
        {"the last frame long ago", kNow - 5, kNow - kStreamingMs, false, kLongest},
        {"the last frame within the streaming time", kNow - 5, kNow - kStreamingMs + 1, false,
         kPeriod},
        {"a paint further than the longest wait", kNow + 500, kNow - 9, true, kLongest},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DisplayWaitMs(kNow, c.nextPaint, c.lastFrame, c.wants, kPeriod, kLongest), c.wait)
            << c.what;
    }
}

}  // namespace
