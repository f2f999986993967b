// The host's view of the device: the 71 slots called by their position in
// the table, as a host compiled elsewhere calls them, and the layout of the
// records the host shares with the device.
#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstring>
#include <vector>

#include "DriverFixture.h"
#include "ImagePathSupport.h"

namespace zyn::test {
namespace {

// ---- records: field order and widths ----
static_assert(sizeof(CZYNSPECDEVICE) == sizeof(void*), "the interface has no data members");
// Data may start at 20 or at 24, depending on how the record is packed, so only its lower bound
// and its alignment to 4 are fixed.
static_assert(offsetof(FrameInfo, BlockId) == 0 && offsetof(FrameInfo, Size) == 4 &&
              offsetof(FrameInfo, Width) == 8 && offsetof(FrameInfo, Height) == 12 &&
              offsetof(FrameInfo, BitsPerPixel) == 16 && offsetof(FrameInfo, Data) % 4 == 0 &&
              offsetof(FrameInfo, Data) >= 20);
// With 4-byte pointers this is 20 + 4 = 24. With 8-byte pointers it is 20 + 8 + 4 = 32, where the
// extra 4 bytes are padding before or after Data.
static_assert(sizeof(FrameInfo) == 20 + sizeof(void*) + (sizeof(void*) == 8 ? 4 : 0));
static_assert(sizeof(CameraOpenInfo) == 3580 && sizeof(CameraOpenParam) == 36);
// The offsets are multiples of 255, the size of a text field: 255, 510, 2550 and 2805 are fields
// 1, 2, 10 and 11, counted from 0.
static_assert(CameraOpenInfo::kCameraIpOffset == 255 && CameraOpenInfo::kCameraMacOffset == 510 &&
              CameraOpenInfo::kAdapterMacOffset == 2550 &&
              CameraOpenInfo::kAdapterIpOffset == 2805);
// The constant counts 32-bit words, so byte offset 8 means word 2.
static_assert(kOpenParamPacketSizeWord * sizeof(int32_t) == 8);
// ImagesCount ends the record at 36 bytes. Alignment to 8 would round the size up to 40, so the
// check also rules out padding at the end.
static_assert(offsetof(StreamStatistics, StreamRateA) == 0 &&
              offsetof(StreamStatistics, StreamRateB) == 8 &&
              offsetof(StreamStatistics, FrameRateA) == 16 &&
              offsetof(StreamStatistics, FrameRateB) == 24 &&
              offsetof(StreamStatistics, ImagesCount) == 32 && sizeof(StreamStatistics) == 36);
static_assert(offsetof(CounterConfig, Duration) == 4 && sizeof(CounterConfig) == 8);
static_assert(offsetof(TimerConfig, TriggerActivation) == 16 && sizeof(TimerConfig) == 20);

// ---- calling a slot by position ----
// The object's first word points at its table of virtual functions; slot i
// is entry i, called with the object as first argument in the slots' calling
// convention. On 32-bit Windows a member function without an explicit
// convention takes the object in ECX instead (thiscall).
#define ZYN_TEST_FIRST(a, ...) a
// With no arguments __VA_OPT__ vanishes and the list is 1, 0, whose first item is 1. With
// arguments it becomes 0, 1, 0 and the first item is 0. The extra macro level below makes the
// compiler expand x before it is tested.
#define ZYN_TEST_IS_EMPTY_X(...) ZYN_TEST_FIRST(__VA_OPT__(0, ) 1, 0)
#define ZYN_TEST_IS_EMPTY(x) ZYN_TEST_IS_EMPTY_X(x)  // 1 when x expands to nothing
#if defined(_WIN32) && defined(__i386__) && ZYN_TEST_IS_EMPTY(ZYN_CALL)
// Needed only when ZYN_CALL is empty on 32-bit Windows. A plain function pointer would then pass
// the object on the stack, while the member function looks for it in ECX.
#define ZYN_SLOT_CALL __attribute__((thiscall))
#else
#define ZYN_SLOT_CALL ZYN_CALL
#endif
using Word = uintptr_t;
using Slot0 = int32_t(ZYN_SLOT_CALL*)(void*);
using Slot1 = int32_t(ZYN_SLOT_CALL*)(void*, Word);
using Slot2 = int32_t(ZYN_SLOT_CALL*)(void*, Word, Word);
using Slot3 = int32_t(ZYN_SLOT_CALL*)(void*, Word, Word, Word);
using Slot4 = int32_t(ZYN_SLOT_CALL*)(void*, Word, Word, Word, Word);
using Slot5 = int32_t(ZYN_SLOT_CALL*)(void*, Word, Word, Word, Word, Word);
using Slot6 = int32_t(ZYN_SLOT_CALL*)(void*, Word, Word, Word, Word, Word, Word);
using Slot7 = int32_t(ZYN_SLOT_CALL*)(void*, Word, Word, Word, Word, Word, Word, Word);
using SlotFloat = int32_t(ZYN_SLOT_CALL*)(void*, float, Word);

// Reads the table pointer from the start of the object. The position is not checked, so callers
// must keep it between 0 and kZynInterfaceSlots - 1.
void* SlotAddress(CZYNSPECDEVICE* device, int slot) {
    void** table = *reinterpret_cast<void***>(device);
    return table[slot];
}

// Picks the function type by the number of arguments, so the count must match what the slot takes;
// in a convention where the callee clears the stack, a wrong count would unbalance it. Arguments
// travel as pointer-sized integers, which does not suit a float: common 64-bit conventions pass
// that in a different register. Slot 52 is therefore called through SlotFloat.
int32_t CallSlot(CZYNSPECDEVICE* device, int slot, const std::vector<Word>& a) {
    void* f = SlotAddress(device, slot);
    switch (a.size()) {
        case 0:
            return reinterpret_cast<Slot0>(f)(device);
        case 1:
            return reinterpret_cast<Slot1>(f)(device, a[0]);
        case 2:
            return reinterpret_cast<Slot2>(f)(device, a[0], a[1]);
        case 3:
            return reinterpret_cast<Slot3>(f)(device, a[0], a[1], a[2]);
        case 4:
            return reinterpret_cast<Slot4>(f)(device, a[0], a[1], a[2], a[3]);
        case 5:
            return reinterpret_cast<Slot5>(f)(device, a[0], a[1], a[2], a[3], a[4]);
        case 6:
            return reinterpret_cast<Slot6>(f)(device, a[0], a[1], a[2], a[3], a[4], a[5]);
        case 7:
            return reinterpret_cast<Slot7>(f)(device, a[0], a[1], a[2], a[3], a[4], a[5], a[6]);
    }
    // Reached only with more than seven arguments. The failure is recorded without ending the
    // test, and the -1 keeps the call from looking like a success.
    ADD_FAILURE() << "no slot takes " << a.size() << " arguments";
    return -1;
}

// Zeroed memory for the pointer arguments, fresh for every call.
struct Scratch {
    // 64 KiB leaves plenty of room behind each pointer: the highest offset used is 4096, with
    // 61440 bytes after it.
    alignas(16) std::array<uint8_t, 1 << 16> bytes{};
    Word At(size_t offset) { return reinterpret_cast<Word>(bytes.data() + offset); }
    void Clear() { bytes.fill(0); }
};

// Neither null nor a plausible small number, so a slot that used the value as a pointer or a
// setting would most likely show it, where 0 might pass unnoticed.
constexpr Word kJunk = 0xDEADBEEF;

// Slots that do nothing, with the number of values the host passes.
struct NoOp {
    int slot;
    int arguments;
};
// {23, 2} means slot 23 called with two values. The positions also index the noOp array in the
// sweep over all slots, so they must stay below kZynInterfaceSlots, and the counts must agree with
// the rows there.
constexpr NoOp kNoOps[] = {{11, 1}, {15, 1}, {20, 0}, {21, 0}, {22, 0}, {23, 2}, {24, 1},
                           {26, 0}, {27, 1}, {28, 1}, {48, 1}, {49, 1}, {59, 3}, {60, 3},
                           {61, 2}, {62, 2}, {63, 2}, {64, 2}, {65, 3}, {66, 3}, {70, 6}};

class InterfaceTest : public DriverTest {
  protected:
    void SetUp() override {
        DriverTest::SetUp();
        // The camera has to exist before Load, which connects to it and returns null when it finds
        // none.
        AddCamera(ImageConfig(64, 48, "Mono8"));
        ASSERT_NE(Load(0), nullptr);
        // ImageConfig defaults to 200 frames per second, one every 5 ms, so 1000 ms is ample for a
        // single capture. The 10 ms limit keeps sequence calls short when no frame arrives.
        device_->Acquisition().CaptureFrameTimeoutMs() = 1000;
        device_->Acquisition().SequenceRetrieveTimeoutMs() = 10;
    }
    FrameLog frames_;  // outlives the device (unloaded in TearDown)
};

TEST_F(InterfaceTest, NoOperationSlotsReturnZeroAndTouchNothing) {
    // Drops whatever the bring-up recorded, so that anything found in the record afterwards comes
    // from the slots called here.
    camera_->ClearRecord();
    for (const NoOp& noOp : kNoOps) {
        const std::vector<Word> junk(noOp.arguments, kJunk);
        EXPECT_EQ(CallSlot(Host(), noOp.slot, junk), 0) << "slot " << noOp.slot;
    }
    EXPECT_TRUE(camera_->Record().empty());
    EXPECT_EQ(device_->Acquisition().AcquisitionFlag(), 0);
    EXPECT_FALSE(camera_->IsAcquiring());
}

TEST_F(InterfaceTest, SlotsAtTheirPositions) {
    // The test chooses this number itself, so slot 0 can return it only by reading the device's
    // current value.
    device_->HeadLink().SetCameraType(4321);
    EXPECT_EQ(CallSlot(Host(), 0, {}), 4321);  // GetCameraType

    FrameLog& frames = frames_;
    EXPECT_EQ(
        CallSlot(Host(), 14,
                 {reinterpret_cast<Word>(&FrameLog::Callback), reinterpret_cast<Word>(&frames)}),
        0);  // SetFrameCallback
    // Checks through the device's own accessors that the call by position reached the right method
    // with its arguments in the right order.
    EXPECT_EQ(device_->Grab().FrameCallbackFunction(), &FrameLog::Callback);
    EXPECT_EQ(device_->Grab().FrameCallbackOn(), 1);

    EXPECT_EQ(CallSlot(Host(), 1, {}), 0);  // StartCapture
    EXPECT_EQ(device_->Acquisition().AcquisitionFlag(), 1);
    EXPECT_TRUE(camera_->IsAcquiring());
    // A second start while capturing is refused, which also shows that the first one took effect.
    // Slot 2 is checked the same way below.
    EXPECT_EQ(CallSlot(Host(), 1, {}), ZYN_NOT_READY);
    // Frames arrive on another thread in real time. Waiting for the first one makes sure there is
    // something to count when the statistics are read.
    ASSERT_TRUE(WaitFor([&] { return frames.Count() > 0; }));

    FrameInfo frame{};
    EXPECT_EQ(CallSlot(Host(), 9, {reinterpret_cast<Word>(&frame)}), 0);  // CaptureFrame
    // Mono8 takes one byte per pixel, so 64 x 48 gives 3072 bytes.
    EXPECT_EQ(frame.Size, 64u * 48u);
    // The record points into the device's own capture buffer; the host gets no copy of the pixels.
    EXPECT_EQ(frame.Data, device_->Acquisition().CaptureBuffer());

    StreamStatistics statistics{};
    // Preset to an impossible count, so a slot that writes nothing fails the check below.
    statistics.ImagesCount = -1;
    EXPECT_EQ(CallSlot(Host(), 12, {reinterpret_cast<Word>(&statistics)}), 0);
    EXPECT_GT(statistics.ImagesCount, 0);

    EXPECT_EQ(CallSlot(Host(), 2, {}), 0);  // StopCapture
    EXPECT_EQ(device_->Acquisition().AcquisitionFlag(), 0);
    EXPECT_FALSE(camera_->IsAcquiring());
    EXPECT_EQ(CallSlot(Host(), 2, {}), ZYN_NOT_READY);

    // A null callback is accepted and switches the callback off.
    EXPECT_EQ(CallSlot(Host(), 14, {0, 0}), 0);
    EXPECT_EQ(device_->Grab().FrameCallbackOn(), 0);
}

// Every slot, by position, with the arguments a host may pass: none of them
// may fail the host, and the no-operation slots answer 0.
TEST_F(InterfaceTest, EverySlotCanBeCalledByPosition) {
    Scratch s;
    auto p = [&s](size_t offset) { return s.At(offset); };
    // Arguments per slot; pointers point into zeroed scratch memory.
    const std::vector<std::vector<Word>> arguments = {
        /* 0 */ {},
        /* 1 */ {},
        /* 2 */ {},
        /* 3 */ {99999, 0},
        /* 4 */ {99999, p(0)},
        /* 5 */ {0, 0, 0, p(0)},
        /* 6 */ {},
        /* 7 */ {},
        /* 8 */ {0},
        /* 9 */ {p(0)},
        /* 10 */ {p(0), 0, 0, 0},
        /* 11 */ {kJunk},
        /* 12 */ {p(0)},
        /* 13 */ {},
        /* 14 */ {0, 0},
        /* 15 */ {kJunk},
        /* 16 */ {0, 0},
        /* 17 */ {480, 320},
        /* 18 */ {},
        /* 19 */ {},
        /* 20 */ {},
        /* 21 */ {},
        /* 22 */ {},
        /* 23 */ {kJunk, kJunk},
        /* 24 */ {kJunk},
        /* 25 */ {0, 0},
        /* 26 */ {},
        /* 27 */ {kJunk},
        /* 28 */ {kJunk},
        /* 29 */ {0, 0, 0},
        /* 30 */ {p(0), p(1), p(2)},
        /* 31 */ {p(0)},
        /* 32 */ {p(0), p(64), 0},
        /* 33 */ {p(0), p(64), 0},
        /* 34 */ {p(0), p(64), 0, p(1024), p(4096)},
        /* 35 */ {0, 0, 0, 0, 0},
        /* 36 */ {},
        /* 37 */ {p(0)},
        /* 38 */ {p(0)},
        /* 39 */ {p(0)},
        /* 40 */ {p(0)},
        /* 41 */ {0, p(0)},
        /* 42 */ {0, p(0)},
        /* 43 */ {0, 0},
        /* 44 */ {0, 0},
        /* 45 */ {p(0), p(8)},
        /* 46 */ {0, p(0)},
        /* 47 */ {0, p(0)},
        /* 48 */ {kJunk},
        /* 49 */ {kJunk},
        /* 50 */ {0, 0},
        /* 51 */ {p(0), 0},
        /* 52 */ {},  // float argument: called below
        /* 53 */ {p(0), p(8)},
        /* 54 */ {p(0), p(256), p(512)},
        /* 55 */ {0, 0, 0, 0, 0},
        /* 56 */ {0, 0},
        /* 57 */ {0, 0},
        /* 58 */ {p(0), p(64), 0},
        /* 59 */ {kJunk, kJunk, kJunk},
        /* 60 */ {kJunk, kJunk, kJunk},
        /* 61 */ {kJunk, kJunk},
        /* 62 */ {kJunk, kJunk},
        /* 63 */ {kJunk, kJunk},
        /* 64 */ {kJunk, kJunk},
        /* 65 */ {kJunk, kJunk, kJunk},
        /* 66 */ {kJunk, kJunk, kJunk},
        /* 67 */ {0, 0, 0, 100, 100, 0, 0},
        /* 68 */ {0, p(0), 0, 0},
        /* 69 */ {0},
        /* 70 */ {kJunk, kJunk, kJunk, kJunk, kJunk, kJunk},
    };
    // Must hold before the loop, which indexes the table by slot. A row added or lost would also
    // shift every later row to the wrong slot.
    ASSERT_EQ(arguments.size(), static_cast<size_t>(kZynInterfaceSlots));
    bool noOp[kZynInterfaceSlots] = {};
    for (const NoOp& entry : kNoOps) noOp[entry.slot] = true;
    // All slots run in ascending order on one device, so the state left by one carries over to the
    // next: slot 1 starts the capture and slot 2 stops it.
    for (int slot = 0; slot < kZynInterfaceSlots; ++slot) {
        SCOPED_TRACE("slot " + std::to_string(slot));
        // Many rows share p(0), so without this the output of one slot would become the input of
        // the next.
        s.Clear();
        const int32_t result =
            slot == 52 ? reinterpret_cast<SlotFloat>(SlotAddress(Host(), 52))(Host(), 1.0f, 0)
                       : CallSlot(Host(), slot, arguments[slot]);
        // The other slots may answer with an error, as many of their arguments are null or zero.
        // For them the test is that the call returns and the loop goes on.
        if (noOp[slot]) {
            EXPECT_EQ(result, 0);
        }
    }
    // Slot 0 still answers, and the device can still be driven.
    EXPECT_EQ(CallSlot(Host(), 0, {}), device_->HeadLink().CameraType());
}

}  // namespace
}  // namespace zyn::test
