// Threads on std::thread. The handle and the running thread share the
// thread's record, so a handle closed while the thread runs leaves the record
// to the thread, which frees it when it ends.
#include <cxxabi.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include "zynplatform/Platform.h"

namespace zyn::platform {
namespace {

struct ThreadRecord {
    std::mutex mutex;
    std::condition_variable changed;
    // Set by the thread before CreateThread returns; constant afterwards.
    bool started = false;
    std::thread::id id;
    pid_t kernelId = 0;
    uint64_t threadId = 0;
    // Set once when the procedure has returned.
    bool finished = false;
    uint32_t exitCode = 0;
};

// Marks the record finished however the procedure is left.
class FinishOnExit {
  public:
    explicit FinishOnExit(ThreadRecord& record) : record_(record) {}
    ~FinishOnExit() {
        std::lock_guard lock(record_.mutex);
        record_.exitCode = exitCode_;
        record_.finished = true;
        record_.changed.notify_all();
    }
    FinishOnExit(const FinishOnExit&) = delete;
    FinishOnExit& operator=(const FinishOnExit&) = delete;
    void SetExitCode(uint32_t code) { exitCode_ = code; }

  private:
    ThreadRecord& record_;
    uint32_t exitCode_ = kThreadExitCodeException;
};

void RunThread(const std::shared_ptr<ThreadRecord>& record, ThreadProc proc, void* argument) {
    {
        std::lock_guard lock(record->mutex);
        record->id = std::this_thread::get_id();
        record->kernelId = static_cast<pid_t>(::syscall(SYS_gettid));
        record->threadId = CurrentThreadId();
        record->started = true;
        record->changed.notify_all();
    }
    FinishOnExit finish(*record);
    try {
        finish.SetExitCode(proc(argument));
    } catch (abi::__forced_unwind&) {
        throw;  // thread cancellation must unwind on
    } catch (...) {
        try {
            OutputDebugStringA("zynplatform: exception escaped a thread procedure\n");
        } catch (...) {
        }
    }
}

// Nice values per priority.
struct PriorityRow {
    int priority;
    int nice;
};
constexpr std::array<PriorityRow, 7> kPriorityTable{{
    {kThreadPriorityIdle, 19},
    {kThreadPriorityLowest, 10},
    {kThreadPriorityBelowNormal, 5},
    {kThreadPriorityNormal, 0},
    {kThreadPriorityAboveNormal, -5},
    {kThreadPriorityHighest, -10},
    {kThreadPriorityTimeCritical, -20},
}};

}  // namespace

struct ThreadObject {
    std::shared_ptr<ThreadRecord> record;
    std::mutex joinMutex;
    std::thread thread;
};

ThreadHandle CreateThread(ThreadProc proc, void* argument) {
    if (proc == nullptr) return nullptr;
    try {
        auto handle = std::make_unique<ThreadObject>();
        handle->record = std::make_shared<ThreadRecord>();
        handle->thread = std::thread(
            [record = handle->record, proc, argument] { RunThread(record, proc, argument); });
        // Wait until the thread has recorded who it is, so the handle can be
        // used at once (priority, IsCurrentThread, GetThreadId).
        std::unique_lock lock(handle->record->mutex);
        handle->record->changed.wait(lock, [&] { return handle->record->started; });
        lock.unlock();
        return handle.release();
    } catch (...) {
        return nullptr;
    }
}

bool SetThreadPriority(ThreadHandle thread, int priority) {
    if (thread == nullptr) return false;
    const PriorityRow* row = nullptr;
    for (const PriorityRow& candidate : kPriorityTable) {
        if (candidate.priority == priority) row = &candidate;
    }
    if (row == nullptr) return false;
#ifdef __linux__
    // Held while the kernel id is used: the thread cannot finish (and its id
    // cannot be reused) before this returns.
    std::lock_guard lock(thread->record->mutex);
    if (thread->record->finished) return false;
    return ::setpriority(PRIO_PROCESS, static_cast<id_t>(thread->record->kernelId), row->nice) == 0;
#else
    return false;
#endif
}

WaitResult WaitForThread(ThreadHandle thread, uint32_t timeoutMs) {
    if (thread == nullptr || IsCurrentThread(thread)) return WaitResult::Failed;
    ThreadRecord& record = *thread->record;
    {
        std::unique_lock lock(record.mutex);
        auto hasFinished = [&record] { return record.finished; };
        if (timeoutMs == kInfinite) {
            record.changed.wait(lock, hasFinished);
        } else if (timeoutMs != 0) {
            const auto deadline =
                std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
            record.changed.wait_until(lock, deadline, hasFinished);
        }
        if (!record.finished) return WaitResult::Timeout;
    }
    // The procedure has returned; joining only waits for the thread's last
    // instructions, so no code of this library runs on it afterwards.
    std::lock_guard joinLock(thread->joinMutex);
    if (thread->thread.joinable()) thread->thread.join();
    return WaitResult::Signaled;
}

bool GetThreadExitCode(ThreadHandle thread, uint32_t* exitCode) {
    if (thread == nullptr || exitCode == nullptr) return false;
    std::lock_guard lock(thread->record->mutex);
    if (!thread->record->finished) return false;
    *exitCode = thread->record->exitCode;
    return true;
}

bool IsCurrentThread(ThreadHandle thread) {
    return thread != nullptr && thread->record->id == std::this_thread::get_id();
}

uint64_t GetThreadId(ThreadHandle thread) {
    return thread == nullptr ? 0 : thread->record->threadId;
}

void CloseThread(ThreadHandle thread) {
    if (thread == nullptr) return;
    {
        std::lock_guard joinLock(thread->joinMutex);
        if (thread->thread.joinable()) {
            bool finished;
            {
                std::lock_guard lock(thread->record->mutex);
                finished = thread->record->finished;
            }
            if (finished && !IsCurrentThread(thread)) {
                thread->thread.join();
            } else {
                thread->thread.detach();
            }
        }
    }
    delete thread;
}

}  // namespace zyn::platform
