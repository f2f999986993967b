// Acquisition control and the capture calls.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "DriverFixture.h"
#include "ImagePathSupport.h"

namespace zyn::test {
namespace {

constexpr uint32_t kWidth = 64;
constexpr uint32_t kHeight = 48;
constexpr uint32_t kImage = kWidth * kHeight;
// The capture waits of the calls that are to get a frame.
constexpr uint32_t kCaptureWaitMs = 5000;

// Host memory for CaptureFrame: `size` bytes that hold 0xEE until written,
// `lent` of them offered in the record.
struct HostBuffer {
    HostBuffer(size_t size, uint32_t lent) : bytes(size, kUnwritten) {
        frame.Data = bytes.data();
        frame.Size = lent;
    }
    explicit HostBuffer(uint32_t size) : HostBuffer(size, size) {}
    HostBuffer(const HostBuffer&) = delete;
    HostBuffer& operator=(const HostBuffer&) = delete;

    // Every byte from `from` on holds `value`.
    bool Holds(uint8_t value, size_t from = 0) const {
        return std::all_of(bytes.begin() + static_cast<std::ptrdiff_t>(from), bytes.end(),
                           [value](uint8_t b) { return b == value; });
    }
    bool Untouched(size_t from = 0) const { return Holds(kUnwritten, from); }

