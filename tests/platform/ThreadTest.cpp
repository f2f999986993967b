// Threads: exit codes, timed waits, identity, priorities and closing a handle
// while the thread still runs.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/resource.h>
#endif

#include <atomic>
#include <stdexcept>

#include "PlatformTestSupport.h"
#include "zynplatform/Platform.h"

namespace zyn::platform {
namespace {

// What a test thread gets: events to hold it and to report back, and the
// handle, published by the creator after CreateThread returns.
struct ThreadContext {
    // Both events are auto-reset: one SetEvent lets one wait through and the event then clears
    // itself. Setting release after the thread has ended is harmless, because the event just stays
    // signaled until it is closed.
    EventHandle release = CreateAutoResetEvent();
    EventHandle reported = CreateAutoResetEvent();
    // Atomic because the creator stores the handle while the new thread may already be running. A
    // procedure must wait for release before it loads this, or it can still see null.
    std::atomic<ThreadHandle> self{nullptr};
    std::atomic<int> observed{0};
    std::atomic<uint64_t> threadId{0};
    ThreadContext() = default;
    ThreadContext(const ThreadContext&) = delete;
    ThreadContext& operator=(const ThreadContext&) = delete;
    // The events close with the context, so the context has to outlive a thread that still waits
    // on release or sets reported.
    ~ThreadContext() {
        CloseEvent(release);
        CloseEvent(reported);
    }
};

ThreadContext& ContextOf(void* argument) { return *static_cast<ThreadContext*>(argument); }

uint32_t ReturnFortyTwo(void*) { return 42; }

// Holds the thread alive for as long as the test wants, since the wait has no time limit. The
// result 7 differs from the 0 the tests put in their code variable, so an exit code that was never
// written cannot pass for it.
uint32_t WaitForRelease(void* argument) {
    ThreadContext& context = ContextOf(argument);
    WaitForEvent(context.release, kInfinite);
    return 7;
}

class ThreadTest : public ::testing::Test {
  protected:
    // Runs even when an ASSERT has left the test body early, so it cannot assume that release was
    // set. It sets the event, joins the thread and only then closes the handle; context_ is
    // destroyed later, with the fixture, when no thread uses it. A failed creation leaves thread_
    // null and nothing to do.
    void TearDown() override {
        if (thread_ != nullptr) {
            SetEvent(context_.release);
            EXPECT_EQ(WaitForThread(thread_, kInfinite), WaitResult::Signaled);
            CloseThread(thread_);
        }
    }
    ThreadHandle Start(ThreadProc proc) {
        thread_ = CreateThread(proc, &context_);
        // The thread may have started before this store, so procedures that need self wait for
        // release, which the tests set only after Start has returned.
        context_.self = thread_;
        return thread_;
    }
    ThreadContext context_;
    ThreadHandle thread_ = nullptr;
};

TEST_F(ThreadTest, ExitCodeIsTheProcedureResultOnceItHasEnded) {
    ASSERT_NE(Start(ReturnFortyTwo), nullptr);
    EXPECT_EQ(WaitForThread(thread_, kInfinite), WaitResult::Signaled);
    uint32_t code = 0;
    ASSERT_TRUE(GetThreadExitCode(thread_, &code));
    EXPECT_EQ(code, 42u);
    // Waiting does not use up the ended state. TearDown depends on this too, as it waits for the
    // same handle again.
    EXPECT_EQ(WaitForThread(thread_, 0), WaitResult::Signaled);  // stays ended
}

TEST_F(ThreadTest, RunningThreadHasNoExitCodeAndItsWaitTimesOut) {
    ASSERT_NE(Start(WaitForRelease), nullptr);
    uint32_t code = 0;
    // There is no race here: the thread cannot get past its wait until release is set further
    // down, so it is certainly still running.
    EXPECT_FALSE(GetThreadExitCode(thread_, &code));
    // A timeout of 0 only polls, while the 20 ms wait below really blocks before it gives up.
    EXPECT_EQ(WaitForThread(thread_, 0), WaitResult::Timeout);
    EXPECT_EQ(WaitForThread(thread_, 20), WaitResult::Timeout);

    SetEvent(context_.release);
    EXPECT_EQ(WaitForThread(thread_, 10000), WaitResult::Signaled);
    ASSERT_TRUE(GetThreadExitCode(thread_, &code));
    EXPECT_EQ(code, 7u);
}

// Packs three checks made on the thread itself into one number, so a failure shows which check
// went wrong: 5 (1 + 4), for example, means that the self-wait was not refused.
uint32_t InspectSelf(void* argument) {
    ThreadContext& context = ContextOf(argument);
    WaitForEvent(context.release, kInfinite);  // until the handle is published
    ThreadHandle self = context.self.load();
    int observed = 0;
    if (IsCurrentThread(self)) observed |= 1;
    // The limit of 200 ms matters if the self-wait is not refused: it then ends as Timeout, bit 2
    // stays clear and the test fails, where an endless wait would hang.
    if (WaitForThread(self, 200) == WaitResult::Failed) observed |= 2;
    if (GetThreadId(self) == CurrentThreadId()) observed |= 4;
    context.observed = observed;
    return 0;
}

TEST_F(ThreadTest, KnowsItselfAndRefusesToWaitForItself) {
    ASSERT_NE(Start(InspectSelf), nullptr);
    // Seen from the creator, the same handle must name another thread. These checks come before
    // the release, so the thread is alive while its ID is read.
    EXPECT_FALSE(IsCurrentThread(thread_));
    EXPECT_NE(GetThreadId(thread_), CurrentThreadId());
    EXPECT_NE(GetThreadId(thread_), 0u);
    SetEvent(context_.release);
    ASSERT_EQ(WaitForThread(thread_, kInfinite), WaitResult::Signaled);
    EXPECT_EQ(context_.observed.load(), 1 | 2 | 4);
}

#ifdef _WIN32
// Reads the priority from inside the thread with the Win32 call itself, so the result does not
// depend on the layer under test.
uint32_t ReportPriority(void* argument) {
    ThreadContext& context = ContextOf(argument);
    WaitForEvent(context.release, kInfinite);
    context.observed = ::GetThreadPriority(::GetCurrentThread());
    return 0;
}

TEST_F(ThreadTest, PriorityAppliesToThatThreadOnly) {
    const int ownPriority = ::GetThreadPriority(::GetCurrentThread());
    ASSERT_NE(Start(ReportPriority), nullptr);
    // Must come before the release, or the thread could report its priority before the change. The
    // unqualified call is the platform layer's; the calls with a leading :: are Win32's.
    ASSERT_TRUE(SetThreadPriority(thread_, kThreadPriorityHighest));
    SetEvent(context_.release);
    ASSERT_EQ(WaitForThread(thread_, kInfinite), WaitResult::Signaled);
    EXPECT_EQ(context_.observed.load(), THREAD_PRIORITY_HIGHEST);
    EXPECT_EQ(::GetThreadPriority(::GetCurrentThread()), ownPriority);
}
#else
uint32_t ReportNiceValue(void* argument) {
    ThreadContext& context = ContextOf(argument);
    WaitForEvent(context.release, kInfinite);
    // On Linux PRIO_PROCESS with 0 names the calling thread only.
    context.observed = getpriority(PRIO_PROCESS, 0);
    return 0;
}

TEST_F(ThreadTest, PriorityAppliesToThatThreadOnly) {
    // Kept for the last check, which shows that changing the other thread left the calling
    // thread's nice value alone.
    const int ownNice = getpriority(PRIO_PROCESS, 0);
    ASSERT_NE(Start(ReportNiceValue), nullptr);
    // Lowering needs no privilege, so it must succeed and reach the thread.
    ASSERT_TRUE(SetThreadPriority(thread_, kThreadPriorityBelowNormal));
    SetEvent(context_.release);
    ASSERT_EQ(WaitForThread(thread_, kInfinite), WaitResult::Signaled);
    // A higher nice value means a lower priority. The expected 5 is absolute and is not added to
    // ownNice.
    EXPECT_EQ(context_.observed.load(), 5);
    EXPECT_EQ(getpriority(PRIO_PROCESS, 0), ownNice);
}
#endif

TEST_F(ThreadTest, RefusedOrInvalidPriorityIsHarmless) {
    ASSERT_NE(Start(WaitForRelease), nullptr);
    // Raising may be refused without the privilege; either way the thread
    // runs on and ends normally.
    (void)SetThreadPriority(thread_, kThreadPriorityHighest);
    (void)SetThreadPriority(thread_, kThreadPriorityTimeCritical);
    // The first call has a live thread but an unacceptable value, the second an acceptable value
    // but no thread. Each must be refused on its own account.
    EXPECT_FALSE(SetThreadPriority(thread_, 7));
    EXPECT_FALSE(SetThreadPriority(nullptr, kThreadPriorityNormal));

    SetEvent(context_.release);
    ASSERT_EQ(WaitForThread(thread_, kInfinite), WaitResult::Signaled);
    uint32_t code = 0;
    ASSERT_TRUE(GetThreadExitCode(thread_, &code));
    EXPECT_EQ(code, 7u);
    // The handle stays open until TearDown, so the refusal comes from the thread having ended and
    // not from a closed handle.
    EXPECT_FALSE(SetThreadPriority(thread_, kThreadPriorityNormal));  // ended
}

uint32_t FinishAfterRelease(void* argument) {
    ThreadContext& context = ContextOf(argument);
    WaitForEvent(context.release, kInfinite);
    // Stored before reported is set, so the creator, which reads it after waiting for that event,
    // finds 1.
    context.observed = 1;
    SetEvent(context.reported);
    return 0;
}

TEST(ThreadHandles, ClosedWhileRunningTheThreadRunsOnAndCleansUp) {
    ThreadContext context;
    ThreadHandle thread = CreateThread(FinishAfterRelease, &context);
    ASSERT_NE(thread, nullptr);
    // The thread is certainly running at this point, because release has not been set yet.
    CloseThread(thread);  // detached; its record now belongs to the thread

    SetEvent(context.release);
    // With the handle closed there is nothing left to join, so this event is the only sign that
    // the thread ran on.
    ASSERT_EQ(WaitForEvent(context.reported, 10000), WaitResult::Signaled);
    EXPECT_EQ(context.observed.load(), 1);
}

uint32_t Throw(void*) { throw std::runtime_error("boom"); }

TEST(ThreadHandles, ExceptionEscapingTheProcedureEndsTheThreadWithAKnownCode) {
    // Constructed before the thread, so that it is in place when the message is written.
    DebugCapture debug;
    ThreadHandle thread = CreateThread(Throw, nullptr);
    ASSERT_NE(thread, nullptr);
    ASSERT_EQ(WaitForThread(thread, kInfinite), WaitResult::Signaled);
    uint32_t code = 0;
    ASSERT_TRUE(GetThreadExitCode(thread, &code));
    EXPECT_EQ(code, kThreadExitCodeException);
    EXPECT_TRUE(debug.Contains("zynplatform: exception escaped a thread procedure\n"));
    CloseThread(thread);
}

TEST(ThreadHandles, NullArgumentsFailSafely) {
    // Each function reports null in its own way: a null handle, Failed, false or the ID 0.
    // CloseThread has no result, so for it the test is simply that the call returns.
    EXPECT_EQ(CreateThread(nullptr, nullptr), nullptr);
    EXPECT_EQ(WaitForThread(nullptr, 0), WaitResult::Failed);
    uint32_t code = 0;
    EXPECT_FALSE(GetThreadExitCode(nullptr, &code));
    EXPECT_FALSE(IsCurrentThread(nullptr));
    EXPECT_EQ(GetThreadId(nullptr), 0u);
    CloseThread(nullptr);

    ThreadHandle thread = CreateThread(ReturnFortyTwo, nullptr);
    ASSERT_EQ(WaitForThread(thread, kInfinite), WaitResult::Signaled);
    // The thread has ended, so an exit code is available and the null output pointer is the only
    // reason left to fail.
    EXPECT_FALSE(GetThreadExitCode(thread, nullptr));
    CloseThread(thread);
}

}  // namespace
}  // namespace zyn::platform
