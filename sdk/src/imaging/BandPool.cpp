/*
 * Runs a job's numbered bands on pool threads and the calling thread, which all claim them from
 * one shared counter. Run publishes a Job on its own stack, wakes the workers and drains beside
 * them; bands are claimed under mutex_ but worked with it released. Run returns only once pending
 * is zero and job_ is cleared, so no worker is left using a Job that is gone.
 */
#include "imaging/BandPool.h"

#include <algorithm>
#include <system_error>

#if defined(__linux__)
#include <sched.h>
#endif

namespace zynsdk::imaging {

BandPool::~BandPool() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Set under the lock, so a worker about to sleep cannot miss it.
        stop_ = true;
    }
    wake_.notify_all();
    for (std::thread& worker : workers_) worker.join();
}

void BandPool::Drain(std::unique_lock<std::mutex>& lock) {
    while (job_ != nullptr && job_->next < job_->count) {
        Job& job = *job_;
        const uint32_t band = job.next++;
        lock.unlock();
        job.work(job.context, band);
        lock.lock();
        // next counts claimed bands, pending unfinished ones: after the last claim next equals
        // count while pending may still be 2.
        if (--job.pending == 0) done_.notify_all();
    }
}

void BandPool::Worker() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stop_ || (job_ != nullptr && job_->next < job_->count); });
        if (stop_) return;
        Drain(lock);
    }
}

void BandPool::Run(uint32_t threads, uint32_t count, Work work, void* context) {
    std::unique_lock<std::mutex> run(runMutex_, std::try_to_lock);
    if (threads <= 1 || count <= 1 || !run.owns_lock()) {
        for (uint32_t band = 0; band < count; ++band) work(context, band);
        return;
    }
    std::unique_lock<std::mutex> lock(mutex_);
    // The caller works too: 4 threads and 3 bands need 2 workers.
    const size_t wanted = std::min(threads, count) - 1;
    try {
        while (workers_.size() < wanted) workers_.emplace_back([this] { Worker(); });
    } catch (const std::system_error&) {
        // Fewer workers than asked: those there are share the bands.
    }
    Job job{work, context, count, 0, count};
    job_ = &job;
    wake_.notify_all();
    Drain(lock);
    done_.wait(lock, [&] { return job.pending == 0; });
    job_ = nullptr;
}

uint32_t UsableProcessors() {
#if defined(__linux__)
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) == 0) {
        const int count = CPU_COUNT(&set);
        if (count > 0) return static_cast<uint32_t>(count);
    }
#endif
    const unsigned count = std::thread::hardware_concurrency();
    return count > 0 ? count : 1;
}

}  // namespace zynsdk::imaging