    static constexpr uint8_t kUnwritten = 0xEE;
    std::vector<uint8_t> bytes;
    FrameInfo frame{};
};

class CaptureTest : public DriverTest {
  protected:
    void LoadCamera(double frameRate = 200.0) {
        AddCamera(ImageConfig(kWidth, kHeight, "Mono8", frameRate));
        ASSERT_NE(Load(0), nullptr);
        // Long enough for a loaded machine: only a broken path reaches them
        // (cases of a time-out set their own).
        device_->Acquisition().CaptureFrameTimeoutMs() = kCaptureWaitMs;
        device_->Acquisition().CaptureSingleTimeoutMs() = kCaptureWaitMs;
        device_->Acquisition().SequenceRetrieveTimeoutMs() = kCaptureWaitMs;
        ASSERT_EQ(Host()->SetFrameCallback(&FrameLog::Callback, &frames_), 0);
    }
    void StartAndWaitForFrames() {
        ASSERT_EQ(Host()->StartCapture(), 0);
        ASSERT_TRUE(WaitFor([&] { return frames_.Count() >= 2; }));
    }
    // Captures with CaptureFrame; the pixels must be those the callback saw
    // for the same frame (a frame retrieved after the call was made).
    int32_t CaptureAndCompare(FrameInfo& frame) {
        const int from = frames_.Count();
        const int32_t result = Host()->CaptureFrame(&frame);
        if (result != 0) return result;
        std::vector<uint8_t> seen;
        EXPECT_TRUE(WaitFor([&] { return frames_.PixelsOf(frame.BlockId, from, seen); }))
            << "block " << frame.BlockId;
        EXPECT_NE(frame.Data, nullptr);
        EXPECT_EQ(seen.size(), frame.Size) << "block " << frame.BlockId;
        if (frame.Data != nullptr && seen.size() == frame.Size) {
            EXPECT_TRUE(std::equal(seen.begin(), seen.end(), frame.Data));
        }
        return result;
    }
    // Changes the image while stopped, as a Width/Height parameter does.
    void Resize(uint32_t width, uint32_t height) {
        Host()->StopCapture();
        ASSERT_TRUE(camera_->Feature("Width")->SetInteger(width).IsOK());
        ASSERT_TRUE(camera_->Feature("Height")->SetInteger(height).IsOK());
        device_->Setup().Width() = static_cast<int>(width);
        device_->Setup().Height() = static_cast<int>(height);
        ASSERT_EQ(Host()->StartCapture(), 0);
    }
    // Acquisition on as far as the device knows, while the camera sends
    // nothing (as a camera that stopped sending); a CaptureFrame gives up
    // after `captureTimeoutMs`.
    void AcquisitionWithoutFrames(uint32_t captureTimeoutMs) {
        device_->Acquisition().CaptureFrameTimeoutMs() = captureTimeoutMs;
        device_->Acquisition().CurFrameWidth() = kWidth;
        device_->Acquisition().CurFrameHeight() = kHeight;
        device_->Acquisition().CurFrameSize() = kImage;
        device_->Acquisition().AcquisitionFlag() = 1;
    }
    // Starts the capture with the grab thread held in the callback of the
    // first frame, so that the frames after it stay in the stream.
    void HoldTheGrabThread() {
        ASSERT_EQ(Host()->SetFrameCallback(&HeldCallback::Callback, &held_), 0);
        ASSERT_EQ(Host()->StartCapture(), 0);
        ASSERT_TRUE(WaitFor([&] { return held_.calls.load() == 1; }));
    }
    // Releases the grab thread; `frames` more frames must then reach the
    // callback (the pipeline kept its buffers).
    void ReleaseAndExpectFramesToFlow(int frames) {
        held_.hold = false;
        const int calls = held_.calls.load();
        EXPECT_TRUE(WaitFor([&] { return held_.calls.load() >= calls + frames; }));
        Host()->SetFrameCallback(nullptr, nullptr);
    }
    void CameraCommand(const char* name) {
        PvGenCommand* command = device_->Device().GetGenParameters()->GetCommand(name);
        ASSERT_NE(command, nullptr) << name;
        ASSERT_TRUE(command->Execute().IsOK()) << name;
    }
    void TearDown() override {
        held_.hold = false;  // never leave the grab thread held
        DriverTest::TearDown();
    }
    FrameLog frames_;
    HeldCallback held_;  // outlives the device (unloaded in TearDown)
};

TEST_F(CaptureTest, StartAndStopActOnlyInTheRightState) {
    LoadCamera();
    camera_->ClearRecord();
    clock_.Clear();
    EXPECT_EQ(Host()->StopCapture(), ZYN_NOT_READY);
    EXPECT_EQ(Host()->StartCapture(), 0);
    EXPECT_EQ(Host()->StartCapture(), ZYN_NOT_READY);
    EXPECT_TRUE(camera_->IsAcquiring());
    EXPECT_EQ(device_->Acquisition().CurFrameSize(), kImage);
    EXPECT_EQ(device_->Acquisition().CurFrameWidth(), kWidth);
    EXPECT_EQ(device_->Acquisition().CurFrameHeight(), kHeight);
    EXPECT_EQ(Host()->StopCapture(), 0);
    EXPECT_EQ(Host()->StopCapture(), ZYN_NOT_READY);
    EXPECT_FALSE(camera_->IsAcquiring());
    EXPECT_EQ(camera_->StreamDestination().second, 0);  // reset by the stop
    EXPECT_EQ(PausesOfThisThread(), (std::vector<uint32_t>{100}));

    std::vector<std::string> sequence;
    for (const auto& entry : camera_->Record()) sequence.push_back(entry.name + "=" + entry.value);
    const std::vector<std::string> expected = {
        "TLParamsLocked=1", "AcquisitionStart=", "AcquisitionStop=", "TLParamsLocked=0"};
    EXPECT_TRUE(AppearInOrder(sequence, expected));

    device_->Device().Disconnect();
    EXPECT_EQ(Host()->StartCapture(), ZYN_NOT_READY);
    EXPECT_EQ(Host()->StopCapture(), ZYN_NOT_READY);
    StreamStatistics statistics{};
    EXPECT_EQ(Host()->GetStreamStatistics(&statistics), ZYN_NOT_READY);
}

TEST_F(CaptureTest, AcquisitionModes) {
    LoadCamera();
    auto mode = [&] {
        zynsdk::EnumEntry entry;
        camera_->Feature("AcquisitionMode")->GetEnum(entry);
        return entry.name;
    };
    EXPECT_EQ(Host()->SetSingleFrameRecordingMode(), 0);
    EXPECT_EQ(mode(), "SingleFrameRecording");
    EXPECT_EQ(Host()->SetSingleFrameReadoutMode(5), 0);
    EXPECT_EQ(mode(), "SingleFrameReadout");
    // While stopped: the stop is refused (ignored), the mode set, the
    // acquisition started.
    EXPECT_EQ(Host()->SetContinuousMode(), 0);
    EXPECT_EQ(mode(), "Continuous");
    EXPECT_EQ(device_->Acquisition().AcquisitionFlag(), 1);
    EXPECT_TRUE(camera_->IsAcquiring());
}

// Data null: the driver's buffer, sized image + 4096, kept across calls and
// re-made only when the image no longer fits.
TEST_F(CaptureTest, CaptureIntoTheDriverBuffer) {
    LoadCamera();
    StartAndWaitForFrames();
    FrameInfo frame{};
    ASSERT_EQ(CaptureAndCompare(frame), 0);
    EXPECT_EQ(frame.Data, device_->Acquisition().CaptureBuffer());
    EXPECT_EQ(device_->Acquisition().CaptureBufferSize(), kImage + 4096);
    EXPECT_EQ(frame.Size, kImage);
    EXPECT_EQ(frame.Width, kWidth);
    EXPECT_EQ(frame.Height, kHeight);
    EXPECT_EQ(frame.BitsPerPixel, 8u);
    EXPECT_NE(frame.BlockId, 0u);

    const uint8_t* const first = device_->Acquisition().CaptureBuffer();
    FrameInfo again{};
    ASSERT_EQ(CaptureAndCompare(again), 0);
    EXPECT_EQ(again.Data, first);
    EXPECT_GT(again.BlockId, frame.BlockId);

    Resize(kWidth, 100);  // 6400 bytes: fits the 7168 held
    FrameInfo grown{};
    ASSERT_EQ(CaptureAndCompare(grown), 0);
    EXPECT_EQ(device_->Acquisition().CaptureBufferSize(), kImage + 4096);
    EXPECT_EQ(grown.Size, kWidth * 100);

    Resize(128, 100);  // 12800 bytes: a new buffer of 12800 + 4096
    FrameInfo larger{};
    ASSERT_EQ(CaptureAndCompare(larger), 0);
    EXPECT_EQ(device_->Acquisition().CaptureBufferSize(), 128u * 100u + 4096u);
    EXPECT_EQ(larger.Data, device_->Acquisition().CaptureBuffer());
    EXPECT_EQ(larger.Size, 128u * 100u);
}

// A host buffer of exactly the image size is used; one byte smaller and the
// frame goes to a driver buffer of exactly the image size.
TEST_F(CaptureTest, CaptureIntoTheHostBuffer) {
    LoadCamera();
    StartAndWaitForFrames();
    HostBuffer host(kImage + 16, kImage);
    FrameInfo& frame = host.frame;
    ASSERT_EQ(CaptureAndCompare(frame), 0);
    EXPECT_EQ(frame.Data, host.bytes.data());
    EXPECT_EQ(frame.Size, kImage);
    EXPECT_TRUE(host.Untouched(kImage));
    EXPECT_EQ(device_->Acquisition().CaptureBuffer(), nullptr);

    HostBuffer small(kImage - 1);
    FrameInfo& tooSmall = small.frame;
    ASSERT_EQ(CaptureAndCompare(tooSmall), 0);
    EXPECT_EQ(tooSmall.Data, device_->Acquisition().CaptureBuffer());
    EXPECT_EQ(device_->Acquisition().CaptureBufferSize(), kImage);
    EXPECT_EQ(tooSmall.Size, kImage);
    EXPECT_TRUE(small.Untouched());

    EXPECT_EQ(Host()->CaptureFrame(nullptr), ZYN_INVALID_ARGUMENT);
}

// Without acquisition CaptureFrame is CaptureSingleFrame with the single-frame
// time-out; the host gets the driver's copy, which later frames do not
// overwrite.
TEST_F(CaptureTest, SingleFrameGivesMemoryThatStaysValid) {
    LoadCamera();
    EXPECT_EQ(Host()->CaptureFrame(nullptr), ZYN_INVALID_ARGUMENT);
    FrameInfo frame{};
    ASSERT_EQ(Host()->CaptureFrame(&frame), 0);
    ASSERT_NE(frame.Data, nullptr);
    EXPECT_EQ(frame.Data, device_->Acquisition().CaptureBuffer());
    EXPECT_EQ(frame.BlockId, 0u);
    EXPECT_EQ(frame.Width, kWidth);
    EXPECT_EQ(frame.Height, kHeight);
    EXPECT_EQ(frame.Size, kImage);
    EXPECT_EQ(frame.BitsPerPixel, 8u);
    EXPECT_FALSE(camera_->IsAcquiring());
    const std::vector<uint8_t> kept(frame.Data, frame.Data + frame.Size);

    // More frames than the pipeline holds pass through its buffers.
    const int seen = frames_.Count();
    ASSERT_EQ(Host()->StartCapture(), 0);
    ASSERT_TRUE(WaitFor([&] { return frames_.Count() >= seen + 40; }));
    EXPECT_TRUE(std::equal(kept.begin(), kept.end(), frame.Data));

    // A lost device is refused; a call that got no frame says so and leaves
    // the record alone.
    Host()->StopCapture();
    device_->Link().DeviceLost() = 1;
    EXPECT_EQ(Host()->CaptureSingleFrame(&frame, 0, 10, 0), ZYN_NOT_READY);
    device_->Link().DeviceLost() = 0;
    camera_->FailFeature("AcquisitionStart", PvResult::ACCESS_DENIED);  // no frame can come now
    FrameInfo untouched{1, 2, 3, 4, 5, nullptr};
    EXPECT_EQ(Host()->CaptureSingleFrame(&untouched, 0, 50, 0), ZYN_NO_FRAME);
    device_->Acquisition().CaptureSingleTimeoutMs() = 50;
    EXPECT_EQ(Host()->CaptureFrame(&untouched), ZYN_NO_FRAME);
    EXPECT_EQ(untouched.BlockId, 1u);
    EXPECT_EQ(untouched.Size, 2u);
    EXPECT_EQ(untouched.Data, nullptr);
    camera_->FailFeature("AcquisitionStart", 0);
}

// The single-frame path delivers whenever the camera can send: before any
// StartCapture (where the grab thread, which takes every frame from the
// pipeline, must not win it) and after a StopCapture (which reset the stream
// destination). Every call gets a frame of its own.
struct SingleFrameCase {
    const char* label;
    bool startAndStopFirst;
    bool throughCaptureFrame;
};

class SingleFrameTest : public CaptureTest,
                        public ::testing::WithParamInterface<SingleFrameCase> {};

TEST_P(SingleFrameTest, EveryCallGetsAFrame) {
    const SingleFrameCase& c = GetParam();
    LoadCamera(100.0);
    if (c.startAndStopFirst) {
        StartAndWaitForFrames();
        ASSERT_EQ(Host()->StopCapture(), 0);
    }
    for (int call = 0; call < 40; ++call) {
        SCOPED_TRACE(call);
        FrameInfo frame{};
        const int32_t result = c.throughCaptureFrame
                                   ? Host()->CaptureFrame(&frame)
                                   : Host()->CaptureSingleFrame(&frame, 0, kCaptureWaitMs, 0);
        ASSERT_EQ(result, 0);
        ASSERT_NE(frame.Data, nullptr);
        EXPECT_EQ(frame.Data, device_->Acquisition().CaptureBuffer());
        EXPECT_EQ(frame.BlockId, 0u);
        EXPECT_EQ(frame.Width, kWidth);
        EXPECT_EQ(frame.Height, kHeight);
        EXPECT_EQ(frame.Size, kImage);
    }
    EXPECT_FALSE(camera_->IsAcquiring());
    EXPECT_EQ(device_->Acquisition().AcquisitionFlag(), 0);
}

const SingleFrameCase kSingleFrameCases[] = {
    {"CaptureFrameBeforeAnyStart", false, true},
    {"CaptureSingleFrameBeforeAnyStart", false, false},
    {"CaptureFrameAfterStop", true, true},
    {"CaptureSingleFrameAfterStop", true, false},
};

INSTANTIATE_TEST_SUITE_P(Paths, SingleFrameTest, ::testing::ValuesIn(kSingleFrameCases),
                         [](const auto& info) { return std::string(info.param.label); });

// A single frame taken while acquisition runs leaves it running: no command
// reaches the camera, and the stream goes on delivering.
TEST_F(CaptureTest, SingleFrameLeavesARunningAcquisitionRunning) {
    LoadCamera(100.0);
    StartAndWaitForFrames();
    camera_->ClearRecord();
    FrameInfo single{};
    ASSERT_EQ(Host()->CaptureSingleFrame(&single, 0, kCaptureWaitMs, 0), 0);
    EXPECT_EQ(single.Size, kImage);
    EXPECT_EQ(single.Data, device_->Acquisition().CaptureBuffer());
    EXPECT_TRUE(camera_->Record().empty());
    EXPECT_TRUE(camera_->IsAcquiring());
    EXPECT_EQ(device_->Acquisition().AcquisitionFlag(), 1);
    const int seen = frames_.Count();
    EXPECT_TRUE(WaitFor([&] { return frames_.Count() >= seen + 20; }));
    FrameInfo next{};
    EXPECT_EQ(CaptureAndCompare(next), 0);
    EXPECT_EQ(Host()->StopCapture(), 0);
}

// A frame that is not of the run (the camera sends a narrower image than the
// run was sized for) reaches the callback described by its own buffer, never
// labelled with the run's larger size.
TEST_F(CaptureTest, CallbackRecordDescribesItsBuffer) {
    LoadCamera();
    StartAndWaitForFrames();
    camera_->Feature("Width")->StoreInteger(kWidth / 2);
    const int seen = frames_.Count();
    ASSERT_TRUE(WaitFor([&] {
        const auto frames = frames_.Frames();
        return frames_.Count() > seen + 3 && frames.back().Width == kWidth / 2;
    }));
    const auto frames = frames_.Frames();
    for (size_t i = static_cast<size_t>(seen); i < frames.size(); ++i) {
        SCOPED_TRACE(i);
        const FrameInfo& frame = frames[i];
        EXPECT_EQ(frame.Size, frame.Width * frame.Height) << "Mono8";
        EXPECT_TRUE(frame.Width == kWidth || frame.Width == kWidth / 2) << frame.Width;
    }
    EXPECT_EQ(frames.back().Size, kImage / 2);
    EXPECT_EQ(frames.back().Height, kHeight);
}

// A request that timed out is withdrawn: a later frame writes nothing into
// the returned call's target, and no left-over signal serves the next call.
TEST_F(CaptureTest, TimedOutRequestIsNeverServedLater) {
    LoadCamera();
    AcquisitionWithoutFrames(100);

    HostBuffer host(kImage);
    FrameInfo& frame = host.frame;
    EXPECT_EQ(Host()->CaptureFrame(&frame), ZYN_NO_FRAME);
    EXPECT_EQ(device_->Acquisition().CaptureRequest(), 0);

    const int seen = frames_.Count();
    CameraCommand("AcquisitionStart");  // now frames come
    ASSERT_TRUE(WaitFor([&] { return frames_.Count() >= seen + 5; }));
    EXPECT_TRUE(host.Untouched());
    EXPECT_EQ(zyn::platform::WaitForEvent(device_->Acquisition().CaptureSingleFrameEvent(), 0),
              zyn::platform::WaitResult::Timeout);

    // The next call gets a frame that came after it was made.
    device_->Acquisition().CaptureFrameTimeoutMs() = kCaptureWaitMs;
    const uint32_t lastSeen = frames_.Frames().back().BlockId;
    FrameInfo next{};
    ASSERT_EQ(CaptureAndCompare(next), 0);
    EXPECT_GT(next.BlockId, lastSeen);
}

// A request the grab thread took just as the wait ended cannot be withdrawn:
// the call waits for that copy and reports it, and leaves no signal behind.
TEST_F(CaptureTest, RequestTakenAtTheTimeOutIsWaitedFor) {
    LoadCamera();
    AcquisitionWithoutFrames(100);

    HostBuffer host(kImage);
    FrameInfo& frame = host.frame;
    std::atomic<int> result{-1};
    std::thread caller([&] { result = Host()->CaptureFrame(&frame); });
    const bool raised =
        WaitFor([&] { return device_->Acquisition().CaptureRequest().load() == 1; });
    const bool taken =
        raised && device_->Acquisition().ClaimCaptureRequest();  // as on a frame's arrival
    if (taken) {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));  // past the time-out
        EXPECT_EQ(result.load(), -1);                                 // still waiting for the copy
        PvBuffer source;
        source.Alloc(kWidth, kHeight, PvPixelTypes::Mono8);
        std::fill(source.GetDataPointer(), source.GetDataPointer() + kImage, uint8_t{0x42});
        device_->Acquisition().CompleteCaptureRequest(
            source, FrameInfo{77, kImage, kWidth, kHeight, 8, nullptr});
    }
    caller.join();
    ASSERT_TRUE(taken);
    EXPECT_EQ(result.load(), 0);
    EXPECT_EQ(frame.BlockId, 77u);
    EXPECT_EQ(frame.Data, host.bytes.data());
    EXPECT_TRUE(host.Holds(0x42));
    EXPECT_EQ(zyn::platform::WaitForEvent(device_->Acquisition().CaptureSingleFrameEvent(), 0),
              zyn::platform::WaitResult::Timeout);
}

