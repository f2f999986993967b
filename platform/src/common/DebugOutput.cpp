// The process-wide debug output channel: the system's debugger channel (on
// Windows), in-process listeners and the file named by ZYN_DEBUG_OUTPUT.
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

#include "Internal.h"
#include "zynplatform/Platform.h"
#include "zynplatform/PlatformTestHooks.h"

namespace zyn::platform {
namespace {

class DebugChannel {
  public:
    void Write(const char* text) {
        std::lock_guard lock(mutex_);
        // Under the lock, so a debugger sees the texts in the listeners' order.
        detail::WriteToSystemDebugger(text);
        if (!targetRead_) OpenTarget();
        if (target_ != nullptr) {
            std::fputs(text, target_);
            std::fflush(target_);
        }
        if (listeners_.empty()) return;
        const std::string line(text);
        // A listener may add or remove listeners (the lock is recursive), so
        // walk a copy and skip the ones removed meanwhile.
        const auto snapshot = listeners_;
        for (const auto& [id, listener] : snapshot) {
            if (listeners_.find(id) == listeners_.end()) continue;
            try {
                (*listener)(line);
            } catch (...) {
            }
        }
    }

    int Add(DebugListener listener) {
        auto shared = std::make_shared<DebugListener>(std::move(listener));
        std::lock_guard lock(mutex_);
        const int id = nextId_++;
        listeners_.emplace(id, std::move(shared));
        return id;
    }

    void Remove(int id) {
        // Taking the lock waits for a delivery running on another thread.
        std::lock_guard lock(mutex_);
        listeners_.erase(id);
    }

    void ReloadTarget() {
        std::lock_guard lock(mutex_);
        CloseTarget();
        targetRead_ = false;
    }

  private:
    void OpenTarget() {
        targetRead_ = true;
        const char* name = std::getenv("ZYN_DEBUG_OUTPUT");
        if (name == nullptr || *name == '\0') return;
        if (std::string(name) == "-") {
            target_ = stderr;
            ownsTarget_ = false;
        } else {
            target_ = detail::OpenAppendFile(name);
            ownsTarget_ = target_ != nullptr;
        }
    }

    void CloseTarget() {
        if (ownsTarget_ && target_ != nullptr) std::fclose(target_);
        target_ = nullptr;
        ownsTarget_ = false;
    }

    std::recursive_mutex mutex_;
    bool targetRead_ = false;
    std::FILE* target_ = nullptr;
    bool ownsTarget_ = false;
    int nextId_ = 1;
    std::map<int, std::shared_ptr<DebugListener>> listeners_;
};

// Never destroyed: threads still running at exit may write to it.
DebugChannel& Channel() {
    static DebugChannel* channel = new DebugChannel;
    return *channel;
}

}  // namespace

void OutputDebugStringA(const char* text) {
    if (text == nullptr) return;
    try {
        Channel().Write(text);
    } catch (...) {
    }
}

int AddDebugListener(DebugListener listener) { return Channel().Add(std::move(listener)); }

void RemoveDebugListener(int id) { Channel().Remove(id); }

void ReloadDebugOutputTarget() { Channel().ReloadTarget(); }

struct DebugCapture::State {
    mutable std::mutex mutex;
    std::vector<std::string> lines;
};

DebugCapture::DebugCapture() : state_(new State), id_(0) {
    State* state = state_;
    id_ = AddDebugListener([state](const std::string& text) {
        std::lock_guard lock(state->mutex);
        state->lines.push_back(text);
    });
}

DebugCapture::~DebugCapture() {
    RemoveDebugListener(id_);
    delete state_;
}

std::vector<std::string> DebugCapture::Lines() const {
    std::lock_guard lock(state_->mutex);
    return state_->lines;
}

bool DebugCapture::Contains(const std::string& text) const { return Count(text) > 0; }

size_t DebugCapture::Count(const std::string& text) const {
    std::lock_guard lock(state_->mutex);
    size_t count = 0;
    for (const std::string& line : state_->lines) {
        if (line == text) ++count;
    }
    return count;
}

void DebugCapture::Clear() {
    std::lock_guard lock(state_->mutex);
    state_->lines.clear();
}

}  // namespace zyn::platform
