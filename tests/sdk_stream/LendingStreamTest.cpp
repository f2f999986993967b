// PvStream and PvPipeline over an endpoint that receives straight into the
// stream's buffers: buffers are lent in queue order and come back filled in
// place; aborts, pipeline stops, buffer destruction and close take lent
// buffers back first, after which the endpoint never writes into them.
#include <gtest/gtest.h>
#include <zynsdk/PvSDK.h>
#include <zynsdk/transport/Transport.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// Fills lent buffers on the caller's thread, as a receiving thread would.
// Lend is called under the stream's lock; Fill holds fillMutex_ while it
// writes and gives the buffer back, so Reclaim (which takes it too) returns
// only when no write is running, and none follows for what it took back.
class LendingTransport : public zynsdk::Transport,
                         public std::enable_shared_from_this<LendingTransport> {
  public:
    static constexpr const char* kAddress = "lending-stream:1";

    const char* Name() const override { return "lending"; }
    bool Knows(const std::string& address) override { return address == kAddress; }
    std::unique_ptr<zynsdk::DeviceTransport> Connect(const std::string&, PvAccessType,
                                                     PvResult& result) override {
        result = PvResult::NOT_SUPPORTED;
        return nullptr;
    }
    std::unique_ptr<zynsdk::StreamTransport> OpenStream(const std::string&, uint16_t, uint16_t,
                                                        const std::string&,
                                                        zynsdk::FrameReceiver* receiver,
                                                        PvResult& result) override {
        std::scoped_lock lock(fillMutex_, lentMutex_);
        receiver_ = receiver;
        lent_.clear();
        result = PvResult::OK;
        return std::make_unique<Endpoint>(shared_from_this());
    }

    // Writes `fill` into the oldest lent buffer (up to `size` bytes or its
    // capacity) and gives it back described by `frame`; false when nothing
    // is lent.
    bool Fill(zynsdk::IncomingFrame frame, uint8_t fill) {
        std::lock_guard<std::mutex> fillLock(fillMutex_);
        zynsdk::LentBuffer buffer;
        {
            std::lock_guard<std::mutex> lock(lentMutex_);
            if (receiver_ == nullptr || lent_.empty()) return false;
            buffer = lent_.front();
            lent_.pop_front();
        }
        std::memset(buffer.data, fill, std::min(frame.size, buffer.capacity));
        receiver_->OnFilled(buffer.token, frame);
        return true;
    }
    bool Fill(uint16_t blockId, uint32_t size, uint8_t fill, uint32_t missing = 0) {
        return Fill(Frame(blockId, size, missing), fill);
    }
    void Drop(uint32_t frames) {
        std::lock_guard<std::mutex> fillLock(fillMutex_);
        if (receiver_ != nullptr) receiver_->OnDropped(frames);
    }

    static zynsdk::IncomingFrame Frame(uint16_t blockId, uint32_t size, uint32_t missing = 0) {
        zynsdk::IncomingFrame frame;
        frame.blockId = blockId;
        frame.width = size;
        frame.height = 1;
        frame.pixelType = PvPixelTypes::Mono8;
        frame.size = size;
        frame.timestamp = 1000u + blockId;
        frame.missingPackets = missing;
        return frame;
    }

    std::vector<const void*> LentTokens() {
        std::lock_guard<std::mutex> lock(lentMutex_);
        std::vector<const void*> tokens;
        for (const auto& buffer : lent_) tokens.push_back(buffer.token);
        return tokens;
    }
    std::vector<uint8_t*> LentMemory() {
        std::lock_guard<std::mutex> lock(lentMutex_);
        std::vector<uint8_t*> memory;
        for (const auto& buffer : lent_) memory.push_back(buffer.data);
        return memory;
    }
    int Reclaims() const { return reclaims_; }

  private:
    struct Endpoint : zynsdk::StreamTransport {
        explicit Endpoint(std::shared_ptr<LendingTransport> owner) : owner(std::move(owner)) {}
        std::string LocalIp() const override { return "127.0.0.1"; }
        uint16_t LocalPort() const override { return 50000; }
        bool LendsBuffers() const override { return true; }
        bool Lend(const zynsdk::LentBuffer& buffer) override {
            std::lock_guard<std::mutex> lock(owner->lentMutex_);
            owner->lent_.push_back(buffer);
            return true;
        }
        void Reclaim() override {
            std::scoped_lock lock(owner->fillMutex_, owner->lentMutex_);
            owner->lent_.clear();
            ++owner->reclaims_;
        }
        void Close() override {
            std::scoped_lock lock(owner->fillMutex_, owner->lentMutex_);
            owner->lent_.clear();
            owner->receiver_ = nullptr;
        }
        std::shared_ptr<LendingTransport> owner;
    };

    std::mutex fillMutex_;
    std::mutex lentMutex_;
    zynsdk::FrameReceiver* receiver_ = nullptr;  // under both locks
    std::deque<zynsdk::LentBuffer> lent_;        // under lentMutex_
    std::atomic<int> reclaims_{0};
};

