// The buffer pipeline: a set of buffers kept queued in a stream.
//
// Every buffer of the pipeline is in one of three places: idle (with the
// pipeline, not queued), in the stream (queued, being filled or filled), or
// held by the caller between RetrieveNextBuffer and ReleaseBuffer. A held
// buffer is never touched by anything but its release: Stop, SetBufferSize,
// SetBufferCount and a close of the stream leave it and its data alone, and
// the new size or count applies to it when it comes back. Buffers that a
// smaller count makes surplus are marked to retire and destroyed once idle.
//
// The pipeline works under the stream's own lock, so its retrievals, its
// stop and the arriving frames see one state: a Stop wakes a retrieval that
// waits at that moment, and a retrieval that starts after it sees it.
//
// A buffer that a stream abort (AbortQueuedBuffers, or a close) gives back
// carries no frame: a retrieval queues it again and goes on waiting.
#include <chrono>
#include <list>
#include <memory>

#include "stream/StreamCore.h"
#include "zynsdk/PvStream.h"

using zynsdk::stream::StreamCore;

namespace {
constexpr uint32_t kDefaultBufferCount = 16;
constexpr uint32_t kWaitForever = 0xFFFFFFFFu;
}  // namespace

struct PvPipeline::Impl {
    enum class Place { Idle, InStream, Held };
    struct Entry {
        std::unique_ptr<PvBuffer> buffer;
        Place place = Place::Idle;
        bool retire = false;
    };

    // Never null: a pipeline built without a stream gets a core of its own
    // that is never open.
    std::shared_ptr<StreamCore> core;

    // Guarded by the core's lock.
    std::list<Entry> entries;
    uint32_t count = kDefaultBufferCount;
    uint32_t size = 0;
    bool started = false;
    uint64_t stopGeneration = 0;

    Entry* Find(PvBuffer* buffer) {
        for (Entry& entry : entries) {
            if (entry.buffer.get() == buffer) return &entry;
        }
        return nullptr;
    }

    uint32_t ActiveCount() const {
        uint32_t active = 0;
        for (const Entry& entry : entries) active += entry.retire ? 0 : 1;
        return active;
    }

    // An idle buffer goes back into the stream while the pipeline runs,
    // re-sized first if the buffer size changed.
    void Return(Entry& entry) {
        entry.place = Place::Idle;
        if (entry.retire) return;
        if (size != 0 && entry.buffer->GetAllocatedSize() != size) {
            entry.buffer->AllocRaw(size);  // on failure the old memory stays
        }
        if (started && core->IsOpenLocked()) {
            const PvResult result = core->QueueLocked(entry.buffer.get());
            // STATE_ERROR: someone queued it into the stream directly.
            if (result.IsOK() || result == PvResult::STATE_ERROR) entry.place = Place::InStream;
        }
    }

    void TopUp() {
        for (Entry& entry : entries) {
            if (entry.place == Place::Idle) Return(entry);
        }
    }

    PvResult AddBuffers(uint32_t wanted) {
        for (Entry& entry : entries) {
            if (ActiveCount() >= wanted) break;
            entry.retire = false;
        }
        while (ActiveCount() < wanted) {
            auto buffer = std::make_unique<PvBuffer>();
            if (buffer->AllocRaw(size).IsFailure()) return PvResult::NOT_ENOUGH_MEMORY;
            core->SetOwnerLocked(buffer.get(), this);
            entries.push_back(Entry{std::move(buffer), Place::Idle, false});
        }
        return PvResult::OK;
    }

    // Marks surplus buffers to retire: idle ones first, then those still
    // waiting in the stream's queue, then the rest (filled or held), which
    // retire when they come back.
    void RetireSurplus() {
        uint32_t surplus = ActiveCount() > count ? ActiveCount() - count : 0;
        for (Entry& entry : entries) {
            if (surplus == 0) return;
            if (!entry.retire && entry.place == Place::Idle) {
                entry.retire = true;
                --surplus;
            }
        }
        for (Entry& entry : entries) {
            if (surplus == 0) return;
            if (!entry.retire && entry.place == Place::InStream &&
                core->UnqueueLocked(entry.buffer.get())) {
                entry.place = Place::Idle;
                entry.retire = true;
                --surplus;
            }
        }
        for (Entry& entry : entries) {
            if (surplus == 0) return;
            if (!entry.retire) {
                entry.retire = true;
                --surplus;
            }
        }
    }

    // Destroys idle buffers marked to retire. They leave the list before the
    // stream is asked to forget them (which may wait), so no other call sees
    // them meanwhile.
    void Sweep(std::unique_lock<std::mutex>& lock) {
        std::list<Entry> doomed;
        for (auto it = entries.begin(); it != entries.end();) {
            auto next = std::next(it);
            if (it->retire && it->place == Place::Idle) doomed.splice(doomed.end(), entries, it);
            it = next;
        }
        for (Entry& entry : doomed) core->ForgetLocked(lock, entry.buffer.get());
    }
};

PvPipeline::PvPipeline(PvStreamBase* stream) : impl_(new Impl) {
    impl_->core = stream != nullptr ? stream->impl_->core : std::make_shared<StreamCore>();
}

