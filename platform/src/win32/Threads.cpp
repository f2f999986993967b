// Threads on the system's CreateThread. The handle object holds the system's
// thread handle and the two ids of the thread; the thread itself keeps no
// bookkeeping of ours, so closing the handle while it runs needs no care.
#include <array>
#include <new>

#include "Win32.h"
#include "zynplatform/Platform.h"

namespace zyn::platform {

struct ThreadObject {
    HANDLE handle = nullptr;
    DWORD systemId = 0;
    uint64_t threadId = 0;  // CurrentThreadId() as seen by the thread
};

namespace {

// Lives on the creator's stack until the new thread has signalled `started`.
struct StartBlock {
    ThreadProc proc = nullptr;
    void* argument = nullptr;
    HANDLE started = nullptr;
    uint64_t threadId = 0;
};

DWORD WINAPI ThreadEntry(LPVOID parameter) {
    auto* start = static_cast<StartBlock*>(parameter);
    const ThreadProc proc = start->proc;
    void* const argument = start->argument;
    start->threadId = CurrentThreadId();
    ::SetEvent(start->started);  // the start block is the creator's again
    // Returning ends the thread as ExitThread would, after the destructors of
    // the procedure's objects have run.
    try {
        return proc(argument);
    } catch (...) {
        try {
            OutputDebugStringA("zynplatform: exception escaped a thread procedure\n");
        } catch (...) {
        }
        return kThreadExitCodeException;
    }
}

bool HasEnded(ThreadHandle thread) {
    return ::WaitForSingleObject(thread->handle, 0) == WAIT_OBJECT_0;
}

// The accepted priorities are the system's own values.
constexpr std::array<int, 7> kPriorities{
    kThreadPriorityIdle,         kThreadPriorityLowest,      kThreadPriorityBelowNormal,
    kThreadPriorityNormal,       kThreadPriorityAboveNormal, kThreadPriorityHighest,
    kThreadPriorityTimeCritical,
};
static_assert(kThreadPriorityIdle == THREAD_PRIORITY_IDLE);
static_assert(kThreadPriorityLowest == THREAD_PRIORITY_LOWEST);
static_assert(kThreadPriorityBelowNormal == THREAD_PRIORITY_BELOW_NORMAL);
static_assert(kThreadPriorityNormal == THREAD_PRIORITY_NORMAL);
static_assert(kThreadPriorityAboveNormal == THREAD_PRIORITY_ABOVE_NORMAL);
static_assert(kThreadPriorityHighest == THREAD_PRIORITY_HIGHEST);
static_assert(kThreadPriorityTimeCritical == THREAD_PRIORITY_TIME_CRITICAL);

}  // namespace

ThreadHandle CreateThread(ThreadProc proc, void* argument) {
    if (proc == nullptr) return nullptr;
    // Allocated first: once the thread runs, creation can no longer fail.
    auto* thread = new (std::nothrow) ThreadObject;
    if (thread == nullptr) return nullptr;
    StartBlock start;
    start.proc = proc;
    start.argument = argument;
    start.started = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (start.started == nullptr) {
        delete thread;
        return nullptr;
    }
    thread->handle = ::CreateThread(nullptr, 0, ThreadEntry, &start, 0, &thread->systemId);
    if (thread->handle == nullptr) {
        ::CloseHandle(start.started);
        delete thread;
        return nullptr;
    }
    // Wait until the thread has recorded who it is, so the handle can be used
    // at once (GetThreadId).
    ::WaitForSingleObject(start.started, INFINITE);
    ::CloseHandle(start.started);
    thread->threadId = start.threadId;
    return thread;
}

bool SetThreadPriority(ThreadHandle thread, int priority) {
    if (thread == nullptr) return false;
    bool known = false;
    for (const int candidate : kPriorities) known = known || candidate == priority;
    if (!known || HasEnded(thread)) return false;
    return ::SetThreadPriority(thread->handle, priority) != FALSE;
}

WaitResult WaitForThread(ThreadHandle thread, uint32_t timeoutMs) {
    if (thread == nullptr || IsCurrentThread(thread)) return WaitResult::Failed;
    switch (::WaitForSingleObject(thread->handle, timeoutMs)) {
        case WAIT_OBJECT_0:
            return WaitResult::Signaled;
        case WAIT_TIMEOUT:
            return WaitResult::Timeout;
        default:
            return WaitResult::Failed;
    }
}

bool GetThreadExitCode(ThreadHandle thread, uint32_t* exitCode) {
    if (thread == nullptr || exitCode == nullptr) return false;
    // Checked through the handle first: a procedure may return the value
    // STILL_ACTIVE stands for.
    if (!HasEnded(thread)) return false;
    DWORD code = 0;
    if (::GetExitCodeThread(thread->handle, &code) == FALSE) return false;
    *exitCode = code;
    return true;
}

bool IsCurrentThread(ThreadHandle thread) {
    return thread != nullptr && thread->systemId == ::GetCurrentThreadId();
}

uint64_t GetThreadId(ThreadHandle thread) { return thread == nullptr ? 0 : thread->threadId; }

void CloseThread(ThreadHandle thread) {
    if (thread == nullptr) return;
    ::CloseHandle(thread->handle);
    delete thread;
}

}  // namespace zyn::platform