TEST_F(CaptureTest, SequenceChecksTheHostBufferSizeFirst) {
    LoadCamera();
    // No acquisition, so no buffer comes: the size check still decides first.
    device_->Acquisition().SequenceRetrieveTimeoutMs() = 50;
    FrameInfo frame{};
    frame.Size = 1000;
    EXPECT_EQ(Host()->CaptureSequence(0, 2999, 3, &frame), ZYN_BUFFER_TOO_SMALL);
    EXPECT_EQ(Host()->CaptureSequence(0, 3000, 3, &frame), ZYN_NO_FRAME);
    EXPECT_EQ(frame.Size, 1000u);
    EXPECT_EQ(frame.Data, nullptr);
    EXPECT_EQ(Host()->CaptureSequence(0, 0, 0, nullptr), ZYN_INVALID_ARGUMENT);
    device_->Acquisition().SequenceRetrieveTimeoutMs() = kCaptureWaitMs;

    ASSERT_NO_FATAL_FAILURE(HoldTheGrabThread());
    FrameInfo sequence{};
    sequence.Size = kImage;
    const int32_t result = Host()->CaptureSequence(0, 2 * kImage, 2, &sequence);
    // The device goes on delivering frames.
    ReleaseAndExpectFramesToFlow(20);
    ASSERT_EQ(result, 0);
    EXPECT_EQ(sequence.BlockId, 0u);
    EXPECT_EQ(sequence.Width, kWidth);
    EXPECT_EQ(sequence.Height, kHeight);
    EXPECT_EQ(sequence.Size, kImage);
    EXPECT_EQ(sequence.BitsPerPixel, 8u);
    EXPECT_NE(sequence.Data, nullptr);
}