class LendingStreamTest : public ::testing::Test {
  protected:
    void SetUp() override {
        transport_ = std::make_shared<LendingTransport>();
        zynsdk::RegisterTransport(transport_);
        ASSERT_TRUE(stream_.Open(LendingTransport::kAddress).IsOK());
    }
    void TearDown() override {
        stream_.Close();
        zynsdk::UnregisterTransport(transport_);
    }
    int64_t Statistic(const char* name) {
        int64_t value = -1;
        stream_.GetParameters()->GetInteger(name)->GetValue(value);
        return value;
    }
    // Buffers of the test's own, queued; they outlive the stream's close.
    std::vector<PvBuffer>& Queue(size_t count, uint32_t size) {
        buffers_ = std::vector<PvBuffer>(count);
        for (PvBuffer& buffer : buffers_) {
            EXPECT_TRUE(buffer.AllocRaw(size).IsOK());
            EXPECT_TRUE(stream_.QueueBuffer(&buffer).IsOK());
        }
        return buffers_;
    }

    std::vector<PvBuffer> buffers_;
    std::shared_ptr<LendingTransport> transport_;
    PvStream stream_;
};

TEST_F(LendingStreamTest, QueuedBuffersAreLentInOrderAndFilledInPlace) {
    std::vector<PvBuffer>& buffers = Queue(3, 64);
    const std::vector<const void*> tokens = transport_->LentTokens();
    ASSERT_EQ(tokens.size(), 3u);
    const std::vector<uint8_t*> memory = transport_->LentMemory();
    for (size_t i = 0; i < buffers.size(); ++i) {
        EXPECT_EQ(tokens[i], &buffers[i]);
        // The endpoint writes into the buffer's own memory: no second copy.
        EXPECT_EQ(memory[i], buffers[i].GetDataPointer());
    }
    EXPECT_EQ(stream_.GetQueuedBufferCount(), 3u);

    ASSERT_TRUE(transport_->Fill(7, 64, 0xA7));
    ASSERT_TRUE(transport_->Fill(8, 40, 0xA8));
    EXPECT_EQ(stream_.GetQueuedBufferCount(), 1u);
    for (int i = 0; i < 2; ++i) {
        PvBuffer* out = nullptr;
        PvResult operation;
        ASSERT_TRUE(stream_.RetrieveBuffer(&out, &operation, 0).IsOK());
        EXPECT_EQ(out, &buffers[static_cast<size_t>(i)]);
        EXPECT_TRUE(operation.IsOK());
        EXPECT_EQ(out->GetID(), static_cast<uint64_t>(i + 1));
        EXPECT_EQ(out->GetBlockID(), 7 + i);
        EXPECT_EQ(out->GetTimestamp(), 1007u + static_cast<uint64_t>(i));
        EXPECT_EQ(out->GetSize(), i == 0 ? 64u : 40u);
        EXPECT_EQ(out->GetDataPointer()[0], 0xA7 + i);
    }
    EXPECT_EQ(Statistic("ImagesCount"), 2);
    EXPECT_EQ(Statistic("BadImages"), 0);
}

