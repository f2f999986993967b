// What the feature browser and the terminal have in common on the widget
// layer: a thread of the panel's own for the device's round trips, and the
// panel's part in its native window (the widgets drawn on its renderer, its
// input given to them, what it drew published for the tests).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

#include "ImGuiLayer.h"
#include "Panel.h"

namespace zynsdk::gui {

// A panel's own thread: over a network every read and write is a round
// trip, and the UI thread also paints the display windows. The state the
// thread shares with the UI thread is guarded by Mutex(); Post changes it
// and wakes the thread.
class PanelThread {
  public:
    PanelThread() = default;
    ~PanelThread() { Stop(); }
    PanelThread(const PanelThread&) = delete;
    PanelThread& operator=(const PanelThread&) = delete;

    // Runs `run` on the thread, with the mutex held (it may let go of it
    // meanwhile), until it returns; it returns once Stopping().
    void Start(std::function<void(std::unique_lock<std::mutex>&)> run) {
        thread_ = std::thread([this, run = std::move(run)] {
            std::unique_lock<std::mutex> lock(mutex_);
            run(lock);
        });
    }

    // Returns once the thread has ended.
    void Stop() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        if (thread_.joinable()) thread_.join();
    }

    template <typename Change>
    void Post(Change&& change) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            change();
        }
        wake_.notify_all();
    }

    std::mutex& Mutex() { return mutex_; }

    // With the mutex held: Stop was asked for.
    bool Stopping() const { return stop_; }
    // With the mutex held: waits up to `ms`, or until Stop or `more`.
    template <typename More>
    void Wait(std::unique_lock<std::mutex>& lock, uint64_t ms, More more) {
        wake_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return stop_ || more(); });
    }

  private:
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;
};

// A panel in its native window; `View` is what it shows the tests. The
// panel starts its thread in Started and ends it in Stopping.
template <typename View>
class WidgetPanel : public Panel {
  public:
    bool Attach(SDL_Window*, SDL_Renderer* renderer, uintptr_t window) final {
        window_id_ = window;
        if (!widgets_.Attach(renderer)) return false;
        Started();
        return true;
    }

    void Detach() final {
        Stopping();
        widgets_.Detach();
        Views().Drop(window_id_);
    }

    void Input(const SDL_Event& event) final { widgets_.Input(event); }

    // What each window of this kind last drew, by its X11 id.
    static Published<View>& Views() {
        static Published<View> views;
        return views;
    }

  protected:
    virtual void Started() = 0;
    virtual void Stopping() = 0;

    // Publishes what the frame just drawn showed, once the layout settled.
    void Publish(View& view) {
        view.frames = widgets_.Frames();
        if (widgets_.Settled()) Views().Put(window_id_, view);
    }

    ImGuiWindow widgets_;

  private:
    uintptr_t window_id_ = 0;
};

}  // namespace zynsdk::gui
