// The stream: its queues, its statistics and features, and PvStreamBase
// over them.
//
// Stream features:
//   "ImagesCount"            integer  frames delivered into buffers
//   "BadImages"              integer  delivered frames that missed packets or
//                                     did not fit their buffer
//   "FramesDropped"          integer  frames that found no queued buffer
//   "LostPacket"             integer  packets missing from arrived frames
//   "ExpectedResend"         integer  packets the transport asked for again
//   "AcquisitionRateAverage" float    frames per second arriving (delivered
//                                     or dropped), averaged over 1 s windows
//   "BandwidthAverage"       float    bits per second of frame data, likewise
//   "IgnoreMissingPackets"   boolean  false (default): an incomplete frame is
//                                     delivered with operation result
//                                     MISSING_PACKETS; true: it is delivered
//                                     with result OK. Either way it counts in
//                                     "BadImages" and its buffer reports the
//                                     missing packet count.
//   "Reset"                  command  clears the statistics above
// The statistics are read-only; opening the stream clears them too.
#include "zynsdk/PvStream.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "stream/BufferAccess.h"
#include "stream/StreamCore.h"

namespace zynsdk::stream {

namespace {

// The steady clock never steps back, so changes to the wall clock cannot disturb the rate windows.
// The value only has meaning as a difference from another NowNs().
uint64_t NowNs() {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
}

// As a timeout this value selects an unbounded wait in RetrieveBuffer instead of a wait of that
// many milliseconds.
constexpr uint32_t kWaitForever = 0xFFFFFFFFu;

// Writes the buffer's own id, block id, timestamp and missing count back unchanged, so that only
// the operation result becomes ABORTED.
void MarkAborted(PvBuffer* buffer) {
    zynsdk::BufferAccess::SetFrameInfo(*buffer, buffer->GetID(), buffer->GetBlockID(),
                                       buffer->GetTimestamp(), buffer->GetMissingPacketCount(),
                                       PvResult::ABORTED);
}

// Removes the first match only, which is enough because QueueLocked refuses a buffer the stream
// already holds. The result tells whether the buffer was there, and OnFilled and UnqueueLocked
// rely on it.
template <typename Container>
bool Erase(Container& container, PvBuffer* buffer) {
    auto it = std::find(container.begin(), container.end(), buffer);
    if (it == container.end()) return false;
    container.erase(it);
    return true;
}

// A filled buffer's operation result; `bad` tells whether it counts in
// "BadImages".
PvResult FrameResult(const IncomingFrame& frame, bool tooSmall, bool ignoreMissing, bool& bad) {
    // Set before ignoreMissing is looked at: a frame that fits but misses 3 packets is bad even
    // when the result returned is OK.
    bad = tooSmall || frame.missingPackets > 0;
    // Too small wins over missing packets, and ignoreMissing does not hide it.
    if (tooSmall) return PvResult::BUFFER_TOO_SMALL;
    if (frame.missingPackets > 0 && !ignoreMissing) return PvResult::MISSING_PACKETS;
    return PvResult::OK;
}

}  // namespace

StreamCore::StreamCore() {
    // The meter's window start defaults to 0. Without this the first roll would measure a window
    // reaching back to the clock's epoch and report a rate close to zero.
    stats_.rates.Reset(NowNs());
    BuildParameters();
}

StreamCore::~StreamCore() { Close(); }

// The sources and the reset hook installed here capture this and lock mutex_, which is not
// recursive. So these features must not be read or executed by a thread that already holds the
// stream's lock.
void StreamCore::BuildParameters() {
    struct Counter {
        const char* name;
        // A pointer to member, so one lambda body can serve every counter in the table.
        int64_t Statistics::*field;
    };
    static constexpr Counter kCounters[] = {
        {"ImagesCount", &Statistics::imagesCount},       {"BadImages", &Statistics::badImages},
        {"FramesDropped", &Statistics::framesDropped},   {"LostPacket", &Statistics::lostPackets},
        {"ExpectedResend", &Statistics::expectedResend},
    };
    for (const Counter& counter : kCounters) {
        auto node = ValueFeatureNode::Integer(counter.name, 0, 0);
        // Copied out so that the lambda holds the member pointer by value and does not depend on
        // the loop variable.
        const auto field = counter.field;
        node->SetIntegerSource([this, field] {
            std::lock_guard<std::mutex> lock(mutex_);
            return stats_.*field;
        });
        node->SetReadOnly(true);
        parameters_.Add(node);
    }

    auto rate = ValueFeatureNode::Float("AcquisitionRateAverage", 0.0, 0.0);
    rate->SetFloatSource([this] {
        std::lock_guard<std::mutex> lock(mutex_);
        // Reading can close the current window, so even a read changes the meter and needs the
        // lock.
        return stats_.rates.FramesPerSecond(NowNs());
    });
    rate->SetReadOnly(true);
    parameters_.Add(rate);

    auto bandwidth = ValueFeatureNode::Float("BandwidthAverage", 0.0, 0.0);
    bandwidth->SetFloatSource([this] {
        std::lock_guard<std::mutex> lock(mutex_);
        return stats_.rates.BitsPerSecond(NowNs());
    });
    bandwidth->SetReadOnly(true);
    parameters_.Add(bandwidth);

    ignoreMissingPackets_ = ValueFeatureNode::Boolean("IgnoreMissingPackets", false);
    parameters_.Add(ignoreMissingPackets_);

    auto reset = ValueFeatureNode::Command("Reset");
    reset->SetChangedHook([this](ValueFeatureNode&) {
        std::lock_guard<std::mutex> lock(mutex_);
        ResetStatisticsLocked();
    });
    parameters_.Add(reset);
}

// Needs mutex_ held. framesReceived_ is left alone, so a "Reset" in an open stream does not
// restart the ids given to buffers; only Open does that.
void StreamCore::ResetStatisticsLocked() {
    stats_ = Statistics{};
    // The fresh Statistics has a window start of 0, so the meter must be started again at the
    // present time.
    stats_.rates.Reset(NowNs());
}

PvResult StreamCore::Open(const std::string& deviceAddress, uint16_t localPort, uint16_t channel,
                          const std::string& localIp) {
    std::lock_guard<std::mutex> life(lifecycle_);
    // endpoint_ rather than open_ decides here, as it is the member guarded by lifecycle_. A
    // failed open leaves it null, so Open can be tried again.
    if (endpoint_) return PvResult::STATE_ERROR;
    if (deviceAddress.empty()) return PvResult::INVALID_PARAMETER;
    std::shared_ptr<Transport> transport = FindTransport(deviceAddress);
    if (!transport) return PvResult::NOT_FOUND;
    {
        // Cleared before OpenStream, because the endpoint is given this as its receiver; clearing
        // afterwards could wipe out frames already counted. The lock ends with this block, so
        // callbacks can take it while the endpoint opens.
        std::lock_guard<std::mutex> lock(mutex_);
        framesReceived_ = 0;
        lastFrameBytes_ = 0;
        ResetStatisticsLocked();
    }
    PvResult result;
    std::unique_ptr<StreamTransport> endpoint =
        transport->OpenStream(deviceAddress, localPort, channel, localIp, this, result);
    // A null endpoint is reported as a failure even if the transport left a success code in
    // result.
    if (!endpoint) return result.IsFailure() ? result : PvResult(PvResult::CANNOT_OPEN);
    // Address and port are read while the local pointer still owns the endpoint; the move below
    // leaves it null.
    std::string ip = endpoint->LocalIp();
    const uint16_t port = endpoint->LocalPort();
    transport_ = std::move(transport);
    endpoint_ = std::move(endpoint);
    // Taken after lifecycle_, as in Close. ReclaimLocked lets mutex_ go before it takes
    // lifecycle_, which keeps this order; taking them the other way round could deadlock.
    std::lock_guard<std::mutex> lock(mutex_);
    open_ = true;
    ++openGeneration_;
    lender_ = endpoint_->LendsBuffers() ? endpoint_.get() : nullptr;
    localIp_ = std::move(ip);
    localPort_ = port;
    channel_ = channel;
    changed_.notify_all();
    return PvResult::OK;
}

PvResult StreamCore::Close() {
    std::lock_guard<std::mutex> life(lifecycle_);
    if (!endpoint_) return PvResult::OK;
    {
        // Nothing is lent any more; a reclaim under way waits for
        // lifecycle_ and then finds no endpoint.
        std::lock_guard<std::mutex> lock(mutex_);
        lender_ = nullptr;
    }
    // After this no frame arrives any more, and lent buffers are back.
    endpoint_->Close();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // lent_ has to stay a subset of toFill_, which AbortQueuedLocked is about to empty.
        lent_.clear();
        open_ = false;
        // Lets a waiting RetrieveBuffer notice the close even if the stream is open again by the
        // time it wakes.
        ++openGeneration_;
        AbortQueuedLocked();
        localIp_.clear();
        localPort_ = 0;
        channel_ = 0;
        changed_.notify_all();
    }
    // The endpoint is destroyed before the reference to the transport that created it is dropped.
    endpoint_.reset();
    transport_.reset();
    return PvResult::OK;
}