TEST_F(CaptureTest, RefusedSequencesGiveTheirBufferBackToThePipeline) {
    LoadCamera();
    ASSERT_NO_FATAL_FAILURE(HoldTheGrabThread());
    // More refused calls than the pipeline has buffers; each takes a filled
    // buffer from the stream before its size check refuses it.
    FrameInfo sequence{};
    sequence.Size = kImage;
    for (int i = 0; i < 24; ++i) {
        EXPECT_EQ(Host()->CaptureSequence(0, kImage, 2, &sequence), ZYN_BUFFER_TOO_SMALL);
    }
    EXPECT_EQ(Host()->CaptureSequence(0, 0, 0, &sequence), 0);
    // Frames still flow: the pipeline kept its buffers.
    ReleaseAndExpectFramesToFlow(40);
}

TEST_F(CaptureTest, SequenceSizeCheckDoesNotWrapAndAHugeFrameCountEndsAtOnce) {
    LoadCamera();
    ASSERT_NO_FATAL_FAILURE(HoldTheGrabThread());
    struct Case {
        uint32_t frameSize, bufferSize, frameCount;
        int32_t result;
    };
    const Case cases[] = {
        {65536, 0, 65536, ZYN_BUFFER_TOO_SMALL},             // 2^32 wrapped to 0
        {0x10000001, 0xFFFFFFFF, 16, ZYN_BUFFER_TOO_SMALL},  // wrapped to 16
        {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, ZYN_BUFFER_TOO_SMALL},
        // Passes the check; queueing the one buffer 0xFFFFFFFF times took
        // minutes.
        {1, 0xFFFFFFFF, 0xFFFFFFFF, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.frameSize) + " x " + std::to_string(c.frameCount));
        FrameInfo sequence{};
        sequence.Size = c.frameSize;
        EXPECT_EQ(Host()->CaptureSequence(0, c.bufferSize, c.frameCount, &sequence), c.result);
    }
    ReleaseAndExpectFramesToFlow(20);
}

