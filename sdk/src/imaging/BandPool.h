// Worker threads that run the bands of one job at a time: Run hands bands
// 0..count-1 to the workers and to the calling thread and returns when every
// band is done. A Run while another is in progress (a second conversion on
// the same converter) does all its bands on its own thread, so neither waits
// for the other. The workers start with the first Run that wants them.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace zynsdk::imaging {

class BandPool {
  public:
    using Work = void (*)(void* context, uint32_t band);

    BandPool() = default;
    ~BandPool();
    BandPool(const BandPool&) = delete;
    BandPool& operator=(const BandPool&) = delete;

    // Runs work(context, band) for every band, on up to `threads` threads
    // counting the caller. Without threads (or when they cannot be started)
    // the caller does every band.
    void Run(uint32_t threads, uint32_t count, Work work, void* context);

  private:
    struct Job {
        Work work;
        void* context;
        uint32_t count;
        uint32_t next;
        uint32_t pending;
    };

    void Worker();
    // Takes and runs bands of the current job until none is left. Called
    // with the lock held; returns with it held.
    void Drain(std::unique_lock<std::mutex>& lock);

    std::mutex runMutex_;  // one job at a time uses the workers
    std::mutex mutex_;     // guards everything below
    std::condition_variable wake_;
    std::condition_variable done_;
    Job* job_ = nullptr;
    bool stop_ = false;
    std::vector<std::thread> workers_;
};

// The number of processors this process may run on (at least 1).
uint32_t UsableProcessors();

}  // namespace zynsdk::imaging