bool StreamCore::IsOpen() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return open_;
}

std::string StreamCore::LocalIp() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return localIp_;
}

uint16_t StreamCore::LocalPort() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return localPort_;
}

uint16_t StreamCore::Channel() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return channel_;
}

bool StreamCore::InFlightLocked(PvBuffer* buffer) const {
    return std::find(inFlight_.begin(), inFlight_.end(), buffer) != inFlight_.end();
}

bool StreamCore::HasLocked(PvBuffer* buffer) const {
    return std::find(toFill_.begin(), toFill_.end(), buffer) != toFill_.end() ||
           std::find(filled_.begin(), filled_.end(), buffer) != filled_.end() ||
           InFlightLocked(buffer);
}

// Needs mutex_ held. The duplicate check also covers buffers in flight, so a buffer cannot be
// queued again while OnFrame is still writing to it.
PvResult StreamCore::QueueLocked(PvBuffer* buffer) {
    if (!open_) return PvResult::NOT_INITIALIZED;
    if (HasLocked(buffer)) return PvResult::STATE_ERROR;
    toFill_.push_back(buffer);
    // During a reclaim the buffer only joins toFill_. Lending it now would put it in lent_, which
    // the reclaim clears when it ends.
    if (!reclaiming_) LendLocked(buffer);
    return PvResult::OK;
}