TEST_F(LendingStreamTest, FilledFramesGetTheirResultAndCount) {
    struct Case {
        const char* what;
        uint32_t size;
        uint32_t missing;
        bool tooLarge;
        bool ignoreMissing;
        uint32_t code;
        uint32_t stored;
    };
    const Case cases[] = {
        {"whole", 32, 0, false, false, PvResult::OK, 32},
        {"incomplete", 32, 3, false, false, PvResult::MISSING_PACKETS, 32},
        {"incomplete, ignored", 32, 3, false, true, PvResult::OK, 32},
        {"larger than the buffer", 48, 0, false, false, PvResult::BUFFER_TOO_SMALL, 32},
        {"reported too large", 32, 0, true, true, PvResult::BUFFER_TOO_SMALL, 32},
    };
    int64_t bad = 0;
    int64_t lost = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(stream_.GetParameters()
                        ->GetBoolean("IgnoreMissingPackets")
                        ->SetValue(c.ignoreMissing)
                        .IsOK());
        PvBuffer buffer;
        ASSERT_TRUE(buffer.AllocRaw(32).IsOK());
        ASSERT_TRUE(stream_.QueueBuffer(&buffer).IsOK());
        zynsdk::IncomingFrame frame = LendingTransport::Frame(1, c.size, c.missing);
        frame.tooLarge = c.tooLarge;
        ASSERT_TRUE(transport_->Fill(frame, 0x11));
        PvBuffer* out = nullptr;
        PvResult operation;
        ASSERT_TRUE(stream_.RetrieveBuffer(&out, &operation, 0).IsOK());
        EXPECT_EQ(operation.GetCode(), c.code);
        EXPECT_EQ(out->GetSize(), c.stored);
        EXPECT_EQ(out->GetMissingPacketCount(), c.missing);
        bad += c.missing > 0 || c.code == PvResult::BUFFER_TOO_SMALL ? 1 : 0;
        lost += c.missing;
        EXPECT_EQ(Statistic("BadImages"), bad);
        EXPECT_EQ(Statistic("LostPacket"), lost);
    }
}

TEST_F(LendingStreamTest, DroppedFramesCountAndAdvanceTheFrameNumbers) {
    Queue(1, 16);
    transport_->Drop(3);
    ASSERT_TRUE(transport_->Fill(1, 16, 1));
    PvBuffer* out = nullptr;
    ASSERT_TRUE(stream_.RetrieveBuffer(&out, nullptr, 0).IsOK());
    EXPECT_EQ(out->GetID(), 4u);
    EXPECT_EQ(Statistic("FramesDropped"), 3);
    EXPECT_EQ(Statistic("ImagesCount"), 1);
}

TEST_F(LendingStreamTest, AbortTakesLentBuffersBackBeforeGivingThemBack) {
    std::vector<PvBuffer>& buffers = Queue(2, 16);
    ASSERT_TRUE(stream_.AbortQueuedBuffers().IsOK());
    EXPECT_EQ(transport_->Reclaims(), 1);
    EXPECT_TRUE(transport_->LentTokens().empty());
    // Nothing lent is left to write into the aborted buffers.
    EXPECT_FALSE(transport_->Fill(1, 16, 0xFF));
    for (PvBuffer& expected : buffers) {
        PvBuffer* out = nullptr;
        PvResult operation;
        ASSERT_TRUE(stream_.RetrieveBuffer(&out, &operation, 0).IsOK());
        EXPECT_EQ(out, &expected);
        EXPECT_EQ(operation.GetCode(), PvResult::ABORTED);
        EXPECT_EQ(out->GetDataPointer()[0], 0);
    }
    // Queued again, they are lent again.
    ASSERT_TRUE(stream_.QueueBuffer(&buffers[1]).IsOK());
    EXPECT_EQ(transport_->LentTokens(), std::vector<const void*>{&buffers[1]});
}

