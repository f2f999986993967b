// Ownership of Aravis and GLib objects, and their errors as SDK results.
// Private to the network transport: nothing here reaches a public header.
#pragma once

#include <arv.h>

#include <utility>

#include "zynsdk/PvBase.h"

namespace zynsdk::gev {

// Holds one reference to a GObject; drops it when destroyed or reset.
template <class T>
class GObjectRef {
  public:
    GObjectRef() = default;
    // Takes over a reference the caller owns (a "new" or "create" result).
    explicit GObjectRef(T* owned) : object_(owned) {}
    ~GObjectRef() { reset(); }
    GObjectRef(GObjectRef&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
    GObjectRef& operator=(GObjectRef&& other) noexcept {
        if (this != &other) {
            reset();
            object_ = std::exchange(other.object_, nullptr);
        }
        return *this;
    }
    GObjectRef(const GObjectRef&) = delete;
    GObjectRef& operator=(const GObjectRef&) = delete;

    T* get() const { return object_; }
    explicit operator bool() const { return object_ != nullptr; }
    T* release() { return std::exchange(object_, nullptr); }
    void reset(T* owned = nullptr) {
        T* old = std::exchange(object_, owned);
        if (old != nullptr) g_object_unref(old);
    }

  private:
    T* object_ = nullptr;
};

// A GError out-parameter that is freed on scope exit.
class GErrorHolder {
  public:
    GErrorHolder() = default;
    ~GErrorHolder() { g_clear_error(&error_); }
    GErrorHolder(const GErrorHolder&) = delete;
    GErrorHolder& operator=(const GErrorHolder&) = delete;
    GError** out() {
        g_clear_error(&error_);
        return &error_;
    }
    const GError* get() const { return error_; }
    bool failed() const { return error_ != nullptr; }
    const char* message() const { return error_ != nullptr ? error_->message : ""; }

  private:
    GError* error_ = nullptr;
};

// The SDK result of an Aravis error (OK for none).
PvResult ResultOf(const GError* error);
inline PvResult ResultOf(const GErrorHolder& error) { return ResultOf(error.get()); }

}  // namespace zynsdk::gev