PvPipeline::~PvPipeline() {
    Stop();
    auto lock = impl_->core->Lock();
    for (Impl::Entry& entry : impl_->entries) {
        impl_->core->ForgetLocked(lock, entry.buffer.get());
    }
    impl_->entries.clear();
    lock.unlock();
    delete impl_;
}

void PvPipeline::SetBufferCount(uint32_t count) {
    auto lock = impl_->core->Lock();
    impl_->count = count;
    if (impl_->ActiveCount() > count) {
        impl_->RetireSurplus();
    } else if (impl_->started) {
        impl_->AddBuffers(count);
        impl_->TopUp();
    }
    impl_->Sweep(lock);
}

uint32_t PvPipeline::GetBufferCount() const {
    auto lock = impl_->core->Lock();
    return impl_->count;
}

void PvPipeline::SetBufferSize(uint32_t size) {
    auto lock = impl_->core->Lock();
    impl_->size = size;
    if (!impl_->started) return;
    // Buffers still waiting in the stream's queue take the new size now;
    // filled and held ones when they come back.
    for (Impl::Entry& entry : impl_->entries) {
        if (entry.place == Impl::Place::InStream && entry.buffer->GetAllocatedSize() != size &&
            impl_->core->UnqueueLocked(entry.buffer.get())) {
            impl_->Return(entry);
        }
    }
}

uint32_t PvPipeline::GetBufferSize() const {
    auto lock = impl_->core->Lock();
    return impl_->size;
}

PvResult PvPipeline::Start() {
    auto lock = impl_->core->Lock();
    if (impl_->started) return PvResult::STATE_ERROR;
    if (!impl_->core->IsOpenLocked()) return PvResult::NOT_INITIALIZED;
    if (impl_->count == 0 || impl_->size == 0) return PvResult::INVALID_PARAMETER;
    impl_->RetireSurplus();
    const PvResult added = impl_->AddBuffers(impl_->count);
    if (added.IsFailure()) {
        impl_->Sweep(lock);
        return added;
    }
    impl_->started = true;
    impl_->TopUp();
    impl_->Sweep(lock);
    return PvResult::OK;
}

PvResult PvPipeline::Stop() {
    auto lock = impl_->core->Lock();
    if (!impl_->started) return PvResult::OK;
    impl_->started = false;
    ++impl_->stopGeneration;
    impl_->core->NotifyAllLocked();
    for (PvBuffer* buffer : impl_->core->WithdrawLocked(lock, impl_)) {
        Impl::Entry* entry = impl_->Find(buffer);
        if (entry != nullptr && entry->place == Impl::Place::InStream) {
            entry->place = Impl::Place::Idle;
        }
    }
    impl_->Sweep(lock);
    return PvResult::OK;
}

bool PvPipeline::IsStarted() const {
    auto lock = impl_->core->Lock();
    return impl_->started;
}

PvResult PvPipeline::RetrieveNextBuffer(PvBuffer** buffer, uint32_t timeoutMs,
                                        PvResult* operationResult) {
    if (buffer == nullptr) return PvResult::INVALID_PARAMETER;
    *buffer = nullptr;
    StreamCore& core = *impl_->core;
    auto lock = core.Lock();
    if (!impl_->started || !core.IsOpenLocked()) return PvResult::NOT_INITIALIZED;
    impl_->TopUp();
    const uint64_t stopGeneration = impl_->stopGeneration;
    const uint64_t openGeneration = core.OpenGenerationLocked();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    bool timedOut = false;
    for (;;) {
        if (PvBuffer* taken = core.TakeFilledLocked(impl_)) {
            Impl::Entry* entry = impl_->Find(taken);
            if (entry == nullptr) continue;
            if (taken->GetOperationResult() == PvResult::ABORTED) {
                impl_->Return(*entry);
                impl_->Sweep(lock);
                continue;
            }
            entry->place = Impl::Place::Held;
            *buffer = taken;
            if (operationResult != nullptr) *operationResult = taken->GetOperationResult();
            return PvResult::OK;
        }
        if (impl_->stopGeneration != stopGeneration || !impl_->started) return PvResult::ABORTED;
        if (core.OpenGenerationLocked() != openGeneration) return PvResult::ABORTED;
        if (timedOut) return PvResult::TIMEOUT;
        if (timeoutMs == kWaitForever) {
            core.Changed().wait(lock);
        } else {
            timedOut = core.Changed().wait_until(lock, deadline) == std::cv_status::timeout;
        }
    }
}

PvResult PvPipeline::ReleaseBuffer(PvBuffer* buffer) {
    if (buffer == nullptr) return PvResult::INVALID_PARAMETER;
    auto lock = impl_->core->Lock();
    Impl::Entry* entry = impl_->Find(buffer);
    if (entry == nullptr) return PvResult::INVALID_PARAMETER;
    if (entry->place != Impl::Place::Held) return PvResult::STATE_ERROR;
    impl_->Return(*entry);
    impl_->Sweep(lock);
    return PvResult::OK;
}
