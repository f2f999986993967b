// The receiving end of one stream channel: the transport endpoint, the two
// buffer queues (waiting to be filled, filled and waiting to be retrieved),
// the statistics and the stream's features. PvStreamBase is a thin face over
// it, and PvPipeline works on it directly under the same lock, so that a
// pipeline's stop, its retrievals and the arriving frames see one state.
//
// An endpoint that copies its frames (OnFrame) has them copied into buffers
// outside the lock; a buffer being filled is "in flight" and is neither
// queued nor filled until the copy ends. An endpoint that lends buffers is
// lent each queued buffer as it is queued, and fills it itself; a lent
// buffer stays in the queue of buffers to fill until it comes back filled
// (OnFilled). Taking lent buffers out of the queue (an abort, a pipeline's
// stop, a buffer about to be destroyed) first reclaims them all from the
// endpoint, with the lock let go meanwhile, and lends those left again.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "stream/RateMeter.h"
#include "zynsdk/PvBuffer.h"
#include "zynsdk/PvGenICam.h"
#include "zynsdk/PvStream.h"
#include "zynsdk/transport/Transport.h"

namespace zynsdk::stream {

class StreamCore : public FrameReceiver {
  public:
    StreamCore();
    ~StreamCore() override;
    StreamCore(const StreamCore&) = delete;
    StreamCore& operator=(const StreamCore&) = delete;

    // --- PvStreamBase operations (take the lock themselves) ---
    PvResult Open(const std::string& deviceAddress, uint16_t localPort, uint16_t channel,
                  const std::string& localIp);
    PvResult Close();
    bool IsOpen() const;
    std::string LocalIp() const;
    uint16_t LocalPort() const;
    uint16_t Channel() const;
    PvGenParameterArray& Parameters() { return parameters_; }
    PvResult QueueBuffer(PvBuffer* buffer);
    PvResult RetrieveBuffer(PvBuffer** buffer, PvResult* operationResult, uint32_t timeoutMs);
    PvResult AbortQueuedBuffers();
    PvResult FlushPacketQueue();
    uint32_t QueuedBufferCount() const;

    void OnFrame(const IncomingFrame& frame) override;
    void OnFilled(const void* token, const IncomingFrame& frame) override;
    void OnDropped(uint32_t frames) override;

    // --- for pipelines: call with Lock() held ---
    std::unique_lock<std::mutex> Lock() { return std::unique_lock<std::mutex>(mutex_); }
    // Wakes every waiter of the stream and of its pipelines.
    void NotifyAllLocked() { changed_.notify_all(); }
    std::condition_variable& Changed() { return changed_; }
    bool IsOpenLocked() const { return open_; }
    // Counts opens and closes: a waiter that sees it change knows the stream
    // was closed meanwhile.
    uint64_t OpenGenerationLocked() const { return openGeneration_; }
    // Buffers that a pipeline owns are tagged with it, so that its
    // retrievals take only its own buffers from the filled queue.
    void SetOwnerLocked(PvBuffer* buffer, const void* owner) { owners_[buffer] = owner; }
    // Queues a buffer to be filled: NOT_INITIALIZED when closed, STATE_ERROR
    // when the stream already has it (queued, in flight or filled).
    PvResult QueueLocked(PvBuffer* buffer);
    // Takes the oldest filled buffer of that owner; null when none.
    PvBuffer* TakeFilledLocked(const void* owner);
    // Takes a buffer back from the queue of buffers waiting to be filled;
    // false when it is not there, or lent (then it comes back filled).
    bool UnqueueLocked(PvBuffer* buffer);
    // Takes every buffer of that owner out of both queues, after waiting
    // for those in flight; returns them.
    std::vector<PvBuffer*> WithdrawLocked(std::unique_lock<std::mutex>& lock, const void* owner);
    // Makes the stream forget a buffer that is about to be destroyed: waits
    // for it to land if in flight, then drops it from the queues and tags.
    void ForgetLocked(std::unique_lock<std::mutex>& lock, PvBuffer* buffer);

  private:
    bool HasLocked(PvBuffer* buffer) const;
    bool InFlightLocked(PvBuffer* buffer) const;
    void AbortQueuedLocked();
    bool LentLocked(PvBuffer* buffer) const;
    void LendLocked(PvBuffer* buffer);
    // Lends the queued buffers not lent yet, in queue order.
    void LendQueuedLocked();
    // Takes every lent buffer back from the endpoint; lets the lock go
    // meanwhile. Only one reclaim runs at a time; buffers queued during it
    // are lent once it ends.
    void ReclaimLocked(std::unique_lock<std::mutex>& lock);
    void ResetStatisticsLocked();
    void BuildParameters();

    mutable std::mutex mutex_;
    std::condition_variable changed_;

    // Serialises Open and Close, which call into the transport without
    // holding mutex_ (the transport's Close waits for a running OnFrame).
    std::mutex lifecycle_;
    std::shared_ptr<Transport> transport_;       // guarded by lifecycle_
    std::unique_ptr<StreamTransport> endpoint_;  // guarded by lifecycle_

    bool open_ = false;
    uint64_t openGeneration_ = 0;
    uint64_t abortGeneration_ = 0;
    std::string localIp_;
    uint16_t localPort_ = 0;
    uint16_t channel_ = 0;

    // The open endpoint when it lends buffers: set and cleared under mutex_
    // while lifecycle_ is held, so it is valid whenever it is not null.
    StreamTransport* lender_ = nullptr;
    bool reclaiming_ = false;

    std::deque<PvBuffer*> toFill_;
    std::vector<PvBuffer*> lent_;  // of toFill_, those the endpoint holds
    std::vector<PvBuffer*> inFlight_;
    uint32_t lastFrameBytes_ = 0;  // of the last frame filled in place
    std::deque<PvBuffer*> filled_;
    std::unordered_map<PvBuffer*, const void*> owners_;

    uint64_t framesReceived_ = 0;  // running number of the frames since open
    struct Statistics {
        int64_t imagesCount = 0;     // frames delivered into buffers
        int64_t badImages = 0;       // delivered incomplete or cut short
        int64_t lostPackets = 0;     // packets missing from arrived frames
        int64_t expectedResend = 0;  // packets requested again
        int64_t framesDropped = 0;   // frames that found no queued buffer
        RateMeter rates;
    } stats_;

    std::shared_ptr<ValueFeatureNode> ignoreMissingPackets_;
    PvGenParameterArray parameters_;
};

}  // namespace zynsdk::stream

// The stream object's state: its core, shared with the pipelines built on
// it, so that a pipeline outliving its stream still finds the queues it
// withdraws its buffers from.
struct PvStreamBase::Impl {
    std::shared_ptr<zynsdk::stream::StreamCore> core =
        std::make_shared<zynsdk::stream::StreamCore>();
};
