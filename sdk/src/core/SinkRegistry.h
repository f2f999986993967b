// A list of notification sinks that can be called without holding a lock
// and removed safely while a call to them runs.
//
// Call runs each registered sink in registration order with no lock held.
// Remove takes the sink out and then waits until no call to it runs any
// more, except calls made by the removing thread itself (a sink that
// removes itself from inside its own notification does not wait for
// itself).
#pragma once

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "zynsdk/PvBase.h"

namespace zynsdk {

template <class Sink>
class SinkRegistry {
  public:
    PvResult Add(Sink* sink) {
        if (sink == nullptr) return PvResult::INVALID_PARAMETER;
        std::lock_guard<std::mutex> lock(mutex_);
        for (const auto& entry : entries_) {
            if (entry->sink == sink) return PvResult::STATE_ERROR;
        }
        auto entry = std::make_shared<Entry>();
        entry->sink = sink;
        entries_.push_back(std::move(entry));
        return PvResult::OK;
    }

    PvResult Remove(Sink* sink) {
        if (sink == nullptr) return PvResult::INVALID_PARAMETER;
        std::unique_lock<std::mutex> lock(mutex_);
        auto found = std::find_if(entries_.begin(), entries_.end(),
                                  [sink](const auto& entry) { return entry->sink == sink; });
        if (found == entries_.end()) return PvResult::NOT_FOUND;
        std::shared_ptr<Entry> entry = *found;
        entries_.erase(found);
        entry->removed = true;
        const std::thread::id self = std::this_thread::get_id();
        idle_.wait(lock, [&] {
            return std::all_of(entry->callers.begin(), entry->callers.end(),
                               [self](std::thread::id caller) { return caller == self; });
        });
        return PvResult::OK;
    }

    bool Empty() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return entries_.empty();
    }

    // Calls call(sink) for every sink registered when Call began and still
    // registered when its turn comes.
    template <class Function>
    void Call(Function&& call) {
        std::vector<std::shared_ptr<Entry>> snapshot;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            snapshot = entries_;
        }
        const std::thread::id self = std::this_thread::get_id();
        for (const auto& entry : snapshot) {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                if (entry->removed) continue;
                entry->callers.push_back(self);
            }
            CallEnd end{this, entry.get(), self};  // also when the sink throws
            call(entry->sink);
        }
    }

  private:
    struct Entry {
        Sink* sink = nullptr;
        bool removed = false;
        std::vector<std::thread::id> callers;  // threads inside a call to this sink
    };

    struct CallEnd {
        SinkRegistry* registry;
        Entry* entry;
        std::thread::id self;
        ~CallEnd() {
            {
                std::lock_guard<std::mutex> lock(registry->mutex_);
                auto mine = std::find(entry->callers.begin(), entry->callers.end(), self);
                if (mine != entry->callers.end()) entry->callers.erase(mine);
            }
            registry->idle_.notify_all();
        }
    };

    mutable std::mutex mutex_;
    std::condition_variable idle_;
    std::vector<std::shared_ptr<Entry>> entries_;
};

}  // namespace zynsdk
