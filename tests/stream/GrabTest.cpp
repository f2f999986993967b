// The grab thread: frame delivery to the host callback, counting, and its
// side of the CaptureFrame hand-off.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "DriverFixture.h"
#include "ImagePathSupport.h"

namespace zyn::test {
namespace {

class GrabTest : public DriverTest {
  protected:
    void LoadCamera(int cameraIndex = 0) {
        AddCamera(ImageConfig(64, 48, "Mono8"));
        ASSERT_NE(Load(0, cameraIndex), nullptr);
    }
    FrameLog frames_;
};

TEST_F(GrabTest, FramesReachTheCallbackWithTheRunsImageSize) {
    LoadCamera(0x12345);  // the index comes back modulo 65536
    ASSERT_EQ(Host()->SetFrameCallback(&FrameLog::Callback, &frames_), 0);
    ASSERT_EQ(Host()->StartCapture(), 0);
    ASSERT_TRUE(WaitFor([&] { return frames_.Count() >= 5; }));
    Host()->StopCapture();

    const std::vector<FrameInfo> frames = frames_.Frames();
    for (uint32_t index : frames_.Indices()) EXPECT_EQ(index, 0x2345u);
    uint32_t lastBlock = 0;
    for (const FrameInfo& frame : frames) {
        EXPECT_EQ(frame.Width, 64u);
        EXPECT_EQ(frame.Height, 48u);
        EXPECT_EQ(frame.Size, 64u * 48u);
        EXPECT_EQ(frame.BitsPerPixel, 8u);
        EXPECT_NE(frame.Data, nullptr);
        EXPECT_GT(frame.BlockId, lastBlock);
        lastBlock = frame.BlockId;
    }
    EXPECT_GE(device_->Acquisition().FpsFrameCount().load(), 5u);
}

// Without a callback (or after it was switched off) frames are still taken
// and counted, and no host function is called.
TEST_F(GrabTest, FramesAreCountedWithoutACallback) {
    LoadCamera();
    ASSERT_EQ(Host()->StartCapture(), 0);
    ASSERT_TRUE(WaitFor([&] { return device_->Acquisition().FpsFrameCount().load() >= 3; }));

    ASSERT_EQ(Host()->SetFrameCallback(&FrameLog::Callback, &frames_), 0);
    ASSERT_TRUE(WaitFor([&] { return frames_.Count() >= 2; }));
    ASSERT_EQ(Host()->SetFrameCallback(nullptr, &frames_), 0);
    EXPECT_EQ(device_->Grab().FrameCallbackOn(), 0);
    const int calls = frames_.Count();
    const uint32_t counted = device_->Acquisition().FpsFrameCount().load();
    ASSERT_TRUE(
        WaitFor([&] { return device_->Acquisition().FpsFrameCount().load() >= counted + 5; }));
    EXPECT_EQ(frames_.Count(), calls);
}

// Frames that arrive while acquisition is off still reach the callback but
// are not counted.
TEST_F(GrabTest, FramesOutsideAnAcquisitionAreDeliveredButNotCounted) {
    LoadCamera();
    ASSERT_EQ(Host()->SetFrameCallback(&FrameLog::Callback, &frames_), 0);
    PvGenCommand* start = device_->Device().GetGenParameters()->GetCommand("AcquisitionStart");
    ASSERT_NE(start, nullptr);
    ASSERT_TRUE(start->Execute().IsOK());  // the camera streams, the device has not started
    ASSERT_TRUE(WaitFor([&] { return frames_.Count() >= 3; }));
    EXPECT_EQ(device_->Acquisition().AcquisitionFlag(), 0);
    EXPECT_EQ(device_->Acquisition().FpsFrameCount().load(), 0u);
    device_->Device().GetGenParameters()->GetCommand("AcquisitionStop")->Execute();
}

// The hand-off from the grab thread's side, with a frame of our own making.
class CaptureHandOffTest : public GrabTest {
  protected:
    void SetUp() override {
        GrabTest::SetUp();
        LoadCamera();  // no acquisition: the grab thread takes no frame
        source_.Alloc(10, 10, PvPixelTypes::Mono8);
        for (uint32_t i = 0; i < source_.GetSize(); ++i) source_.GetDataPointer()[i] = 0x11;
        target_.assign(1000, 0xEE);
    }
    // Raises a request as CaptureFrame does.
    void Request(uint32_t capacity) {
        device_->Acquisition().RaiseCaptureRequest(target_.data(), capacity, 1);
    }
    size_t CopiedBytes() const {
        size_t n = 0;
        while (n < target_.size() && target_[n] == 0x11) ++n;
        return n;
    }
    PvBuffer source_;
    std::vector<uint8_t> target_;
};

// The copy never reads beyond the retrieved buffer nor writes beyond the
// target, whatever the run's image size says.
TEST_F(CaptureHandOffTest, CopyIsBoundedByBufferAndTarget) {
    ASSERT_EQ(source_.GetSize(), 100u);
    struct Case {
        uint32_t frameSize;
        uint32_t capacity;
        uint32_t copied;
    };
    for (const Case c : {Case{1000, 1000, 100}, Case{60, 1000, 60}, Case{1000, 40, 40}}) {
        target_.assign(1000, 0xEE);
        Request(c.capacity);
        ASSERT_TRUE(device_->Acquisition().ClaimCaptureRequest());
        const FrameInfo frame{9, c.frameSize, 10, 10, 8, source_.GetDataPointer()};
        device_->Acquisition().CompleteCaptureRequest(source_, frame);
        EXPECT_EQ(CopiedBytes(), c.copied);
        EXPECT_EQ(target_[c.copied], 0xEE);
        EXPECT_EQ(device_->Acquisition().CapturedFrame().Size, c.copied);
        EXPECT_EQ(device_->Acquisition().CapturedFrame().BlockId, 9u);
        EXPECT_EQ(device_->Acquisition().CapturedFrame().Data, nullptr);
        EXPECT_EQ(device_->Acquisition().CaptureRequest(), 0);
        EXPECT_EQ(zyn::platform::WaitForEvent(device_->Acquisition().CaptureSingleFrameEvent(), 0),
                  zyn::platform::WaitResult::Signaled);
    }
}

TEST_F(CaptureHandOffTest, OnlyAPendingRequestIsTaken) {
    EXPECT_FALSE(device_->Acquisition().ClaimCaptureRequest());  // idle
    Request(1000);
    EXPECT_TRUE(device_->Acquisition().ClaimCaptureRequest());
    EXPECT_FALSE(device_->Acquisition().ClaimCaptureRequest());  // already being served
}

}  // namespace
}  // namespace zyn::test
