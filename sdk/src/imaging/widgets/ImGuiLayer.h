// The widget layer of the feature browser and the terminal: Dear ImGui drawn
// through an SDL_Renderer, fed with the window's SDL events. One context per
// window; ImGui's current context is process-wide, so every use of ImGui
// holds Lock().
#pragma once

#include <SDL.h>
#include <imgui.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "zynsdk/testing/WidgetHooks.h"

namespace zynsdk::gui {

std::mutex& ImGuiLock();

class ImGuiWindow {
  public:
    ImGuiWindow();
    ~ImGuiWindow();
    ImGuiWindow(const ImGuiWindow&) = delete;
    ImGuiWindow& operator=(const ImGuiWindow&) = delete;

    // Makes the font texture on the renderer; false when it cannot.
    bool Attach(SDL_Renderer* renderer);
    void Detach();
    void Input(const SDL_Event& event);

    // Input arrived that the widgets have not yet seen settle.
    bool Busy() const { return framesWanted_ > 0; }

    // Starts a frame: a borderless ImGui window over the whole native
    // window. Between BeginFrame and EndFrame ImGui is this window's.
    void BeginFrame(uint64_t now);
    // Ends the frame, draws it and presents.
    void EndFrame();

    uint64_t Frames() const { return frames_; }
    // ImGui lays a new window out over its first frames (a table measures
    // its columns in one and places them in the next): what they showed is
    // not yet what the user sees.
    bool Settled() const { return frames_ >= kFirstFrames; }
    static constexpr int kFirstFrames = 3;

  private:
    ImGuiContext* context_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* font_ = nullptr;
    uint64_t lastTicks_ = 0;
    uint64_t frames_ = 0;
    int framesWanted_ = kFirstFrames;
    // A press or key that came and went between two frames still counts
    // for one frame.
    bool buttonHeld_[3] = {false, false, false};
    bool buttonPressed_[3] = {false, false, false};
    std::map<int, bool> keyUnseen_;  // scancode: down not yet seen by a frame
    std::map<int, bool> keyUpLater_;
};

// Sets up a context as every widget window has it (style, keys, no files).
void SetUpContext(ImGuiContext* context);

// Draws ImGui's draw data through the renderer.
void RenderDrawData(SDL_Renderer* renderer, ImDrawData* data);

// What each window of a kind last drew, by the window's X11 id (for the
// test hooks).
template <typename View>
class Published {
  public:
    void Put(uintptr_t window, const View& view) {
        std::lock_guard<std::mutex> lock(mutex_);
        views_[window] = view;
    }
    void Drop(uintptr_t window) {
        std::lock_guard<std::mutex> lock(mutex_);
        views_.erase(window);
    }
    bool Get(uintptr_t window, View& view) const {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = views_.find(window);
        if (it == views_.end()) return false;
        view = it->second;
        return true;
    }

  private:
    mutable std::mutex mutex_;
    std::map<uintptr_t, View> views_;
};

// Where ImGui drew the last item, with the text it shows.
testing::DrawnText ItemText(const std::string& text);
// Where text drawn at `at` lands, in window pixels (ImGui snaps text to
// whole pixels).
testing::DrawnText TextAt(const std::string& text, ImVec2 at);

}  // namespace zynsdk::gui
