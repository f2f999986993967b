// PvPipeline over a fake transport: start and stop, retrieval and release,
// held buffers across stop, resize and close, and waits that end.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "FakeTransport.h"

namespace {

using sdkstream_test::StreamFixture;

// Timeout for retrievals that another call must end. Read as milliseconds it is about 49.7 days,
// so a stop or close that failed to wake the waiter would hang the test instead of passing as a
// time-out.
constexpr uint32_t kForever = 0xFFFFFFFFu;

// Polls once a millisecond, so it gives up after ten seconds at the earliest. The check after the
// loop still counts a condition that came true during the last sleep. `done` runs many times on
// the calling thread, so it must be repeatable and may read only state that other threads can
// change safely.
template <typename Done>
bool WaitFor(Done done) {
    for (int i = 0; i < 10000; ++i) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return done();
}

// Gives each test an open stream and a stopped pipeline set to 4 buffers of 100 bytes; tests start
// it themselves. A test that calls StartBlockedRetrieval must then end the wait and call
// FinishRetrieval, because destroying a std::thread that was not joined terminates the process.
class PipelineTest : public StreamFixture {
  protected:
    void SetUp() override {
        StreamFixture::SetUp();
        Open();
        pipeline_.SetBufferCount(4);
        pipeline_.SetBufferSize(100);
    }
    void TearDown() override {
        // The pipeline stops before the base fixture tears down, the reverse of SetUp. Tests that
        // already stopped it are unaffected, as a second stop succeeds.
        pipeline_.Stop();
        StreamFixture::TearDown();
    }

    // Retrieves the next frame, failing the test when none is there.
    PvBuffer* Next() {
        PvBuffer* buffer = nullptr;
        // EXPECT rather than ASSERT, because ASSERT needs a function returning void. After a
        // failure the caller gets the null from above and has to check it. The zero timeout means
        // the frame must have been pushed beforehand.
        EXPECT_TRUE(pipeline_.RetrieveNextBuffer(&buffer, 0).IsOK());
        return buffer;
    }

    // Starts a retrieval on another thread and makes sure it is waiting:
    // a stream abort hands the queued buffers back, and only a waiting
    // retrieval queues them again.
    void StartBlockedRetrieval() {
        retriever_ = std::thread([this] {
            PvBuffer* buffer = nullptr;
            // The result is stored before the flag is set, so a thread that sees `retrieved_` true
            // also sees the final code.
            retrieveResult_ = pipeline_.RetrieveNextBuffer(&buffer, kForever).GetCode();
            retrieved_ = true;
        });
        ASSERT_TRUE(stream_.AbortQueuedBuffers().IsOK());
        // The abort empties the stream's queue, and the count climbs back from 0 to 4 only when
        // the retrieval puts the buffers back. Reaching the full count therefore proves that the
        // other thread is inside RetrieveNextBuffer.
        ASSERT_TRUE(
            WaitFor([&] { return stream_.GetQueuedBufferCount() == pipeline_.GetBufferCount(); }));
        // Handling the aborted buffers must not have ended the wait itself.
        EXPECT_FALSE(retrieved_);
    }
    uint32_t FinishRetrieval() {
        // The join comes first, so the code read below is the final one. It works once per started
        // retrieval.
        retriever_.join();
        return retrieveResult_;
    }

