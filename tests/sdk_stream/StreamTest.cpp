// PvStream over a fake transport: open and close, the buffer queue, waits,
// aborts, frame stamping, statistics.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "FakeTransport.h"
#include "stream/RateMeter.h"

namespace {

using sdkstream_test::StreamFixture;
using sdkstream_test::TestFrame;

// Repeats `action` until `done` holds (at most ~10 s): for waking a thread
// that may not have started waiting yet.
template <typename Action, typename Done>
void RepeatUntil(Action action, Done done) {
    // `done` is checked before each action, so nothing runs once it holds. Reaching the limit is
    // not reported, and callers check the outcome themselves.
    for (int i = 0; i < 10000 && !done(); ++i) {
        action();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// Tests start with a closed stream and open it themselves, so the behaviour before opening can be
// tested too.
class StreamTest : public StreamFixture {};

TEST_F(StreamTest, OpenFindsTheTransportAndReportsItsEndpoint) {
    EXPECT_FALSE(stream_.IsOpen());
    // An address no transport knows is not found, while an empty one is refused as a parameter.
    // Neither attempt leaves the stream half open, as the next open succeeds.
    EXPECT_EQ(stream_.Open("no-such-device").GetCode(), PvResult::NOT_FOUND);
    EXPECT_EQ(stream_.Open("").GetCode(), PvResult::INVALID_PARAMETER);
    ASSERT_TRUE(stream_.Open(kAddress, 0, 2, "10.1.2.3").IsOK());
    EXPECT_TRUE(stream_.IsOpen());
    EXPECT_EQ(stream_.GetLocalIPAddress(), "10.1.2.3");
    // The port comes from the endpoint, not from the 0 passed to Open.
    EXPECT_EQ(stream_.GetLocalPort(), 50000);
    EXPECT_EQ(stream_.GetChannel(), 2);
    // An open stream must be closed before it is opened again.
    EXPECT_EQ(stream_.Open(kAddress).GetCode(), PvResult::STATE_ERROR);

    EXPECT_TRUE(stream_.Close().IsOK());
    EXPECT_FALSE(stream_.IsOpen());
    // Close detaches the stream from the transport, so later frames have nowhere to go.
    EXPECT_FALSE(transport_->HasReceiver());
    EXPECT_EQ(stream_.GetLocalIPAddress(), "");
    EXPECT_TRUE(stream_.Close().IsOK());  // harmless when closed
    EXPECT_TRUE(stream_.Open(kAddress).IsOK());
}

TEST_F(StreamTest, AFailedOpenPassesTheTransportResult) {
    // Makes the fake refuse the open with this code, which the stream must pass on unchanged and
    // without counting as open.
    transport_->FailOpen(PvResult::CANNOT_OPEN);
    EXPECT_EQ(stream_.Open(kAddress).GetCode(), PvResult::CANNOT_OPEN);
    EXPECT_FALSE(stream_.IsOpen());
}

TEST_F(StreamTest, ClosedStreamRefusesBuffers) {
    PvBuffer buffer;
    ASSERT_TRUE(buffer.AllocRaw(16).IsOK());
    EXPECT_EQ(stream_.QueueBuffer(&buffer).GetCode(), PvResult::NOT_INITIALIZED);
    // Starts out non-null, so the check below proves that a failed retrieval clears the pointer.
    PvBuffer* out = &buffer;
    EXPECT_EQ(stream_.RetrieveBuffer(&out, nullptr, 0).GetCode(), PvResult::NOT_INITIALIZED);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(stream_.FlushPacketQueue().GetCode(), PvResult::NOT_INITIALIZED);
}

TEST_F(StreamTest, QueueRefusesBadBuffers) {
    Open();
    // Never allocated: a buffer without memory cannot take a frame and is refused.
    PvBuffer empty;
    EXPECT_EQ(stream_.QueueBuffer(nullptr).GetCode(), PvResult::INVALID_PARAMETER);
    EXPECT_EQ(stream_.QueueBuffer(&empty).GetCode(), PvResult::INVALID_PARAMETER);
    PvBuffer buffer;
    ASSERT_TRUE(buffer.AllocRaw(16).IsOK());
    ASSERT_TRUE(stream_.QueueBuffer(&buffer).IsOK());
    // A buffer can be in the queue only once, and the refused attempt leaves the count at 1.
    EXPECT_EQ(stream_.QueueBuffer(&buffer).GetCode(), PvResult::STATE_ERROR);
    EXPECT_EQ(stream_.GetQueuedBufferCount(), 1u);
    EXPECT_EQ(stream_.RetrieveBuffer(nullptr, nullptr, 0).GetCode(), PvResult::INVALID_PARAMETER);
    stream_.Close();  // before the queued buffer goes
}

TEST_F(StreamTest, QueuedBuffersAreFilledInOrderAndStamped) {
    Open();
    PvBuffer buffers[3];
    for (PvBuffer& b : buffers) {
        ASSERT_TRUE(b.AllocRaw(64).IsOK());
        ASSERT_TRUE(stream_.QueueBuffer(&b).IsOK());
    }
    EXPECT_EQ(stream_.GetQueuedBufferCount(), 3u);
    for (uint16_t block = 1; block <= 3; ++block) {
        // Block numbers 101 to 103 differ from the stream's own frame numbers 1 to 3, so the
        // checks below would notice the two being mixed up.
        TestFrame f(static_cast<uint16_t>(100 + block), 48, static_cast<uint8_t>(block));
        // 8 by 6 pixels at one byte each make up the 48 bytes of the frame.
        f.frame.width = 8;
        f.frame.height = 6;
        ASSERT_TRUE(transport_->Push(f.frame));
    }
    for (int i = 0; i < 3; ++i) {
        PvBuffer* out = nullptr;
        // Starts as an error, so the check fails if the retrieval leaves it unwritten.
        PvResult op = PvResult::GENERIC_ERROR;
        ASSERT_TRUE(stream_.RetrieveBuffer(&out, &op, 0).IsOK());
        EXPECT_EQ(out, &buffers[i]);
        EXPECT_TRUE(op.IsOK());
        EXPECT_EQ(out->GetID(), static_cast<uint64_t>(i + 1));
        EXPECT_EQ(out->GetBlockID(), 101 + i);
        // The test frame's time is 1000 plus its block number, so block 101 gives 1101.
        EXPECT_EQ(out->GetTimestamp(), 1101u + i);
        EXPECT_EQ(out->GetWidth(), 8u);
        EXPECT_EQ(out->GetHeight(), 6u);
        EXPECT_EQ(out->GetPixelType(), PvPixelTypes::Mono8);
        EXPECT_EQ(out->GetSize(), 48u);
        EXPECT_EQ(out->GetMissingPacketCount(), 0u);
        // The last byte of the 48 shows that the frame was copied to its end.
        EXPECT_EQ(out->GetDataPointer()[47], i + 1);
    }
    EXPECT_EQ(Statistic("ImagesCount"), 3);
    EXPECT_EQ(Statistic("BadImages"), 0);
}

TEST_F(StreamTest, RetrieveTimesOutWhenNothingCame) {
    Open();
    PvBuffer* out = nullptr;
    // A timeout of 0 only looks and returns; the 5 ms call below really waits. Both end in the
    // same code.
    EXPECT_EQ(stream_.RetrieveBuffer(&out, nullptr, 0).GetCode(), PvResult::TIMEOUT);
    EXPECT_EQ(stream_.RetrieveBuffer(&out, nullptr, 5).GetCode(), PvResult::TIMEOUT);
    EXPECT_EQ(out, nullptr);
}

TEST_F(StreamTest, FrameWithoutABufferIsDroppedAndCounted) {
    Open();
    // Push succeeds because the stream is listening. With no buffer queued, the frame is lost and
    // is not kept for the buffer that comes later.
    ASSERT_TRUE(Push(1, 10, 1));
    PvBuffer buffer;
    ASSERT_TRUE(buffer.AllocRaw(10).IsOK());
    ASSERT_TRUE(stream_.QueueBuffer(&buffer).IsOK());
    ASSERT_TRUE(Push(2, 10, 2));
    PvBuffer* out = nullptr;
    ASSERT_TRUE(stream_.RetrieveBuffer(&out, nullptr, 0).IsOK());
    EXPECT_EQ(out->GetBlockID(), 2);
    EXPECT_EQ(out->GetID(), 2u);  // the running number counts the dropped frame too
    EXPECT_EQ(Statistic("FramesDropped"), 1);
    EXPECT_EQ(Statistic("ImagesCount"), 1);
}

TEST_F(StreamTest, TooSmallBufferGetsWhatFits) {
    Open();
    PvBuffer buffer;
    ASSERT_TRUE(buffer.AllocRaw(10).IsOK());
    ASSERT_TRUE(stream_.QueueBuffer(&buffer).IsOK());
    TestFrame f(1, 100, 0);
    // The bytes count up from 0, so the check below can tell that the buffer holds the start of
    // the frame and not some other part.
    for (size_t i = 0; i < f.bytes.size(); ++i) f.bytes[i] = static_cast<uint8_t>(i);
    ASSERT_TRUE(transport_->Push(f.frame));
    PvBuffer* out = nullptr;
    PvResult op;
    ASSERT_TRUE(stream_.RetrieveBuffer(&out, &op, 0).IsOK());
    // The retrieval itself succeeds; the problem with the frame is in the operation result, both
    // here and stored in the buffer.
    EXPECT_EQ(op.GetCode(), PvResult::BUFFER_TOO_SMALL);
    EXPECT_EQ(out->GetOperationResult().GetCode(), PvResult::BUFFER_TOO_SMALL);
    // The size is what was stored, 10 bytes, not the 100 of the frame.
    EXPECT_EQ(out->GetSize(), 10u);
    for (uint8_t i = 0; i < 10; ++i) EXPECT_EQ(out->GetDataPointer()[i], i);
    EXPECT_EQ(Statistic("BadImages"), 1);
}

TEST_F(StreamTest, IncompleteFramesAreFlaggedUnlessIgnored) {
    Open();
    PvGenBoolean* ignore = stream_.GetParameters()->GetBoolean("IgnoreMissingPackets");
    ASSERT_NE(ignore, nullptr);
    // Starts as true, so reading false proves that the parameter was read and is off by default.
    bool value = true;
    ASSERT_TRUE(ignore->GetValue(value).IsOK());
    EXPECT_FALSE(value);

    struct Case {
        bool ignore;
        uint32_t expected;
    };
    // The same frame, with two packets missing, is sent under both settings. Only the operation
    // result may differ; the missing count stays in the buffer.
    for (const Case& c : {Case{false, PvResult::MISSING_PACKETS}, Case{true, PvResult::OK}}) {
        ASSERT_TRUE(ignore->SetValue(c.ignore).IsOK());
        PvBuffer buffer;
        ASSERT_TRUE(buffer.AllocRaw(10).IsOK());
        ASSERT_TRUE(stream_.QueueBuffer(&buffer).IsOK());
        ASSERT_TRUE(Push(1, 10, 1, 2));
        PvBuffer* out = nullptr;
        PvResult op;
        ASSERT_TRUE(stream_.RetrieveBuffer(&out, &op, 0).IsOK());
        EXPECT_EQ(op.GetCode(), c.expected) << c.ignore;
        EXPECT_EQ(out->GetMissingPacketCount(), 2u);
    }
    // Either way an incomplete frame is a bad image.
    EXPECT_EQ(Statistic("BadImages"), 2);
    // Two missing packets in each of the two frames.
    EXPECT_EQ(Statistic("LostPacket"), 4);
    EXPECT_EQ(Statistic("ImagesCount"), 2);
}

TEST_F(StreamTest, AbortGivesQueuedBuffersBackInOrder) {
    Open();
    PvBuffer buffers[2];
    for (PvBuffer& b : buffers) {
        ASSERT_TRUE(b.AllocRaw(8).IsOK());
        ASSERT_TRUE(stream_.QueueBuffer(&b).IsOK());
    }
    ASSERT_TRUE(stream_.AbortQueuedBuffers().IsOK());
    EXPECT_EQ(stream_.GetQueuedBufferCount(), 0u);
    for (PvBuffer& b : buffers) {
        PvBuffer* out = nullptr;
        PvResult op;
        ASSERT_TRUE(stream_.RetrieveBuffer(&out, &op, 0).IsOK());
        // Aborted buffers come back in the order they were queued, as filled ones do.
        EXPECT_EQ(out, &b);
        EXPECT_EQ(op.GetCode(), PvResult::ABORTED);
    }
    // Aborted buffers are out of the stream: a frame now is dropped.
    ASSERT_TRUE(Push(1, 8, 1));
    EXPECT_EQ(Statistic("FramesDropped"), 1);
}

TEST_F(StreamTest, AbortEndsAWaitWithNothingQueued) {
    Open();
    std::atomic<uint32_t> result{0};
    std::atomic<bool> done{false};
    std::thread waiter([&] {
        PvBuffer* out = nullptr;
        // Nothing is queued and the wait has no limit, so only the abort can end it. The code is
        // stored before `done`, which the main thread polls.
        result = stream_.RetrieveBuffer(&out, nullptr, 0xFFFFFFFFu).GetCode();
        done = true;
    });
    // An abort that comes before the wait begins would not end it, so it is repeated until the
    // waiter reports back.
    RepeatUntil([&] { stream_.AbortQueuedBuffers(); }, [&] { return done.load(); });
    waiter.join();
    EXPECT_EQ(result.load(), PvResult::ABORTED);
}

TEST_F(StreamTest, CloseEndsWaitsAndReturnsQueuedBuffers) {
    // A close that comes before the wait gives NOT_INITIALIZED; one that
    // comes during it gives ABORTED. Repeat until a close hit a wait.
    bool hitAWait = false;
    for (int attempt = 0; attempt < 1000 && !hitAWait; ++attempt) {
        Open();
        std::atomic<uint32_t> result{0};
        std::thread waiter([&] {
            PvBuffer* out = nullptr;
            result = stream_.RetrieveBuffer(&out, nullptr, 0xFFFFFFFFu).GetCode();
        });
        // Gives the waiter time to enter the retrieval. This is not certain, hence the attempts
        // around it.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        stream_.Close();
        waiter.join();
        // Both codes are right, depending on which thread came first. The loop ends once a close
        // has interrupted a real wait.
        ASSERT_TRUE(result == PvResult::ABORTED || result == PvResult::NOT_INITIALIZED);
        hitAWait = result == PvResult::ABORTED;
    }
    EXPECT_TRUE(hitAWait);

    PvBuffer buffer;
    ASSERT_TRUE(buffer.AllocRaw(8).IsOK());
    // Buffers queued at close come back as aborted, also from the closed stream.
    Open();
    ASSERT_TRUE(stream_.QueueBuffer(&buffer).IsOK());
    ASSERT_TRUE(stream_.Close().IsOK());
    EXPECT_FALSE(Push(1, 8, 1));  // nothing receives after close
    PvBuffer* out = nullptr;
    PvResult op;
    // A closed stream still hands out what was queued at close. Only when nothing is left does it
    // answer NOT_INITIALIZED, as the last line checks. This lets the owner recover every buffer.
    ASSERT_TRUE(stream_.RetrieveBuffer(&out, &op, 0).IsOK());
    EXPECT_EQ(out, &buffer);
    EXPECT_EQ(op.GetCode(), PvResult::ABORTED);
    EXPECT_EQ(stream_.RetrieveBuffer(&out, &op, 0).GetCode(), PvResult::NOT_INITIALIZED);
}

TEST_F(StreamTest, StatisticsCountAndReset) {
    Open();
    PvBuffer buffer;
    ASSERT_TRUE(buffer.AllocRaw(100).IsOK());
    for (int i = 0; i < 3; ++i) {
        // One buffer serves all three frames, as each retrieval takes it out of the stream before
        // it is queued again.
        ASSERT_TRUE(stream_.QueueBuffer(&buffer).IsOK());
        // Only the third frame lacks a packet, which gives one bad image and one lost packet.
        TestFrame f(static_cast<uint16_t>(i + 1), 100, 0, i == 2 ? 1u : 0u);
        // Two resends in each of three frames make the 6 expected below.
        f.frame.resends = 2;
        ASSERT_TRUE(transport_->Push(f.frame));
        PvBuffer* out = nullptr;
        ASSERT_TRUE(stream_.RetrieveBuffer(&out, nullptr, 0).IsOK());
    }
    ASSERT_TRUE(Push(4, 100, 0));  // no buffer queued
    EXPECT_EQ(Statistic("ImagesCount"), 3);
    EXPECT_EQ(Statistic("BadImages"), 1);
    EXPECT_EQ(Statistic("LostPacket"), 1);
    EXPECT_EQ(Statistic("ExpectedResend"), 6);
    EXPECT_EQ(Statistic("FramesDropped"), 1);

    PvGenParameterArray* parameters = stream_.GetParameters();
    for (const char* name : {"AcquisitionRateAverage", "BandwidthAverage"}) {
        PvGenFloat* feature = parameters->GetFloat(name);
        ASSERT_NE(feature, nullptr) << name;
        double value = -1.0;
        ASSERT_TRUE(feature->GetValue(value).IsOK());
        // The averages depend on the real clock, so only their sign is checked here. The exact
        // arithmetic is tested on RateMeter with made-up times.
        EXPECT_GE(value, 0.0);
        EXPECT_FALSE(feature->IsWritable());
    }
    PvGenInteger* images = parameters->GetInteger("ImagesCount");
    EXPECT_FALSE(images->IsWritable());
    // The counters cannot be written, not even to 0; they are cleared through the command below.
    EXPECT_TRUE(images->SetValue(0).IsFailure());

    PvGenCommand* reset = parameters->GetCommand("Reset");
    ASSERT_NE(reset, nullptr);
    ASSERT_TRUE(reset->Execute().IsOK());
    for (const char* name :
         {"ImagesCount", "BadImages", "LostPacket", "ExpectedResend", "FramesDropped"}) {
        EXPECT_EQ(Statistic(name), 0) << name;
    }
    // The running number of frames is not a statistic.
    ASSERT_TRUE(stream_.QueueBuffer(&buffer).IsOK());
    ASSERT_TRUE(Push(5, 100, 0));
    PvBuffer* out = nullptr;
    ASSERT_TRUE(stream_.RetrieveBuffer(&out, nullptr, 0).IsOK());
    // Three filled frames and one dropped came before, so this is the fifth. A reset clears the
    // counters but must not restart the numbering.
    EXPECT_EQ(out->GetID(), 5u);
}

TEST_F(StreamTest, ReopeningClearsTheStatistics) {
    Open();
    ASSERT_TRUE(Push(1, 10, 0));
    EXPECT_EQ(Statistic("FramesDropped"), 1);
    stream_.Close();
    Open();
    // The count of 1 belonged to the earlier session and must not carry over.
    EXPECT_EQ(Statistic("FramesDropped"), 0);
}

TEST_F(StreamTest, ProducerAndConsumerOnTwoThreads) {
    Open();
    constexpr int kFrames = 2000;
    std::vector<PvBuffer> buffers(4);
    for (PvBuffer& b : buffers) {
        ASSERT_TRUE(b.AllocRaw(256).IsOK());
        ASSERT_TRUE(stream_.QueueBuffer(&b).IsOK());
    }
    std::atomic<bool> producing{true};
    std::thread producer([&] {
        for (int i = 0; i < kFrames; ++i) {
            // The result is ignored, since a frame that finds all four buffers in use is dropped
            // and counted. The fill is the low byte of `i`.
            Push(static_cast<uint16_t>(i + 1), 256, static_cast<uint8_t>(i));
        }
        producing = false;
    });
    int received = 0;
    uint64_t lastId = 0;
    for (;;) {
        // Read before the retrieval: once the producer is done, a retrieval
        // that finds nothing has seen every frame. (Read after it, the last
        // frames could come between a time-out and the read, and be left.)
        const bool more = producing.load();
        PvBuffer* out = nullptr;
        const PvResult r = stream_.RetrieveBuffer(&out, nullptr, 10);
        if (r.IsOK()) {
            ++received;
            // Greater, not one more: dropped frames use up numbers too, so gaps are allowed but a
            // repeat or a step back is not.
            EXPECT_GT(out->GetID(), lastId);  // in arrival order
            lastId = out->GetID();
            const uint8_t fill = out->GetDataPointer()[0];
            EXPECT_EQ(out->GetDataPointer()[255], fill);
            // Frame `i` has the number `i` + 1, dropped or not. Number 301, for example, must hold
            // the byte 300 modulo 256, which is 44. The first and last bytes must agree, or two
            // frames were mixed.
            EXPECT_EQ(static_cast<uint8_t>(out->GetID() - 1), fill);
            // The contents are checked before this call, because from here on the producer may
            // write into the buffer again.
            ASSERT_TRUE(stream_.QueueBuffer(out).IsOK());
        } else if (!more) {
            // Reached only when the producer had already finished before an empty retrieval.
            break;
        }
    }
    producer.join();
    // Each of the 2000 frames was either received or dropped. The split depends on timing, but the
    // sum does not.
    EXPECT_EQ(received + Statistic("FramesDropped"), kFrames);
    EXPECT_EQ(Statistic("ImagesCount"), received);
    stream_.Close();  // before the queued buffers go
}

// --- the rate meter behind "AcquisitionRateAverage" and "BandwidthAverage" ---
TEST(RateMeterTest, AveragesOverOneSecondWindows) {
    using zynsdk::stream::RateMeter;
    // The meter's times are in nanoseconds, and this is one millisecond. All times are passed in,
    // so the test needs no clock and no sleep.
    constexpr uint64_t kMs = 1'000'000;
    RateMeter meter;
    meter.Reset(0);
    meter.AddFrame(10 * kMs, 1000);
    EXPECT_EQ(meter.FramesPerSecond(50 * kMs), 0.0);  // too early to tell
    // One frame of 1000 bytes every 20 ms from 20 ms on.
    for (uint64_t i = 1; i <= 24; ++i) meter.AddFrame(i * 20 * kMs, 1000);
    // Before the first window ends: the rate so far (25 frames in 0.5 s).
    EXPECT_NEAR(meter.FramesPerSecond(500 * kMs), 50.0, 1e-9);
    // The frame at 1000 ms closes [0, 1000 ms); the one at 2000 ms closes
    // [1000, 2000 ms), which holds the 50 frames from 1000 to 1980 ms.
    for (uint64_t i = 25; i <= 100; ++i) meter.AddFrame(i * 20 * kMs, 1000);
    // The last closed window holds 50 frames in one second. The frame at 2000 ms already belongs
    // to the next window and is left out.
    EXPECT_NEAR(meter.FramesPerSecond(2000 * kMs), 50.0, 1e-9);
    // 50 frames of 1000 bytes, at 8 bits a byte, give 400,000 bits per second.
    EXPECT_NEAR(meter.BitsPerSecond(2000 * kMs), 50.0 * 8000.0, 1e-6);
    // Frames stop: the window holding the last frame, then 0.
    EXPECT_NEAR(meter.FramesPerSecond(3000 * kMs), 1.0, 1e-9);
    // The window from 3000 to 4000 ms holds no frame. Asking alone moves the meter on, so the rate
    // falls to 0 although no new frame closes a window.
    EXPECT_EQ(meter.FramesPerSecond(4000 * kMs), 0.0);
    EXPECT_EQ(meter.BitsPerSecond(4000 * kMs), 0.0);
    // After a reset the meter starts from the given time and reports 0 until frames come.
    meter.Reset(5000 * kMs);
    EXPECT_EQ(meter.FramesPerSecond(5000 * kMs), 0.0);
}

}  // namespace
