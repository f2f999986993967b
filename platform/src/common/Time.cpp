// Sleep and the millisecond clock, routed through a replaceable clock, and the
// recording clock the tests install.
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "Internal.h"
#include "zynplatform/Platform.h"

namespace zyn::platform {
namespace {

// Sends pauses and time queries to an installed Clock, or to the operating system when none is
// set. RecordingClock is such a clock: its Sleep logs the calling thread and duration and moves
// virtual time forward at once. Its state sits behind one mutex, so several threads can pause
// while a test reads the log.
std::atomic<Clock*> g_installedClock{nullptr};
std::atomic<uint64_t> g_nextThreadId{1};

// The real moment a recorded pause takes, so threads polling on Sleep do not
// spin hot while virtual time runs ahead.
constexpr auto kRecordedPauseRealTime = std::chrono::microseconds(100);

}  // namespace

void Sleep(uint32_t ms) {
    if (Clock* clock = g_installedClock.load(std::memory_order_acquire)) {
        clock->Sleep(ms);
    } else {
        detail::SystemSleep(ms);
    }
}

uint32_t timeGetTime() {
    if (Clock* clock = g_installedClock.load(std::memory_order_acquire)) return clock->Now();
    return detail::SystemMilliseconds();
}

// Stores the pointer without taking ownership; null restores the system clock. The release store
// pairs with the acquire loads, so a thread that sees the clock also sees it fully constructed.
void SetClock(Clock* clock) { g_installedClock.store(clock, std::memory_order_release); }

uint64_t CurrentThreadId() {
    // Drawn on a thread's first call and fixed from then on, so numbers follow the order of first
    // use, starting at 1.
    thread_local const uint64_t id = g_nextThreadId.fetch_add(1, std::memory_order_relaxed);
    return id;
}

struct RecordingClock::State {
    mutable std::mutex mutex;
    uint32_t now = 0;
    std::vector<Pause> pauses;
};

RecordingClock::RecordingClock(uint32_t start) : state_(new State) { state_->now = start; }

RecordingClock::~RecordingClock() {
    Clock* self = this;
    // Uninstalls this clock only if it is still the installed one, leaving a successor in place.
    // No thread may still be inside its methods, as the state is freed next.
    g_installedClock.compare_exchange_strong(self, nullptr, std::memory_order_acq_rel);
    delete state_;
}

void RecordingClock::Sleep(uint32_t ms) {
    {
        // The lock ends before the real wait below, so other threads can record or read time
        // meanwhile. From 4294967290, a pause of 10 moves now to 4.
        std::lock_guard lock(state_->mutex);
        state_->pauses.push_back(Pause{CurrentThreadId(), ms});
        state_->now += ms;  // unsigned: wraps like timeGetTime
    }
    std::this_thread::yield();
    if (ms > 0) std::this_thread::sleep_for(kRecordedPauseRealTime);
}

uint32_t RecordingClock::Now() {
    std::lock_guard lock(state_->mutex);
    return state_->now;
}

// Moves time without logging a pause.
void RecordingClock::Advance(uint32_t ms) {
    std::lock_guard lock(state_->mutex);
    state_->now += ms;
}

void RecordingClock::Set(uint32_t now) {
    std::lock_guard lock(state_->mutex);
    state_->now = now;
}

std::vector<RecordingClock::Pause> RecordingClock::Pauses() const {
    std::lock_guard lock(state_->mutex);
    return state_->pauses;
}

// Keeps the order in which that thread paused.
std::vector<uint32_t> RecordingClock::PausesOf(uint64_t threadId) const {
    std::lock_guard lock(state_->mutex);
    std::vector<uint32_t> result;
    for (const Pause& pause : state_->pauses) {
        if (pause.threadId == threadId) result.push_back(pause.ms);
    }
    return result;
}

// Forgets the pauses but leaves the virtual time as it is.
void RecordingClock::Clear() {
    std::lock_guard lock(state_->mutex);
    state_->pauses.clear();
}

}  // namespace zyn::platform
