// A host callback with its context, read and written as one pair: a worker
// thread never calls one callback with another's context.
#pragma once

#include <zynplatform/ThreadSafety.h>

template <typename Fn>
class CallbackPair {
  public:
    void Set(Fn fn, void* context) ZYN_EXCLUDES(mutex_) {
        zyn::platform::MutexLock lock(mutex_);
        fn_ = fn;
        context_ = context;
    }
    void Get(Fn& fn, void*& context) const ZYN_EXCLUDES(mutex_) {
        zyn::platform::MutexLock lock(mutex_);
        fn = fn_;
        context = context_;
    }
    Fn Function() const ZYN_EXCLUDES(mutex_) {
        zyn::platform::MutexLock lock(mutex_);
        return fn_;
    }

  private:
    mutable zyn::platform::Mutex mutex_;
    Fn fn_ ZYN_GUARDED_BY(mutex_) = nullptr;
    void* context_ ZYN_GUARDED_BY(mutex_) = nullptr;
};
