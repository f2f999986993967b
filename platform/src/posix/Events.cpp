// Auto-reset events on a mutex and a condition variable.
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "zynplatform/Platform.h"

namespace zyn::platform {

struct EventObject {
    std::mutex mutex;
    std::condition_variable changed;
    bool signaled = false;
};

EventHandle CreateAutoResetEvent() {
    try {
        return new EventObject;
    } catch (...) {
        return nullptr;
    }
}

bool SetEvent(EventHandle event) {
    if (event == nullptr) return false;
    std::lock_guard lock(event->mutex);
    event->signaled = true;
    // Notified under the lock: a waiter woken by this signal may close the
    // event at once, so nothing may touch it after the lock is released.
    event->changed.notify_one();
    return true;
}

WaitResult WaitForEvent(EventHandle event, uint32_t timeoutMs) {
    if (event == nullptr) return WaitResult::Failed;
    std::unique_lock lock(event->mutex);
    auto isSignaled = [event] { return event->signaled; };
    if (timeoutMs == kInfinite) {
        event->changed.wait(lock, isSignaled);
    } else if (timeoutMs != 0) {
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        event->changed.wait_until(lock, deadline, isSignaled);
    }
    if (!event->signaled) return WaitResult::Timeout;
    event->signaled = false;
    return WaitResult::Signaled;
}

void CloseEvent(EventHandle event) { delete event; }

}  // namespace zyn::platform