bool StreamCore::LentLocked(PvBuffer* buffer) const {
    return std::find(lent_.begin(), lent_.end(), buffer) != lent_.end();
}

// Lend runs with mutex_ held, so an endpoint must not call OnFilled from inside it on the same
// thread. A call from another thread waits until the buffer is recorded in lent_. If Lend refuses,
// the buffer stays queued and LendQueuedLocked offers it again later.
void StreamCore::LendLocked(PvBuffer* buffer) {
    if (lender_ == nullptr) return;
    LentBuffer lent;
    lent.token = buffer;
    lent.data = buffer->GetDataPointer();
    lent.capacity = buffer->GetAllocatedSize();
    if (lender_->Lend(lent)) lent_.push_back(buffer);
}

void StreamCore::LendQueuedLocked() {
    if (lender_ == nullptr || reclaiming_) return;
    for (PvBuffer* buffer : toFill_) {
        if (!LentLocked(buffer)) LendLocked(buffer);
    }
}

void StreamCore::ReclaimLocked(std::unique_lock<std::mutex>& lock) {
    // A second caller waits for the running reclaim, then looks at lent_ afresh, since buffers may
    // have been lent again in between.
    changed_.wait(lock, [this] { return !reclaiming_; });
    if (lent_.empty()) return;
    reclaiming_ = true;
    lock.unlock();
    {
        // The endpoint stops filling; OnFilled calls it makes meanwhile
        // take the lock this thread let go.
        std::lock_guard<std::mutex> life(lifecycle_);
        if (endpoint_) endpoint_->Reclaim();
    }
    lock.lock();
    // Buffers filled meanwhile have already left lent_ and toFill_ through OnFilled. The rest are
    // still in toFill_, now merely queued, and the caller decides whether to abort, withdraw or
    // lend them.
    lent_.clear();
    reclaiming_ = false;
    changed_.notify_all();
}

