// The content of a widget window (the feature browser, the terminal): what
// the screen's UI thread gives it and asks of it. Every call below runs on
// the UI thread only; a panel is made on the thread that opens the window
// and only released elsewhere after Detach.
#pragma once

#include <cstdint>
#include <memory>

struct SDL_Window;
struct SDL_Renderer;
union SDL_Event;
class PvDevice;
class PvGenParameterArray;

namespace zynsdk::gui {

class Panel {
  public:
    virtual ~Panel() = default;
    // The native window exists (window is its X11 id); false when the
    // panel cannot draw into it.
    virtual bool Attach(SDL_Window* sdl, SDL_Renderer* renderer, uintptr_t window) = 0;
    // Before the native window goes: releases what the panel made with it.
    virtual void Detach() = 0;
    // Mouse, keyboard and text input for this window.
    virtual void Input(const SDL_Event& event) = 0;
    // SDL ticks (ms) at which the panel wants to run next.
    virtual uint64_t Due() const = 0;
    // Updates and, when something changed or `force`, draws and presents.
    virtual void Paint(uint64_t now, bool force) = 0;
};

// Null when the SDK is built without the widget layer.
std::shared_ptr<Panel> MakeBrowserPanel(PvGenParameterArray* parameters);
std::shared_ptr<Panel> MakeTerminalPanel(PvDevice* device);

}  // namespace zynsdk::gui