TEST_F(LendingStreamTest, AStoppedPipelineTakesItsBuffersBackAndLendsThemAgainOnStart) {
    PvPipeline pipeline(&stream_);
    pipeline.SetBufferCount(3);
    pipeline.SetBufferSize(16);
    // A buffer of the caller's own, queued alongside the pipeline's.
    PvBuffer& own = Queue(1, 16)[0];
    ASSERT_TRUE(pipeline.Start().IsOK());
    ASSERT_EQ(transport_->LentTokens().size(), 4u);

    ASSERT_TRUE(pipeline.Stop().IsOK());
    EXPECT_EQ(transport_->Reclaims(), 1);
    // The caller's buffer is lent again; the pipeline's stay with it.
    EXPECT_EQ(transport_->LentTokens(), std::vector<const void*>{&own});
    EXPECT_EQ(stream_.GetQueuedBufferCount(), 1u);

    ASSERT_TRUE(pipeline.Start().IsOK());
    EXPECT_EQ(transport_->LentTokens().size(), 4u);
    ASSERT_TRUE(transport_->Fill(1, 16, 0x21));  // the caller's buffer, lent first
    ASSERT_TRUE(transport_->Fill(2, 16, 0x22));
    PvBuffer* out = nullptr;
    ASSERT_TRUE(pipeline.RetrieveNextBuffer(&out, 0).IsOK());
    EXPECT_EQ(out->GetBlockID(), 2);
    EXPECT_EQ(out->GetDataPointer()[15], 0x22);
    ASSERT_TRUE(pipeline.ReleaseBuffer(out).IsOK());
    PvBuffer* mine = nullptr;
    ASSERT_TRUE(stream_.RetrieveBuffer(&mine, nullptr, 0).IsOK());
    EXPECT_EQ(mine, &own);
    pipeline.Stop();
}

TEST_F(LendingStreamTest, LentBuffersAreTakenBackBeforeTheyAreDestroyed) {
    {
        PvPipeline pipeline(&stream_);
        pipeline.SetBufferCount(2);
        pipeline.SetBufferSize(16);
        ASSERT_TRUE(pipeline.Start().IsOK());
        // A smaller count leaves lent buffers lent: they retire when they
        // come back.
        pipeline.SetBufferCount(1);
        EXPECT_EQ(transport_->LentTokens().size(), 2u);
    }
    // The pipeline's buffers are gone, and nothing of them is lent: a fill
    // now would write into freed memory (caught under ASan).
    EXPECT_TRUE(transport_->LentTokens().empty());
    EXPECT_FALSE(transport_->Fill(1, 16, 0xEE));
}

TEST_F(LendingStreamTest, CloseTakesLentBuffersBackAndGivesThemBackAborted) {
    std::vector<PvBuffer>& buffers = Queue(2, 16);
    stream_.Close();
    EXPECT_TRUE(transport_->LentTokens().empty());
    for (PvBuffer& expected : buffers) {
        PvBuffer* out = nullptr;
        PvResult operation;
        ASSERT_TRUE(stream_.RetrieveBuffer(&out, &operation, 0).IsOK());
        EXPECT_EQ(out, &expected);
        EXPECT_EQ(operation.GetCode(), PvResult::ABORTED);
    }
}

// A filling thread against a pipeline that is stopped, restarted and
// resized meanwhile: every retrieved buffer holds one frame's bytes whole,
// which fails when the endpoint writes into a buffer it no longer holds.
TEST_F(LendingStreamTest, FillingRacesPipelineControlWithoutTearingFrames) {
    PvPipeline pipeline(&stream_);
    pipeline.SetBufferCount(4);
    pipeline.SetBufferSize(512);
    ASSERT_TRUE(pipeline.Start().IsOK());
    std::atomic<bool> filling{true};
    std::thread filler([&] {
        for (uint32_t i = 0; filling; ++i) {
            if (!transport_->Fill(static_cast<uint16_t>(i), 512, static_cast<uint8_t>(i))) {
                std::this_thread::yield();
            }
        }
    });
    int retrieved = 0;
    for (int round = 0; round < 200; ++round) {
        PvBuffer* out = nullptr;
        if (pipeline.RetrieveNextBuffer(&out, 1000).IsOK()) {
            ++retrieved;
            const uint8_t* data = out->GetDataPointer();
            EXPECT_EQ(std::count(data, data + 512, data[0]), 512) << "round " << round;
            EXPECT_EQ(data[0], static_cast<uint8_t>(out->GetBlockID()));
            pipeline.ReleaseBuffer(out);
        }
        if (round % 10 == 0) {
            pipeline.Stop();
            pipeline.SetBufferCount(round % 20 == 0 ? 3 : 5);
            ASSERT_TRUE(pipeline.Start().IsOK());
        }
        if (round % 25 == 0) stream_.AbortQueuedBuffers();
    }
    filling = false;
    filler.join();
    pipeline.Stop();
    EXPECT_GT(retrieved, 0);
}

}  // namespace