PvResult StreamCore::QueueBuffer(PvBuffer* buffer) {
    if (buffer == nullptr || buffer->GetDataPointer() == nullptr ||
        buffer->GetAllocatedSize() == 0) {
        return PvResult::INVALID_PARAMETER;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    return QueueLocked(buffer);
}

PvResult StreamCore::RetrieveBuffer(PvBuffer** buffer, PvResult* operationResult,
                                    uint32_t timeoutMs) {
    if (buffer == nullptr) return PvResult::INVALID_PARAMETER;
    *buffer = nullptr;
    std::unique_lock<std::mutex> lock(mutex_);
    // Buffers given back by a close can still be taken from a closed stream.
    if (filled_.empty() && !open_) return PvResult::NOT_INITIALIZED;
    // Both counters are remembered because an abort or a close may leave filled_ empty, for
    // instance when another thread takes the buffers first. A changed counter still ends the wait.
    const uint64_t abortGeneration = abortGeneration_;
    const uint64_t openGeneration = openGeneration_;
    auto ready = [&] {
        return !filled_.empty() || abortGeneration_ != abortGeneration ||
               openGeneration_ != openGeneration;
    };
    if (timeoutMs == kWaitForever) {
        changed_.wait(lock, ready);
    } else {
        // A timeout of 0 tests the condition once and returns, which makes the call a poll.
        changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready);
    }
    // A filled buffer takes precedence over an abort or a timeout, and it is taken from the front
    // whatever its owner tag. The return value only says that a buffer was handed over; how its
    // frame fared is in operationResult.
    if (!filled_.empty()) {
        PvBuffer* taken = filled_.front();
        filled_.pop_front();
        *buffer = taken;
        if (operationResult != nullptr) *operationResult = taken->GetOperationResult();
        return PvResult::OK;
    }
    // With filled_ empty, ready() can only be true because one of the counters moved.
    return ready() ? PvResult::ABORTED : PvResult::TIMEOUT;
}

// Moves the queued buffers to filled_ in queue order, behind those already there, so they come
// back through normal retrieval. Lent buffers must be reclaimed first, and the caller must notify.
// Buffers in flight are not touched and land with their own result.
void StreamCore::AbortQueuedLocked() {
    for (PvBuffer* buffer : toFill_) {
        MarkAborted(buffer);
        filled_.push_back(buffer);
    }
    toFill_.clear();
    // Counted even when nothing was queued, so that a blocked RetrieveBuffer returns ABORTED.
    ++abortGeneration_;
}

PvResult StreamCore::AbortQueuedBuffers() {
    std::unique_lock<std::mutex> lock(mutex_);
    ReclaimLocked(lock);
    AbortQueuedLocked();
    changed_.notify_all();
    return PvResult::OK;
}

// Frames reach the stream whole, so no packets wait outside a buffer. Flush
// waits for frames being copied into buffers right now, so that none lands
// after it returns.
PvResult StreamCore::FlushPacketQueue() {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!open_) return PvResult::NOT_INITIALIZED;
    changed_.wait(lock, [this] { return inFlight_.empty(); });
    return PvResult::OK;
}

uint32_t StreamCore::QueuedBufferCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<uint32_t>(toFill_.size());
}