// A frame whose geometry is not the run's (here the camera changed its size
// behind the driver's back) is never handed over under the run's geometry.
TEST_F(CaptureTest, FrameOfAnotherGeometryDoesNotServeARequest) {
    LoadCamera();
    device_->Acquisition().CaptureFrameTimeoutMs() = 200;
    StartAndWaitForFrames();
    camera_->Feature("Width")->StoreInteger(kWidth / 2);
    const int seen = frames_.Count();
    ASSERT_TRUE(WaitFor([&] {
        const auto frames = frames_.Frames();
        return frames_.Count() > seen + 3 && frames.back().Size != 0;
    }));
    HostBuffer host(kImage);
    FrameInfo& frame = host.frame;
    EXPECT_EQ(Host()->CaptureFrame(&frame), ZYN_NO_FRAME);
    EXPECT_TRUE(host.Untouched());
    // Back to the run's size, requests are served again.
    camera_->Feature("Width")->StoreInteger(kWidth);
    device_->Acquisition().CaptureFrameTimeoutMs() = kCaptureWaitMs;
    FrameInfo next{};
    EXPECT_EQ(CaptureAndCompare(next), 0);
    EXPECT_EQ(next.Width, kWidth);
}

// A pixel format changed while stopped: the single-frame path sizes the
// pipeline to the camera's current image, so the frame arrives whole.
TEST_F(CaptureTest, SingleFrameAfterAFormatChangeWhileStoppedIsWhole) {
    LoadCamera();
    ASSERT_EQ(Host()->SetParameter(14, 10), 0);  // 16 bits, monochrome: "Mono16"
    FrameInfo frame{};
    ASSERT_EQ(Host()->CaptureFrame(&frame), 0);
    ASSERT_NE(frame.Data, nullptr);
    EXPECT_EQ(frame.BitsPerPixel, 16u);
    EXPECT_EQ(frame.Size, 2 * kImage);
}

}  // namespace
}  // namespace zyn::test
