// PvBuffer: owned and attached memory, sizes, frame description, bad input.
#include <gtest/gtest.h>
#include <zynsdk/PvBuffer.h>

#include <algorithm>
#include <vector>

#include "zynsdk/testing/TestHooks.h"

namespace {

// Checks PvBuffer's own bookkeeping by changing a buffer through its public calls and reading back
// pointer, sizes and description. GetAllocatedSize is the capacity, GetRequiredSize what the
// described image needs, and GetSize how much of that image the memory holds. State that does not
// come from Alloc or Attach, such as frame data and a stamped image, is put in through
// zynsdk::TestHooks. The tests share no buffers, but the steps inside a test build on one another,
// so their order matters.
struct AllocCase {
    uint32_t width, height;
    PvPixelType type;
    uint32_t bytes;
};

// Samples of 10 to 16 bits take two whole bytes, so 3x3 Mono12 needs 9 * 2 = 18 bytes, not the
// 13.5 that tight packing would give.
TEST(PvBufferTest, AllocSizesFollowThePixelType) {
    const AllocCase cases[] = {
        {640, 480, PvPixelTypes::Mono8, 307200},
        {640, 480, PvPixelTypes::RGB8Packed, 921600},
        {640, 480, PvPixelTypes::BayerRG12, 614400},
        {3, 3, PvPixelTypes::Mono12, 18},
        {1, 1, PvPixelTypes::Mono8, 1},
        {5, 1, PvPixelTypes::RGB32, 20},
        {3, 1, PvPixelTypes::RGB16, 6},
    };
    for (const AllocCase& c : cases) {
        PvBuffer buffer;
        ASSERT_TRUE(buffer.Alloc(c.width, c.height, c.type).IsOK()) << c.bytes;
        EXPECT_EQ(buffer.GetSize(), c.bytes);
        EXPECT_EQ(buffer.GetRequiredSize(), c.bytes);
        EXPECT_EQ(buffer.GetAllocatedSize(), c.bytes);
        EXPECT_EQ(buffer.GetWidth(), c.width);
        EXPECT_EQ(buffer.GetHeight(), c.height);
        EXPECT_EQ(buffer.GetPixelType(), c.type);
        EXPECT_EQ(buffer.GetBitsPerPixel(), PvGetPixelBitCount(c.type));
        EXPECT_FALSE(buffer.IsAttached());
        // This must stop the case on failure, because the loop below reads through the pointer.
        // The loop also requires fresh memory to be zeroed.
        ASSERT_NE(buffer.GetDataPointer(), nullptr);
        for (uint32_t i = 0; i < c.bytes; ++i) ASSERT_EQ(buffer.GetDataPointer()[i], 0);
    }
}

// One buffer takes all the refusals in turn, so the checks at the end cover the lot. The oversized
// case asks for 65535 * 65535 * 4 = 17179344900 bytes, which would wrap to a plausible smaller
// number in 32 bits.
TEST(PvBufferTest, AllocRefusesEmptyUnknownAndOversizedImages) {
    PvBuffer buffer;
    // 4 * 4 * 1 = 16 bytes, the state that must survive the refusals.
    ASSERT_TRUE(buffer.Alloc(4, 4, PvPixelTypes::Mono8).IsOK());
    EXPECT_EQ(buffer.Alloc(0, 480, PvPixelTypes::Mono8).GetCode(), PvResult::INVALID_PARAMETER);
    EXPECT_EQ(buffer.Alloc(640, 0, PvPixelTypes::Mono8).GetCode(), PvResult::INVALID_PARAMETER);
    EXPECT_EQ(buffer.Alloc(640, 480, PvPixelTypes::Undefined).GetCode(),
              PvResult::INVALID_PARAMETER);
    // More than 4 GiB does not fit a 32-bit size.
    EXPECT_EQ(buffer.Alloc(65535, 65535, PvPixelTypes::RGB32).GetCode(),
              PvResult::INVALID_PARAMETER);
    EXPECT_EQ(buffer.AllocRaw(0).GetCode(), PvResult::INVALID_PARAMETER);
    // A refused request leaves the earlier memory alone.
    EXPECT_EQ(buffer.GetSize(), 16u);
    ASSERT_NE(buffer.GetDataPointer(), nullptr);
}

TEST(PvBufferTest, AllocRawHoldsMemoryWithoutAnImage) {
    PvBuffer buffer;
    ASSERT_TRUE(buffer.Alloc(8, 8, PvPixelTypes::Mono8).IsOK());
    // Non-default values go in first, so the zeros read after AllocRaw show a reset and not merely
    // untouched defaults.
    zynsdk::TestHooks::SetFrameInfo(buffer, 7, 3, 99, 1, PvResult::MISSING_PACKETS);
    ASSERT_TRUE(buffer.AllocRaw(1000).IsOK());
    EXPECT_EQ(buffer.GetAllocatedSize(), 1000u);
    EXPECT_EQ(buffer.GetSize(), 0u);
    EXPECT_EQ(buffer.GetPixelType(), PvPixelTypes::Undefined);
    EXPECT_EQ(buffer.GetWidth(), 0u);
    EXPECT_EQ(buffer.GetID(), 0u);
    EXPECT_TRUE(buffer.GetOperationResult().IsOK());

    // The hook describes an image inside the raw memory without allocating: 100 of the 1000 bytes
    // are in use.
    zynsdk::TestHooks::SetImage(buffer, 10, 10, PvPixelTypes::Mono8, 100);
    EXPECT_EQ(buffer.GetSize(), 100u);
    // The stamped size never exceeds the memory.
    zynsdk::TestHooks::SetImage(buffer, 100, 100, PvPixelTypes::Mono8, 10000);
    EXPECT_EQ(buffer.GetSize(), 1000u);
    // The required size keeps the full 10000 while GetSize stops at 1000. Comparing the two is how
    // a cut image can be recognised.
    EXPECT_EQ(buffer.GetRequiredSize(), 10000u);
}

TEST(PvBufferTest, AttachWrapsCallerMemoryUntilDetach) {
    std::vector<uint8_t> memory(64, 0xAB);
    PvBuffer buffer;
    // The buffer owns memory before Attach, so this also covers replacing an owned block with the
    // caller's.
    ASSERT_TRUE(buffer.Alloc(2, 2, PvPixelTypes::Mono8).IsOK());
    ASSERT_TRUE(buffer.Attach(memory.data(), 8, 8, PvPixelTypes::Mono8).IsOK());
    EXPECT_TRUE(buffer.IsAttached());
    EXPECT_EQ(buffer.GetDataPointer(), memory.data());
    EXPECT_EQ(buffer.GetSize(), 64u);
    EXPECT_EQ(buffer.GetAllocatedSize(), 64u);

    // Detach hands back the caller's pointer and clears the image description with it. A second
    // call has nothing to return and gives null.
    EXPECT_EQ(buffer.Detach(), memory.data());
    EXPECT_FALSE(buffer.IsAttached());
    EXPECT_EQ(buffer.GetDataPointer(), nullptr);
    EXPECT_EQ(buffer.GetSize(), 0u);
    EXPECT_EQ(buffer.GetWidth(), 0u);
    EXPECT_EQ(buffer.Detach(), nullptr);
    EXPECT_EQ(memory[0], 0xAB);  // caller memory untouched
}

// The second Attach follows the first without a Detach, so attaching again replaces the earlier
// block. Its image needs 10 * 10 * 3 = 300 bytes but gets 100.
TEST(PvBufferTest, AttachWithAnExplicitSize) {
    std::vector<uint8_t> memory(100);
    PvBuffer buffer;
    // A larger block: capacity is the block, the image is its own size.
    ASSERT_TRUE(buffer.Attach(memory.data(), 4, 4, PvPixelTypes::Mono8, 100).IsOK());
    EXPECT_EQ(buffer.GetAllocatedSize(), 100u);
    EXPECT_EQ(buffer.GetSize(), 16u);
    // A smaller block than the image: the buffer holds only that much.
    ASSERT_TRUE(buffer.Attach(memory.data(), 10, 10, PvPixelTypes::RGB8Packed, 100).IsOK());
    EXPECT_EQ(buffer.GetSize(), 100u);
    EXPECT_EQ(buffer.GetRequiredSize(), 300u);
}

TEST(PvBufferTest, AttachRefusesNullAndEmpty) {
    uint8_t byte = 0;
    PvBuffer buffer;
    EXPECT_EQ(buffer.Attach(nullptr, 4, 4, PvPixelTypes::Mono8).GetCode(),
              PvResult::INVALID_PARAMETER);
    // The pointer is valid here, which leaves the zero dimensions as the one reason to refuse.
    EXPECT_EQ(buffer.Attach(&byte, 0, 0, PvPixelTypes::Mono8).GetCode(),
              PvResult::INVALID_PARAMETER);
    EXPECT_EQ(buffer.GetDataPointer(), nullptr);
}

TEST(PvBufferTest, DetachOfAnOwningBufferKeepsItsMemory) {
    PvBuffer buffer;
    ASSERT_TRUE(buffer.Alloc(4, 4, PvPixelTypes::Mono8).IsOK());
    uint8_t* data = buffer.GetDataPointer();
    // Null tells the caller there is no memory of theirs to take back. The owned block keeps its
    // address and its 16 bytes.
    EXPECT_EQ(buffer.Detach(), nullptr);
    EXPECT_EQ(buffer.GetDataPointer(), data);
    EXPECT_EQ(buffer.GetSize(), 16u);
}

TEST(PvBufferTest, FreeEmptiesTheBuffer) {
    PvBuffer buffer;
    ASSERT_TRUE(buffer.Alloc(4, 4, PvPixelTypes::Mono8).IsOK());
    // Fills the frame fields with non-zero values so that Free has something to clear.
    zynsdk::TestHooks::SetFrameInfo(buffer, 5, 6, 7, 8, PvResult::BUFFER_TOO_SMALL);
    buffer.Free();
    EXPECT_EQ(buffer.GetDataPointer(), nullptr);
    EXPECT_EQ(buffer.GetAllocatedSize(), 0u);
    EXPECT_EQ(buffer.GetSize(), 0u);
    EXPECT_EQ(buffer.GetID(), 0u);
    EXPECT_EQ(buffer.GetBlockID(), 0u);
    EXPECT_TRUE(buffer.GetOperationResult().IsOK());
    buffer.Free();  // harmless twice
}

TEST(PvBufferTest, FrameInfoIsKept) {
    PvBuffer buffer;
    // No memory is allocated: frame data is kept apart from it. The ID would read 1 if cut to 32
    // bits, and 0xFFFF is the largest 16-bit block ID.
    zynsdk::TestHooks::SetFrameInfo(buffer, 0x100000001ull, 0xFFFF, 123456789ull, 3,
                                    PvResult::MISSING_PACKETS);
    EXPECT_EQ(buffer.GetID(), 0x100000001ull);
    EXPECT_EQ(buffer.GetBlockID(), 0xFFFF);
    EXPECT_EQ(buffer.GetTimestamp(), 123456789ull);
    EXPECT_EQ(buffer.GetMissingPacketCount(), 3u);
    EXPECT_EQ(buffer.GetOperationResult().GetCode(), PvResult::MISSING_PACKETS);
}

// The memory of an owning buffer changes hands with a block of its size;
// the image and the frame stay described. Anything else is refused and
// changes nothing.
TEST(PvBufferTest, ExchangeMemoryTradesOwnedMemoryOfTheSameSize) {
    PvBuffer buffer;
    ASSERT_TRUE(buffer.AllocRaw(6).IsOK());
    zynsdk::TestHooks::SetImage(buffer, 3, 2, PvPixelTypes::Mono8, 6);
    zynsdk::TestHooks::SetFrameInfo(buffer, 5, 5, 77, 0, PvResult::OK);
    // Ones in the buffer and twos in the vector make it visible afterwards which block went where.
    std::fill_n(buffer.GetDataPointer(), 6, uint8_t{1});
    std::vector<uint8_t> memory(6, 2);
    // Taken before the exchange, since memory.data() then points to the other block. Finding this
    // address in the buffer proves a swap of blocks and not a copy of bytes.
    const uint8_t* given = memory.data();
    ASSERT_TRUE(zynsdk::TestHooks::ExchangeMemory(buffer, memory));
    EXPECT_EQ(buffer.GetDataPointer(), given);
    EXPECT_EQ(std::vector<uint8_t>(buffer.GetDataPointer(), buffer.GetDataPointer() + 6),
              std::vector<uint8_t>(6, 2));
    EXPECT_EQ(memory, std::vector<uint8_t>(6, 1));
    EXPECT_EQ(buffer.GetAllocatedSize(), 6u);
    EXPECT_EQ(buffer.GetSize(), 6u);
    EXPECT_EQ(buffer.GetWidth(), 3u);
    EXPECT_EQ(buffer.GetID(), 5u);

    std::vector<uint8_t> host(6, 9);
    PvBuffer attached;
    ASSERT_TRUE(attached.Attach(host.data(), 3, 2, PvPixelTypes::Mono8).IsOK());
    PvBuffer empty;
    // Each case breaks one condition. The attached buffer has the right 6 bytes but does not own
    // them, the empty one matches at 0 bytes but has no memory, and the last two miss the size by
    // one byte.
    struct Refused {
        const char* name;
        PvBuffer* buffer;
        size_t memoryBytes;
    } refused[] = {{"attached", &attached, 6},
                   {"empty", &empty, 0},
                   {"smaller", &buffer, 5},
                   {"larger", &buffer, 7}};
    for (const Refused& r : refused) {
        SCOPED_TRACE(r.name);
        std::vector<uint8_t> other(r.memoryBytes, 4);
        // Null for the empty buffer, which must still be null after the refusal.
        const uint8_t* before = r.buffer->GetDataPointer();
        EXPECT_FALSE(zynsdk::TestHooks::ExchangeMemory(*r.buffer, other));
        EXPECT_EQ(r.buffer->GetDataPointer(), before);
        EXPECT_EQ(other, std::vector<uint8_t>(r.memoryBytes, 4));
    }
    EXPECT_EQ(host, std::vector<uint8_t>(6, 9));
}

}  // namespace