void StreamCore::OnFrame(const IncomingFrame& frame) {
    bool ignoreMissing = false;
    ignoreMissingPackets_->GetBoolean(ignoreMissing);
    // A frame without data counts as 0 bytes whatever size it states; it still uses up a buffer.
    const uint32_t frameBytes = frame.data != nullptr ? frame.size : 0;
    PvBuffer* buffer = nullptr;
    uint64_t id = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Dropped frames use up a number too: if the second of three frames is dropped, the
        // buffers carry ids 1 and 3.
        id = ++framesReceived_;
        stats_.lostPackets += frame.missingPackets;
        stats_.expectedResend += frame.resends;
        stats_.rates.AddFrame(NowNs(), frameBytes);
        if (toFill_.empty()) {
            ++stats_.framesDropped;
            return;
        }
        buffer = toFill_.front();
        toFill_.pop_front();
        inFlight_.push_back(buffer);
    }

    // The copy runs unlocked so that queueing and retrieving go on meanwhile. For a frame of 5000
    // bytes and a buffer of 4000, copied is 4000; being less than 5000, it makes the result
    // BUFFER_TOO_SMALL.
    const uint32_t copied = std::min(frameBytes, buffer->GetAllocatedSize());
    if (copied > 0) std::memcpy(buffer->GetDataPointer(), frame.data, copied);
    bool bad = false;
    const PvResult result = FrameResult(frame, copied < frameBytes, ignoreMissing, bad);
    zynsdk::BufferAccess::SetImage(*buffer, frame.width, frame.height, frame.pixelType, copied);
    zynsdk::BufferAccess::SetFrameInfo(*buffer, id, frame.blockId, frame.timestamp,
                                       frame.missingPackets, result);

    // The image and frame info are complete before the buffer enters filled_, from where another
    // thread may take it at once. The notification also wakes those waiting for inFlight_ to
    // empty.
    std::lock_guard<std::mutex> lock(mutex_);
    Erase(inFlight_, buffer);
    filled_.push_back(buffer);
    ++stats_.imagesCount;
    if (bad) ++stats_.badImages;
    changed_.notify_all();
}

void StreamCore::OnFilled(const void* token, const IncomingFrame& frame) {
    bool ignoreMissing = false;
    ignoreMissingPackets_->GetBoolean(ignoreMissing);
    // The token is the buffer the stream lent; it is only used as a pointer
    // once it is found among the lent ones.
    PvBuffer* buffer = static_cast<PvBuffer*>(const_cast<void*>(token));
    std::lock_guard<std::mutex> lock(mutex_);
    // A token no longer in lent_, for example after a close cleared it, is ignored and not
    // counted.
    if (!Erase(lent_, buffer)) return;
    Erase(toFill_, buffer);
    const uint64_t id = ++framesReceived_;
    stats_.lostPackets += frame.missingPackets;
    stats_.expectedResend += frame.resends;
    stats_.rates.AddFrame(NowNs(), frame.size);
    lastFrameBytes_ = frame.size;
    // tooLarge lets the endpoint report a frame that did not fit even when size is within the
    // capacity.
    const bool tooSmall = frame.tooLarge || frame.size > buffer->GetAllocatedSize();
    bool bad = false;
    const PvResult result = FrameResult(frame, tooSmall, ignoreMissing, bad);
    zynsdk::BufferAccess::SetImage(*buffer, frame.width, frame.height, frame.pixelType,
                                   std::min(frame.size, buffer->GetAllocatedSize()));
    zynsdk::BufferAccess::SetFrameInfo(*buffer, id, frame.blockId, frame.timestamp,
                                       frame.missingPackets, result);
    filled_.push_back(buffer);
    ++stats_.imagesCount;
    if (bad) ++stats_.badImages;
    changed_.notify_all();
}

void StreamCore::OnDropped(uint32_t frames) {
    std::lock_guard<std::mutex> lock(mutex_);
    const uint64_t now = NowNs();
    framesReceived_ += frames;
    stats_.framesDropped += frames;
    // The sizes of dropped frames are not passed in, so each is taken to be as large as the last
    // one filled in place: 3 drops after a frame of 1,000,000 bytes add 3,000,000 bytes. Before
    // any such frame they add 0 bytes but still count in the frame rate.
    for (uint32_t i = 0; i < frames; ++i) stats_.rates.AddFrame(now, lastFrameBytes_);
}

// Searches from the front, the oldest end. Buffers without a tag or with another owner are skipped
// and keep their place.
PvBuffer* StreamCore::TakeFilledLocked(const void* owner) {
    for (auto it = filled_.begin(); it != filled_.end(); ++it) {
        auto tag = owners_.find(*it);
        if (tag != owners_.end() && tag->second == owner) {
            PvBuffer* buffer = *it;
            filled_.erase(it);
            return buffer;
        }
    }
    return nullptr;
}