    // Points at a member of the base class, which is constructed before this one and destroyed
    // after it.
    PvPipeline pipeline_{&stream_};
    std::thread retriever_;
    std::atomic<uint32_t> retrieveResult_{0};
    std::atomic<bool> retrieved_{false};
};

TEST_F(PipelineTest, StartQueuesItsBuffers) {
    EXPECT_EQ(pipeline_.GetBufferCount(), 4u);
    EXPECT_EQ(pipeline_.GetBufferSize(), 100u);
    EXPECT_FALSE(pipeline_.IsStarted());
    ASSERT_TRUE(pipeline_.Start().IsOK());
    EXPECT_TRUE(pipeline_.IsStarted());
    EXPECT_EQ(stream_.GetQueuedBufferCount(), 4u);
    // A second start is refused and must not queue the buffers twice.
    EXPECT_EQ(pipeline_.Start().GetCode(), PvResult::STATE_ERROR);

    ASSERT_TRUE(pipeline_.Stop().IsOK());
    EXPECT_FALSE(pipeline_.IsStarted());
    EXPECT_EQ(stream_.GetQueuedBufferCount(), 0u);
    EXPECT_TRUE(pipeline_.Stop().IsOK());  // harmless when stopped
    // The stream is still open, so it accepts the frame, but the stopped pipeline left no buffer
    // queued and the frame counts as dropped.
    ASSERT_TRUE(Push(1, 10, 1));
    EXPECT_EQ(Statistic("FramesDropped"), 1);

    ASSERT_TRUE(pipeline_.Start().IsOK());
    EXPECT_EQ(stream_.GetQueuedBufferCount(), 4u);
}

// Breaks one precondition at a time, so each code has a single cause: first the closed stream with
// a valid count and size, then size 0, then count 0. A refused start leaves the pipeline stopped.
TEST_F(PipelineTest, StartNeedsAnOpenStreamAndASize) {
    stream_.Close();
    EXPECT_EQ(pipeline_.Start().GetCode(), PvResult::NOT_INITIALIZED);
    Open();
    pipeline_.SetBufferSize(0);
    EXPECT_EQ(pipeline_.Start().GetCode(), PvResult::INVALID_PARAMETER);
    // The size is valid again, so the next refusal can come only from the count.
    pipeline_.SetBufferSize(100);
    pipeline_.SetBufferCount(0);
    EXPECT_EQ(pipeline_.Start().GetCode(), PvResult::INVALID_PARAMETER);
    EXPECT_FALSE(pipeline_.IsStarted());
}

TEST_F(PipelineTest, WithoutAStreamEverythingFailsCleanly) {
    PvPipeline orphan(nullptr);
    orphan.SetBufferCount(2);
    orphan.SetBufferSize(10);
    EXPECT_EQ(orphan.Start().GetCode(), PvResult::NOT_INITIALIZED);
    PvBuffer* buffer = nullptr;
    EXPECT_EQ(orphan.RetrieveNextBuffer(&buffer, 0).GetCode(), PvResult::NOT_INITIALIZED);
    PvBuffer foreign;
    // A release is judged by whose buffer it is, so even without a stream a foreign buffer is an
    // invalid parameter.
    EXPECT_EQ(orphan.ReleaseBuffer(&foreign).GetCode(), PvResult::INVALID_PARAMETER);
    EXPECT_TRUE(orphan.Stop().IsOK());
}

TEST_F(PipelineTest, RetrieveNeedsAStartedPipeline) {
    PvBuffer* buffer = nullptr;
    EXPECT_EQ(pipeline_.RetrieveNextBuffer(&buffer, 0).GetCode(), PvResult::NOT_INITIALIZED);
    // The pointer is checked before the state: the pipeline is still stopped here, yet the answer
    // is not NOT_INITIALIZED.
    EXPECT_EQ(pipeline_.RetrieveNextBuffer(nullptr, 0).GetCode(), PvResult::INVALID_PARAMETER);
    ASSERT_TRUE(pipeline_.Start().IsOK());
    EXPECT_EQ(pipeline_.RetrieveNextBuffer(&buffer, 0).GetCode(), PvResult::TIMEOUT);
    EXPECT_EQ(pipeline_.RetrieveNextBuffer(&buffer, 5).GetCode(), PvResult::TIMEOUT);
    EXPECT_EQ(buffer, nullptr);
}

// Ten frames pass through four buffers, so buffers have to be reused. Without the release, the
// fifth push would find nothing queued and be dropped.
TEST_F(PipelineTest, RetrieveAndReleaseCycleTheBuffers) {
    ASSERT_TRUE(pipeline_.Start().IsOK());
    for (uint16_t block = 1; block <= 10; ++block) {
        ASSERT_TRUE(Push(block, 100, static_cast<uint8_t>(block), block == 5 ? 1 : 0));
        PvBuffer* buffer = nullptr;
        PvResult op;
        // The call succeeds for the incomplete block 5 too. Its missing packet shows only in the
        // operation result, and the buffer must be released like the others.
        ASSERT_TRUE(pipeline_.RetrieveNextBuffer(&buffer, 0, &op).IsOK());
        EXPECT_EQ(buffer->GetBlockID(), block);
        EXPECT_EQ(buffer->GetDataPointer()[99], block);
        EXPECT_EQ(op.GetCode(), block == 5 ? PvResult::MISSING_PACKETS : PvResult::OK);
        EXPECT_EQ(stream_.GetQueuedBufferCount(), 3u);
        ASSERT_TRUE(pipeline_.ReleaseBuffer(buffer).IsOK());
        EXPECT_EQ(stream_.GetQueuedBufferCount(), 4u);
    }
    EXPECT_EQ(Statistic("ImagesCount"), 10);
    EXPECT_EQ(Statistic("FramesDropped"), 0);
}

TEST_F(PipelineTest, ReleaseRefusesForeignAndUnheldBuffers) {
    ASSERT_TRUE(pipeline_.Start().IsOK());
    PvBuffer foreign;
    EXPECT_EQ(pipeline_.ReleaseBuffer(&foreign).GetCode(), PvResult::INVALID_PARAMETER);
    EXPECT_EQ(pipeline_.ReleaseBuffer(nullptr).GetCode(), PvResult::INVALID_PARAMETER);
    ASSERT_TRUE(Push(1, 10, 1));
    PvBuffer* buffer = Next();
    ASSERT_NE(buffer, nullptr);
    ASSERT_TRUE(pipeline_.ReleaseBuffer(buffer).IsOK());
    // The buffer is the pipeline's own but no longer held, hence a state error instead of an
    // invalid parameter. The count below shows it was not queued a second time.
    EXPECT_EQ(pipeline_.ReleaseBuffer(buffer).GetCode(), PvResult::STATE_ERROR);
    EXPECT_EQ(stream_.GetQueuedBufferCount(), 4u);
}

// A buffer handed to the caller stays the caller's until it is released. Stop, new settings and a
// closed stream may not free, resize or rewrite it.
TEST_F(PipelineTest, HeldBufferSurvivesStopResizeRecountAndClose) {
    ASSERT_TRUE(pipeline_.Start().IsOK());
    ASSERT_TRUE(Push(7, 100, 0x5A));
    PvBuffer* held = Next();
    ASSERT_NE(held, nullptr);
    uint8_t* data = held->GetDataPointer();

    ASSERT_TRUE(pipeline_.Stop().IsOK());
    pipeline_.SetBufferSize(5000);
    pipeline_.SetBufferCount(1);
    ASSERT_TRUE(stream_.Close().IsOK());
    // Still the same memory, still the frame (ASan reports a freed block).
    EXPECT_EQ(held->GetDataPointer(), data);
    EXPECT_EQ(held->GetBlockID(), 7);
    for (uint32_t i = 0; i < 100; ++i) ASSERT_EQ(data[i], 0x5A);
    // Writing checks that the memory is still allocated, which reading alone might not reveal
    // without a sanitizer.
    std::memset(data, 0, 100);

    // Release works with the pipeline stopped and the stream closed. The new settings then apply:
    // one buffer is queued after the restart, not the old four.
    ASSERT_TRUE(pipeline_.ReleaseBuffer(held).IsOK());
    Open();
    ASSERT_TRUE(pipeline_.Start().IsOK());
    EXPECT_EQ(stream_.GetQueuedBufferCount(), 1u);
    ASSERT_TRUE(Push(8, 5000, 1));
    PvBuffer* next = Next();
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(next->GetAllocatedSize(), 5000u);
    EXPECT_TRUE(next->GetOperationResult().IsOK());
    ASSERT_TRUE(pipeline_.ReleaseBuffer(next).IsOK());
}

TEST_F(PipelineTest, ResizeWhileStartedAppliesToQueuedBuffersAndHeldOnesOnRelease) {
    ASSERT_TRUE(pipeline_.Start().IsOK());
    ASSERT_TRUE(Push(1, 100, 1));
    PvBuffer* held = Next();
    ASSERT_NE(held, nullptr);
    pipeline_.SetBufferSize(300);
    EXPECT_EQ(held->GetAllocatedSize(), 100u);  // untouched while held
    // Four buffers less the held one: the resized buffers are back in the queue.
    EXPECT_EQ(stream_.GetQueuedBufferCount(), 3u);
    ASSERT_TRUE(Push(2, 300, 2));
    PvBuffer* resized = Next();
    ASSERT_NE(resized, nullptr);
    EXPECT_EQ(resized->GetAllocatedSize(), 300u);
    EXPECT_TRUE(resized->GetOperationResult().IsOK());
    ASSERT_TRUE(pipeline_.ReleaseBuffer(resized).IsOK());
    // The held buffer still has 100 bytes here and takes the new size on its way back. Otherwise
    // one of the four frames below would not fit.
    ASSERT_TRUE(pipeline_.ReleaseBuffer(held).IsOK());
    // Every buffer now takes a 300-byte frame whole.
    for (uint16_t block = 3; block < 3 + 4; ++block) {
        ASSERT_TRUE(Push(block, 300, 3));
        PvBuffer* buffer = Next();
        ASSERT_NE(buffer, nullptr);
        EXPECT_EQ(buffer->GetSize(), 300u);
        ASSERT_TRUE(pipeline_.ReleaseBuffer(buffer).IsOK());
    }
}

TEST_F(PipelineTest, CountChangesWhileStarted) {
    ASSERT_TRUE(pipeline_.Start().IsOK());
    pipeline_.SetBufferCount(6);
    EXPECT_EQ(stream_.GetQueuedBufferCount(), 6u);
    pipeline_.SetBufferCount(2);
    EXPECT_EQ(stream_.GetQueuedBufferCount(), 2u);
    // A held buffer counts and retires when it comes back.
    ASSERT_TRUE(Push(1, 10, 1));
    PvBuffer* held = Next();
    ASSERT_NE(held, nullptr);
    // The held buffer already fills the count of 1, so the one still queued leaves the stream.
    // After the release exactly one is queued again.
    pipeline_.SetBufferCount(1);
    EXPECT_EQ(stream_.GetQueuedBufferCount(), 0u);
    EXPECT_EQ(held->GetDataPointer()[0], 1);
    ASSERT_TRUE(pipeline_.ReleaseBuffer(held).IsOK());
    EXPECT_EQ(stream_.GetQueuedBufferCount(), 1u);
}

TEST_F(PipelineTest, StopEndsABlockedRetrievalWithAborted) {
    ASSERT_TRUE(pipeline_.Start().IsOK());
    StartBlockedRetrieval();
    ASSERT_TRUE(pipeline_.Stop().IsOK());
    EXPECT_EQ(FinishRetrieval(), PvResult::ABORTED);
    PvBuffer* buffer = nullptr;
    // This wait has no time limit, yet it returns at once because a stopped pipeline refuses
    // before waiting.
    EXPECT_EQ(pipeline_.RetrieveNextBuffer(&buffer, kForever).GetCode(), PvResult::NOT_INITIALIZED);
}

TEST_F(PipelineTest, StreamCloseEndsABlockedRetrievalWithAborted) {
    ASSERT_TRUE(pipeline_.Start().IsOK());
    StartBlockedRetrieval();
    ASSERT_TRUE(stream_.Close().IsOK());
    EXPECT_EQ(FinishRetrieval(), PvResult::ABORTED);
    // The pipeline is still started; its buffers go back once the stream
    // is open again.
    EXPECT_TRUE(pipeline_.IsStarted());
    Open();
    PvBuffer* buffer = nullptr;
    // Reopening alone does not queue the buffers; this retrieval does. The time-out is expected,
    // since no frame was pushed, and the count below shows the buffers returned.
    EXPECT_EQ(pipeline_.RetrieveNextBuffer(&buffer, 0).GetCode(), PvResult::TIMEOUT);
    EXPECT_EQ(stream_.GetQueuedBufferCount(), 4u);
}

TEST_F(PipelineTest, StreamAbortDoesNotDeliverEmptyBuffers) {
    ASSERT_TRUE(pipeline_.Start().IsOK());
    ASSERT_TRUE(stream_.AbortQueuedBuffers().IsOK());
    PvBuffer* buffer = nullptr;
    // The abort hands back four buffers without frames. The retrieval queues them again and goes
    // on looking for a frame instead of returning one of them.
    EXPECT_EQ(pipeline_.RetrieveNextBuffer(&buffer, 0).GetCode(), PvResult::TIMEOUT);
    EXPECT_EQ(stream_.GetQueuedBufferCount(), 4u);
    ASSERT_TRUE(Push(9, 10, 9));
    buffer = Next();
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(buffer->GetBlockID(), 9);
    EXPECT_TRUE(buffer->GetOperationResult().IsOK());
    ASSERT_TRUE(pipeline_.ReleaseBuffer(buffer).IsOK());
}

TEST_F(PipelineTest, AStreamRetrievalMayBorrowAPipelineBuffer) {
    // As a caller that takes a frame straight from the stream, queues the
    // buffer again and aborts: the pipeline gets its buffer back.
    ASSERT_TRUE(pipeline_.Start().IsOK());
    ASSERT_TRUE(Push(1, 10, 1));
    PvBuffer* borrowed = nullptr;
    ASSERT_TRUE(stream_.RetrieveBuffer(&borrowed, nullptr, 0).IsOK());
    ASSERT_TRUE(stream_.QueueBuffer(borrowed).IsOK());
    // The buffer is already in the queue, and a second entry would let two frames land in the same
    // memory.
    EXPECT_EQ(stream_.QueueBuffer(borrowed).GetCode(), PvResult::STATE_ERROR);
    ASSERT_TRUE(stream_.AbortQueuedBuffers().IsOK());
    ASSERT_TRUE(stream_.FlushPacketQueue().IsOK());
    PvBuffer* buffer = nullptr;
    // The abort gave back all four buffers, the borrowed one included, and this call puts them in
    // the queue again.
    EXPECT_EQ(pipeline_.RetrieveNextBuffer(&buffer, 0).GetCode(), PvResult::TIMEOUT);
    EXPECT_EQ(stream_.GetQueuedBufferCount(), 4u);
}

TEST_F(PipelineTest, PipelineMayOutliveItsStream) {
    auto stream = std::make_unique<PvStream>();
    ASSERT_TRUE(stream->Open(kAddress).IsOK());
    PvPipeline pipeline(stream.get());
    pipeline.SetBufferSize(10);
    ASSERT_TRUE(pipeline.Start().IsOK());
    ASSERT_TRUE(transport_->Push(sdkstream_test::TestFrame(1, 10, 1).frame));
    // The stream goes while it holds a filled frame and the pipeline is still started. From here
    // on the pipeline must not follow its stream pointer, and the frame is no longer delivered.
    stream.reset();
    PvBuffer* buffer = nullptr;
    EXPECT_EQ(pipeline.RetrieveNextBuffer(&buffer, 0).GetCode(), PvResult::NOT_INITIALIZED);
    EXPECT_TRUE(pipeline.Stop().IsOK());
}

// Frames arrive, a consumer holds each one and checks it while another
// thread stops, resizes, recounts and restarts the pipeline. The sanitizer
// builds report any buffer freed or rewritten under the consumer.
TEST_F(PipelineTest, HeldBuffersStayIntactUnderConcurrentControl) {
    ASSERT_TRUE(pipeline_.Start().IsOK());
    constexpr uint32_t kFrameBytes = 100;
    std::atomic<bool> running{true};
    std::thread producer([&] {
        uint16_t block = 0;
        while (running) {
            ++block;
            // The result is ignored because frames may be dropped while the pipeline is stopped.
            // The fill is the low byte of the block number, for example 44 for block 300, so the
            // consumer can work out the expected bytes from the buffer alone.
            Push(block, kFrameBytes, static_cast<uint8_t>(block));
            std::this_thread::yield();
        }
    });
    std::atomic<int> checked{0};
    std::thread control([&] {
        // At least 200 rounds, and on until the consumer checked 100 frames.
        for (int i = 0; i < 200 || (checked < 100 && i < 1000000); ++i) {
            std::this_thread::yield();
            pipeline_.Stop();
            // Both sizes hold a whole 100-byte frame, so a resize never explains a short one. The
            // counts below run from 2 to 6.
            pipeline_.SetBufferSize(i % 2 == 0 ? 100 : 200);
            pipeline_.SetBufferCount(2 + i % 5);
            pipeline_.Start();
            if (i % 50 == 0) stream_.AbortQueuedBuffers();
        }
        running = false;
    });
    int damaged = 0;
    while (running) {
        PvBuffer* buffer = nullptr;
        // Failures are normal while the control thread has the pipeline stopped. The short timeout
        // lets the loop notice that `running` has ended.
        if (pipeline_.RetrieveNextBuffer(&buffer, 5).IsFailure()) continue;
        const uint8_t fill = static_cast<uint8_t>(buffer->GetBlockID());
        // Gives the control thread a chance to stop or resize the pipeline while this buffer is
        // held.
        std::this_thread::yield();
        bool intact = buffer->GetSize() == kFrameBytes;
        for (uint32_t i = 0; i < kFrameBytes; ++i) intact &= buffer->GetDataPointer()[i] == fill;
        damaged += intact ? 0 : 1;
        ++checked;
        // The release must succeed even if the pipeline was stopped or resized since the
        // retrieval.
        EXPECT_TRUE(pipeline_.ReleaseBuffer(buffer).IsOK());
    }
    control.join();
    producer.join();
    EXPECT_GE(checked.load(), 100);
    EXPECT_EQ(damaged, 0);
}

}  // namespace
