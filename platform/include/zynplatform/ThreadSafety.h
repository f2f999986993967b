// Locks that clang's thread-safety analysis (-Wthread-safety) can check: a
// mutex marked as a capability, a scoped lock on it, and the attributes that
// say which data a mutex guards and which routines need it held. Other
// compilers see plain std::mutex and no attributes.
#pragma once

#include <mutex>

#if defined(__clang__)
#define ZYN_THREAD_ATTRIBUTE(x) __attribute__((x))
#else
#define ZYN_THREAD_ATTRIBUTE(x)
#endif

#define ZYN_CAPABILITY(x) ZYN_THREAD_ATTRIBUTE(capability(x))
#define ZYN_SCOPED_CAPABILITY ZYN_THREAD_ATTRIBUTE(scoped_lockable)
#define ZYN_GUARDED_BY(x) ZYN_THREAD_ATTRIBUTE(guarded_by(x))
#define ZYN_PT_GUARDED_BY(x) ZYN_THREAD_ATTRIBUTE(pt_guarded_by(x))
#define ZYN_REQUIRES(...) ZYN_THREAD_ATTRIBUTE(requires_capability(__VA_ARGS__))
#define ZYN_EXCLUDES(...) ZYN_THREAD_ATTRIBUTE(locks_excluded(__VA_ARGS__))
#define ZYN_ACQUIRE(...) ZYN_THREAD_ATTRIBUTE(acquire_capability(__VA_ARGS__))
#define ZYN_RELEASE(...) ZYN_THREAD_ATTRIBUTE(release_capability(__VA_ARGS__))
#define ZYN_NO_THREAD_SAFETY_ANALYSIS ZYN_THREAD_ATTRIBUTE(no_thread_safety_analysis)

namespace zyn::platform {

// A std::mutex the analysis knows as a lock. It blocks instead of spinning,
// so a waiter of low priority never starves the holder.
class ZYN_CAPABILITY("mutex") Mutex {
  public:
    void Lock() ZYN_ACQUIRE() { mutex_.lock(); }
    void Unlock() ZYN_RELEASE() { mutex_.unlock(); }

  private:
    std::mutex mutex_;
};

// Holds a Mutex for the scope.
class ZYN_SCOPED_CAPABILITY MutexLock {
  public:
    explicit MutexLock(Mutex& mutex) ZYN_ACQUIRE(mutex) : mutex_(mutex) { mutex_.Lock(); }
    ~MutexLock() ZYN_RELEASE() { mutex_.Unlock(); }
    MutexLock(const MutexLock&) = delete;
    MutexLock& operator=(const MutexLock&) = delete;

  private:
    Mutex& mutex_;
};

}  // namespace zyn::platform