bool StreamCore::UnqueueLocked(PvBuffer* buffer) {
    return !LentLocked(buffer) && Erase(toFill_, buffer);
}

std::vector<PvBuffer*> StreamCore::WithdrawLocked(std::unique_lock<std::mutex>& lock,
                                                  const void* owner) {
    auto owned = [&](PvBuffer* buffer) {
        auto tag = owners_.find(buffer);
        return tag != owners_.end() && tag->second == owner;
    };
    changed_.wait(lock, [&] { return std::none_of(inFlight_.begin(), inFlight_.end(), owned); });
    // A reclaim takes back all lent buffers, including those of other owners, so it is run only if
    // this owner has one out. LendQueuedLocked below lends the others again.
    if (std::any_of(lent_.begin(), lent_.end(), owned)) ReclaimLocked(lock);
    std::vector<PvBuffer*> withdrawn;
    for (auto* queue : {&toFill_, &filled_}) {
        for (auto it = queue->begin(); it != queue->end();) {
            if (owned(*it)) {
                withdrawn.push_back(*it);
                it = queue->erase(it);
            } else {
                ++it;
            }
        }
    }
    LendQueuedLocked();
    return withdrawn;
}

// The lock may be let go during both waits, so the buffer can move to filled_ meanwhile; that is
// why both queues are searched afterwards.
void StreamCore::ForgetLocked(std::unique_lock<std::mutex>& lock, PvBuffer* buffer) {
    changed_.wait(lock, [&] { return !InFlightLocked(buffer); });
    if (LentLocked(buffer)) ReclaimLocked(lock);
    Erase(toFill_, buffer);
    Erase(filled_, buffer);
    // A tag left behind would apply to a later buffer allocated at the same address.
    owners_.erase(buffer);
    LendQueuedLocked();
}

}  // namespace zynsdk::stream

// ---------------------------------------------------------------------------
// PvStreamBase, PvStream
// ---------------------------------------------------------------------------
PvStreamBase::PvStreamBase() : impl_(new Impl) {}
PvStreamBase::~PvStreamBase() {
    // Deleting impl_ only drops one reference to the core, which a pipeline may keep alive. The
    // explicit close makes sure frames stop with the stream object.
    impl_->core->Close();
    delete impl_;
}

PvResult PvStreamBase::Open(const PvString& deviceAddress, uint16_t localPort, uint16_t channel,
                            const PvString& localIpAddress) {
    return impl_->core->Open(deviceAddress.str(), localPort, channel, localIpAddress.str());
}
PvResult PvStreamBase::Close() { return impl_->core->Close(); }
bool PvStreamBase::IsOpen() const { return impl_->core->IsOpen(); }
PvString PvStreamBase::GetLocalIPAddress() const { return PvString(impl_->core->LocalIp()); }
uint16_t PvStreamBase::GetLocalPort() const { return impl_->core->LocalPort(); }
uint16_t PvStreamBase::GetChannel() const { return impl_->core->Channel(); }
// The array lives inside the core, so the caller does not own the pointer and must not delete it.
PvGenParameterArray* PvStreamBase::GetParameters() { return &impl_->core->Parameters(); }
PvResult PvStreamBase::QueueBuffer(PvBuffer* buffer) { return impl_->core->QueueBuffer(buffer); }
PvResult PvStreamBase::RetrieveBuffer(PvBuffer** buffer, PvResult* operationResult,
                                      uint32_t timeoutMs) {
    return impl_->core->RetrieveBuffer(buffer, operationResult, timeoutMs);
}
PvResult PvStreamBase::AbortQueuedBuffers() { return impl_->core->AbortQueuedBuffers(); }
PvResult PvStreamBase::FlushPacketQueue() { return impl_->core->FlushPacketQueue(); }
uint32_t PvStreamBase::GetQueuedBufferCount() const { return impl_->core->QueuedBufferCount(); }

PvStream::PvStream() = default;
PvStream::~PvStream() = default;
